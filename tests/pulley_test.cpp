// Belt table, pulley outlines, flat wheels, belt teeth and belt sets: the
// reference belt sets, catalogue pitch and outside diameters, the shape of
// every pulley the panel allows (one simple loop, flanks tangent to the groove
// and the land, grooves that stay clear of the land's middle), and inputs no
// panel would allow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geometry/pulley.h"
#include "geometry/wheel_sets.h"
#include "loop_checks.h"

using namespace tw::geometry;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PulleyProfile pulley(const BeltRow& row, int N, std::optional<double> flare = {}) {
    return pulleyProfile(N, row.p, row.a, row.profile, *row.groove, flare);
}

double polarAngle(Point p) {
    return std::atan2(p.y, p.x);
}

Point unit(Point v) {
    return (1 / length(v)) * v;
}

// Direction of travel at the start and at the end of a segment.
Point startDirection(const Segment& s) {
    return unit(length(s.p1 - s.p0) > 1e-12 ? s.p1 - s.p0 : s.p2 - s.p0);
}
Point endDirection(const Segment& s) {
    return unit(length(s.p3 - s.p2) > 1e-12 ? s.p3 - s.p2 : s.p3 - s.p1);
}

}  // namespace

TEST(BeltTable, RowsAndFallback) {
    const auto& table = beltTable();
    const char* keys[] = {"GT2_2", "GT2_3", "HTD3M", "HTD5M", "HTD8M", "T5", "T10", "FLAT"};
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].key, keys[i]);
        EXPECT_EQ(beltRow(keys[i]).key, keys[i]);
        const bool flat = table[i].profile == BeltProfile::Flat;
        EXPECT_EQ(table[i].groove.has_value(), !flat);
        EXPECT_EQ(table[i].tooth.has_value(), !flat);
    }
    EXPECT_EQ(beltRow("HTD5M").name, "HTD 5M");
    EXPECT_EQ(beltRow("FLAT").p, 0);
    for (const char* unknown : {"", "htd5m", "XL", "GT2"}) EXPECT_EQ(beltRow(unknown).key, "HTD5M");
}

TEST(Pulley, DefaultBeltSet) {
    const BeltSetGeometry g = beltSetGeometry("HTD5M", {{{20, 0}, {32, 0}}}, 90);
    EXPECT_EQ(g.row.key, "HTD5M");
    EXPECT_EQ(g.wheels[0].kind, "pulley");
    EXPECT_NEAR(g.wheels[0].R, 15.9155, 5e-5);
    EXPECT_NEAR(g.wheels[0].Ro, 15.3440, 5e-5);
    EXPECT_EQ(g.wheels[0].ra, g.wheels[0].Ro);
    EXPECT_NEAR(g.wheels[0].rf, 13.2140, 5e-5);
    EXPECT_NEAR(g.wheels[1].R, 25.4648, 5e-5);
    // 62.2 teeth at 90 mm round to 62.
    EXPECT_NEAR(chainPath(g.wheels[0].R, g.wheels[1].R, 20, 32, 5, 90).total, 62.2, 0.05);
    EXPECT_EQ(g.count, 62);
    EXPECT_NEAR(g.d, 89.4900, 5e-5);
    EXPECT_NEAR(g.path.total, 62, 1e-9);
    EXPECT_NEAR(g.moduleEquivalent, 5 / kPi, 1e-12);
    // An unknown belt key builds the HTD5M set, and says so.
    EXPECT_EQ(beltSetGeometry("XL", {{{20, 0}, {32, 0}}}, 90).row.key, "HTD5M");
}

TEST(Pulley, BeltsCloseWithAnyWholeNumberOfTeeth) {
    int odd = 0;
    for (double target = 60; target < 70; target += 0.5) {
        const BeltSetGeometry g = beltSetGeometry("GT2_2", {{{17, 0}, {29, 0}}}, target);
        EXPECT_NEAR(g.path.total, g.count, 1e-9);
        EXPECT_LE(std::fabs(g.d - target), 0.55);  // half a 2 mm tooth shared by two runs
        odd += g.count % 2;
    }
    EXPECT_GT(odd, 0);
    // A target the wheels cannot reach is raised to RA + RB + p/2 first.
    const BeltSetGeometry close = beltSetGeometry("HTD5M", {{{20, 0}, {32, 0}}}, 1);
    const double s = close.wheels[0].R + close.wheels[1].R + 2.5;
    EXPECT_GE(close.d, s);
    EXPECT_EQ(close.count, beltSetGeometry("HTD5M", {{{20, 0}, {32, 0}}}, s).count);
}

TEST(Pulley, CatalogueDiameters) {
    // Pitch diameter N·p/π; outside diameter the pitch diameter less twice the
    // pitch-line offset, as pulley catalogues list them (mm, two decimals).
    const struct {
        const char* key;
        int N;
        double pd, od;
    } parts[] = {{"HTD5M", 20, 31.83, 30.69}, {"HTD5M", 40, 63.66, 62.52},
                 {"GT2_2", 20, 12.73, 12.22}, {"GT2_2", 16, 10.19, 9.68},
                 {"GT2_3", 20, 19.10, 18.34}, {"HTD8M", 22, 56.02, 54.65},
                 {"HTD3M", 24, 22.92, 22.16}};
    for (const auto& part : parts) {
        const PulleyProfile w = pulley(beltRow(part.key), part.N);
        EXPECT_NEAR(2 * w.R, part.pd, 0.005) << part.key << " " << part.N;
        EXPECT_NEAR(2 * w.Ro, part.od, 0.005) << part.key << " " << part.N;
        // The outline itself reaches the outside circle and the groove bottom
        // (as closely as cubic arcs follow their circles).
        double rMin = 1e300, rMax = 0;
        for (const Point q : flattenLoop(w.loops.at(0), 1e-5)) {
            rMin = std::min(rMin, length(q));
            rMax = std::max(rMax, length(q));
        }
        EXPECT_NEAR(rMax, w.Ro, 1e-6) << part.key;
        EXPECT_NEAR(rMin, w.rf, 3e-4 * w.rf) << part.key;
    }
}

// Every toothed belt over the range of groove counts the panel allows.
TEST(Pulley, EveryOutlineIsOneSimpleLoop) {
    for (const BeltRow& row : beltTable()) {
        if (!row.groove) continue;
        for (int N : {8, 9, 10, 11, 12, 15, 20, 32, 47, 60, 100, 150, 299, 300}) {
            const std::string what = std::string(row.key) + " N " + std::to_string(N);
            const PulleyProfile w = pulley(row, N);
            ASSERT_EQ(w.loops.size(), 1u) << what;
            const int per = w.stats.segmentsPerTooth;
            ASSERT_EQ(w.outline.size(), size_t(N * per)) << what;
            ASSERT_EQ(w.types.size(), w.outline.size()) << what;
            EXPECT_EQ(w.stats.totalSegments, N * per) << what;
            EXPECT_NEAR(w.rf, w.Ro - row.groove->depth, 1e-12) << what;

            // One pitch: fillet, flank, groove bottom, flank, fillet, land.
            const std::vector<SegType> types(w.types.begin(), w.types.begin() + per);
            ASSERT_GE(per, 6) << what;
            EXPECT_EQ(types[0], SegType::Tip) << what;
            EXPECT_EQ(types[1], SegType::Flank) << what;
            EXPECT_EQ(types[2], SegType::Root) << what;
            const int upperFlank =
                int(std::find(types.begin() + 2, types.end(), SegType::Flank) - types.begin());
            ASSERT_LT(upperFlank + 2, per) << what;
            for (int k = 2; k < upperFlank; ++k) EXPECT_EQ(types[k], SegType::Root) << what;
            for (int k = upperFlank + 1; k < per; ++k) EXPECT_EQ(types[k], SegType::Tip) << what;

            // Smooth where flank meets groove arc, fillet and land (the trapezoid's
            // bottom meets its flanks at a corner).
            for (int k = 0; k + 1 < per; ++k) {
                const bool corner = row.profile == BeltProfile::Trapezoid &&
                                    (types[k] == SegType::Root || types[k + 1] == SegType::Root);
                if (corner) continue;
                EXPECT_NEAR(cross(endDirection(w.outline[k]), startDirection(w.outline[k + 1])), 0,
                            1e-9)
                    << what << " joint " << k;
                EXPECT_GT(dot(endDirection(w.outline[k]), startDirection(w.outline[k + 1])), 0)
                    << what << " joint " << k;
            }
            // The fillet ends on the outside circle no later than just short of the land's middle.
            const Point W = w.outline[upperFlank + 1].p3;
            EXPECT_NEAR(length(W), w.Ro, 1e-9) << what;
            EXPECT_LE(polarAngle(W), kPi / N - 0.0001 + 1e-12) << what;
            // Within a pitch, only the land goes past the middle between grooves.
            for (int k = 0; k < upperFlank + 2; ++k)
                for (double t = 0; t <= 1; t += 0.125) {
                    const Point q = bezierPoint(w.outline[k], t);
                    EXPECT_LE(std::fabs(polarAngle(q)), kPi / N) << what << " seg " << k;
                }
            EXPECT_EQ(tw::test::simpleClosedLoopFault(w.loops[0], 1e-4 * row.p), "") << what;
        }
    }
}

TEST(Pulley, FlareOpensTheFlanks) {
    const BeltRow& row = beltRow("HTD5M");
    // The upper flank: the second flank of the pitch.
    const auto upperFlank = [](const PulleyProfile& w) {
        int seen = 0;
        for (int k = 0; k < w.stats.segmentsPerTooth; ++k)
            if (w.types[k] == SegType::Flank && ++seen == 2) return w.outline[k];
        return Segment{};
    };
    for (double flare : {0.5 * kPi / 20, 0.1, 0.3}) {
        const PulleyProfile w = flare == 0.5 * kPi / 20 ? pulley(row, 20) : pulley(row, 20, flare);
        const Segment flank = upperFlank(w);
        EXPECT_NEAR(polarAngle(flank.p3 - flank.p0), flare, 1e-12) << flare;
        EXPECT_EQ(tw::test::simpleClosedLoopFault(w.loops[0], 1e-5), "") << flare;
    }
    // Radial flanks of this groove are shorter than its fillet: the fillet is cut
    // to the flank's length rather than run the flank backwards.
    const PulleyProfile radial = pulley(row, 20, 0.0);
    ASSERT_FALSE(radial.outline.empty());
    const Segment flank = upperFlank(radial);
    EXPECT_NEAR(flank.p0.y, flank.p3.y, 1e-12);
    EXPECT_GE(flank.p3.x, flank.p0.x);
    EXPECT_EQ(tw::test::simpleClosedLoopFault(radial.loops[0], 1e-5), "");
}

TEST(Pulley, InputsThatMakeNoWheel) {
    const GrooveForm g = *beltRow("HTD5M").groove;
    const GrooveForm noDepth{0, 1.75, 0, 40, 0.35}, nanFillet{2.13, 1.75, 0, 40, kNaN};
    const GrooveForm noWidth{1.35, 0, 0, 40, 0.3}, flatAngle{1.35, 0, 2.95, 180, 0.3};
    const GrooveForm tooDeep{20, 1.75, 0, 40, 0.35};
    const struct {
        int N;
        double p, a;
        BeltProfile profile;
        GrooveForm groove;
        std::optional<double> flare;
    } none[] = {
        {2, 5, 0.5715, BeltProfile::Round, g, {}},
        {-20, 5, 0.5715, BeltProfile::Round, g, {}},
        {kMaxPulleyTeeth + 1, 5, 0.5715, BeltProfile::Round, g, {}},
        {20, kNaN, 0.5715, BeltProfile::Round, g, {}},
        {20, 0, 0.5715, BeltProfile::Round, g, {}},
        {20, 5, -1, BeltProfile::Round, g, {}},
        {20, 5, 0.5715, BeltProfile::Round, noDepth, {}},
        {20, 5, 0.5715, BeltProfile::Round, nanFillet, {}},
        {20, 5, 0.5715, BeltProfile::Round, g, kNaN},
        {20, 5, 0.5715, BeltProfile::Round, g, 2.0},       // flanks past the tangent
        {20, 5, 0.5715, BeltProfile::Round, tooDeep, {}},  // groove deeper than the wheel
        {3, 2, 0.254, BeltProfile::Round, *beltRow("GT2_2").groove, {}},  // groove wider than the
                                                                          // pitch
        {20, 5, 0.5, BeltProfile::Trapezoid, noWidth, {}},
        {20, 5, 0.5, BeltProfile::Trapezoid, flatAngle, {}},
    };
    for (const auto& c : none) {
        const PulleyProfile w = pulleyProfile(c.N, c.p, c.a, c.profile, c.groove, c.flare);
        EXPECT_TRUE(w.outline.empty()) << c.N << " " << c.p;
        EXPECT_TRUE(w.loops.empty());
        EXPECT_EQ(w.kind, "pulley");
    }
    // A count far beyond the panel is still a finite outline.
    const PulleyProfile big = pulley(beltRow("T10"), 2000);
    ASSERT_FALSE(big.outline.empty());
    ASSERT_EQ(big.outline.size(), size_t(2000 * big.stats.segmentsPerTooth));
    for (const auto& seg : big.outline)
        ASSERT_TRUE(std::isfinite(seg.p3.x) && std::isfinite(seg.p3.y));
}

TEST(FlatWheel, OneCircle) {
    const PulleyProfile w = flatWheel(15);
    EXPECT_EQ(w.kind, "flat");
    EXPECT_EQ(w.R, 15);
    EXPECT_EQ(w.Ro, 15);
    EXPECT_EQ(w.ra, 15);
    EXPECT_EQ(w.rf, 15);
    EXPECT_EQ(w.outline, circleSegments(15));
    EXPECT_EQ(w.types, std::vector<SegType>(4, SegType::Tip));
    ASSERT_EQ(w.loops.size(), 1u);
    EXPECT_EQ(w.stats.segmentsPerTooth, 4);
    EXPECT_EQ(w.stats.totalSegments, 4);
    for (double r : {0.0, -3.0, kNaN, kInf}) EXPECT_TRUE(flatWheel(r).loops.empty()) << r;
}

TEST(FlatWheel, FlatBeltSet) {
    const BeltSetGeometry g = beltSetGeometry("FLAT", {{{0, 30}, {0, 50}}}, 90);
    EXPECT_EQ(g.row.key, "FLAT");
    EXPECT_EQ(g.wheels[0].kind, "flat");
    EXPECT_EQ(g.wheels[0].R, 15);
    EXPECT_EQ(g.wheels[1].R, 25);
    EXPECT_EQ(g.d, 90);  // the target itself, not snapped
    EXPECT_EQ(g.count, 0);
    EXPECT_NEAR(g.moduleEquivalent, 5 / kPi, 1e-12);
    // The belt's middle line, 1 mm (half the back) outside both wheels.
    EXPECT_EQ(g.path.RA, 16);
    EXPECT_EQ(g.path.RB, 26);
    EXPECT_NEAR(g.path.total * g.path.p, 313.0591, 5e-5);
    double len = 0;
    const Polyline pts = flattenLoop(g.path.offsetLoop(0), 1e-7);
    for (size_t i = 0; i < pts.size(); ++i) len += length(pts[(i + 1) % pts.size()] - pts[i]);
    EXPECT_NEAR(len, 313.0591, 1e-4 * 313);  // cubic arcs run a little long
    // One unit of the path parameter is 2 mm of belt, on the wheels and on the runs.
    EXPECT_NEAR(length(g.path.pos(1).point - g.path.pos(0).point), 2 * 16 * std::sin(1.0 / 16),
                1e-12);
    EXPECT_NEAR(length(g.path.pos(g.path.WA + 2).point - g.path.pos(g.path.WA + 1).point), 2,
                1e-12);

    // A target below the wheels is raised to leave 2 mm between them.
    for (double target : {0.0, 10.0, 41.9, kNaN})
        EXPECT_EQ(beltSetGeometry("FLAT", {{{0, 30}, {0, 50}}}, target).d, 42) << target;
    EXPECT_EQ(beltSetGeometry("FLAT", {{{0, 30}, {0, 50}}}, 1e9).d, 100000);
}

TEST(BeltTooth, OutlinesOfEveryBelt) {
    for (const BeltRow& row : beltTable()) {
        const Loop tooth = beltTooth(row);
        if (!row.tooth) {
            EXPECT_TRUE(tooth.empty()) << row.key;
            continue;
        }
        const std::string what(row.key);
        EXPECT_EQ(tw::test::simpleClosedLoopFault(tooth, 1e-6), "") << what;
        const BeltToothForm& t = *row.tooth;
        double xMin = 1e300, xMax = -1e300, yMin = 1e300, yMax = -1e300;
        for (const Point q : flattenLoop(tooth, 1e-6)) {
            xMin = std::min(xMin, q.x), xMax = std::max(xMax, q.x);
            yMin = std::min(yMin, q.y), yMax = std::max(yMax, q.y);
        }
        const double halfBase = (row.profile == BeltProfile::Round ? t.r : t.w / 2) + t.fillet;
        EXPECT_NEAR(xMin, -halfBase, 1e-12) << what;
        EXPECT_NEAR(xMax, halfBase, 1e-12) << what;
        EXPECT_NEAR(yMin, row.a - 0.35, 1e-12) << what;  // overlaps the back
        EXPECT_NEAR(yMax, row.a + t.h, 1e-9) << what;    // the tooth's top
        // The fillets leave the land level and meet the tooth's sides along them.
        EXPECT_NEAR(startDirection(tooth[1]).y, 0, 1e-12) << what;
        EXPECT_NEAR(cross(endDirection(tooth[1]), startDirection(tooth[2])), 0, 1e-12) << what;
        EXPECT_NEAR(endDirection(tooth[tooth.size() - 3]).y, 0, 1e-12) << what;
    }
    // The trapezoid tooth's flanks lean by half the included angle.
    const Loop t5 = beltTooth(beltRow("T5"));
    EXPECT_NEAR(std::atan2(t5[2].p3.x - t5[2].p0.x, t5[2].p3.y - t5[2].p0.y), 20 * kPi / 180,
                1e-12);
}
