// Chain table, sprocket outlines and link plates: the reference sprocket, the
// geometry a roller chain needs of every sprocket in the table (rollers seated
// one pitch apart on the pitch circle, a simple outline, teeth that stay on
// their side of the tooth centre line), hubs between the bore and the chain,
// and inputs no panel would allow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geometry/chain_hub.h"
#include "geometry/sprocket.h"
#include "loop_checks.h"

using namespace tw::geometry;

namespace {

constexpr double kDeg = kPi / 180;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double polarAngle(Point p) {
    return std::atan2(p.y, p.x);
}

}  // namespace

TEST(ChainTable, RowsAndDerivedValues) {
    const auto& table = chainTable();
    const char* keys[] = {"04C", "05B", "06B", "06C", "08A", "08B", "10A", "12A", "16A"};
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].key, keys[i]);
        EXPECT_EQ(chainRow(keys[i]).key, keys[i]);
        EXPECT_LT(table[i].d1, table[i].p);
    }
    EXPECT_EQ(chainRow("04C").name, "04C / ANSI 25");
    // Unknown keys fall back to 08A, and the row says so.
    for (const char* unknown : {"", "08a", "ANSI 40", "99Z"})
        EXPECT_EQ(chainRow(unknown).key, "08A");

    EXPECT_NEAR(chainBodyWidth(chainRow("08A")), 7.3005, 1e-12);  // p 12.7 still takes 0.93
    EXPECT_NEAR(chainBodyWidth(chainRow("10A")), 8.93, 1e-12);
    EXPECT_NEAR(chainLinkWidth(chainRow("04C")), 3.1 + 4 * 0.76, 1e-12);

    EXPECT_NEAR(chainHubRadiusLimit(chainRow("04C"), 6), 1.9993, 5e-5);
    EXPECT_NEAR(chainHubRadiusLimit(chainRow("04C"), 18), (6.35 / std::tan(kPi / 18) - 1 - 6) / 2,
                1e-12);
    // Never negative: a 3-tooth 16A wheel has no room for a hub.
    EXPECT_EQ(chainHubRadiusLimit(chainRow("16A"), 3), 0);
    // Fewer than 3 teeth count as 3 (a chain with plates far thinner than its pitch).
    const ChainRow thin{"x", "x", 100, 10, 5, 5, 3, 10, 1};
    EXPECT_NEAR(chainHubRadiusLimit(thin, 3), (100 / std::sqrt(3.0) - 6) / 2, 1e-12);
    for (int N : {2, 0, -7})
        EXPECT_EQ(chainHubRadiusLimit(thin, N), chainHubRadiusLimit(thin, 3)) << N;
}

TEST(Sprocket, DefaultSprocket) {
    const SprocketProfile s = sprocketProfile(18, 6.35, 3.3);
    EXPECT_EQ(s.kind, "sprocket");
    EXPECT_NEAR(s.R, 18.2841, 5e-5);
    EXPECT_NEAR(s.ri, 1.7692, 5e-5);
    EXPECT_NEAR(s.re, 13.3056, 5e-5);
    EXPECT_NEAR(s.alphaS, 135 * kDeg, 1e-12);
    EXPECT_NEAR(s.ra, 20.0649, 5e-5);
    EXPECT_NEAR(s.rf, 16.5149, 5e-5);
    EXPECT_NEAR(s.rFlank, 17.6828, 5e-5);
    EXPECT_FALSE(s.pointed);

    // One pitch: lower flank, seat, upper flank, tip arc.
    const int per = s.stats.segmentsPerTooth;
    EXPECT_EQ(s.stats.totalSegments, 18 * per);
    ASSERT_EQ(s.outline.size(), size_t(18 * per));
    EXPECT_EQ(s.types.size(), s.outline.size());
    ASSERT_EQ(s.loops.size(), 1u);
    EXPECT_EQ(s.loops[0], s.outline);
    const std::vector<SegType> pitch(s.types.begin(), s.types.begin() + per);
    // The seat spans 135°, so it takes two quarter-turn pieces.
    EXPECT_EQ(pitch, (std::vector<SegType>{SegType::Flank, SegType::Root, SegType::Root,
                                           SegType::Flank, SegType::Tip}));
}

// A sprocket for every chain over the range of tooth counts the panel allows:
// the rollers of a chain wrapped on the pitch circle sit in the seats, the
// outline is one simple loop, and no tooth reaches past its centre line.
TEST(Sprocket, EveryChainSeatsItsRollers) {
    for (const ChainRow& row : chainTable())
        for (int N : {6, 7, 8, 9, 11, 12, 18, 25, 40, 75, 120, 200}) {
            const std::string what = std::string(row.key) + " N " + std::to_string(N);
            const SprocketProfile s = sprocketProfile(N, row.p, row.d1);
            ASSERT_EQ(s.loops.size(), 1u) << what;
            const int per = s.stats.segmentsPerTooth;
            ASSERT_EQ(s.outline.size(), size_t(N * per)) << what;

            // The published pitch diameter p / sin(180°/N), and a chord of one pitch
            // between neighbouring roller centres on it.
            EXPECT_NEAR(2 * s.R, row.p / std::sin(kPi / N), 1e-9 * s.R) << what;
            const Point c0{s.R, 0}, c1 = rotatePoint(c0, 2 * kPi / N);
            EXPECT_NEAR(length(c1 - c0), row.p, 1e-9) << what;
            // The seat is an arc of radius ri about the roller centre, bigger than the roller.
            EXPECT_GT(s.ri, row.d1 / 2) << what;
            for (int k = 0; k < per; ++k) {
                if (s.types[k] != SegType::Root) continue;
                for (double t : {0.0, 0.3, 0.5, 1.0})
                    EXPECT_NEAR(length(bezierPoint(s.outline[k], t) - c0), s.ri, 1e-4 * s.ri)
                        << what;
            }
            // The deepest point is the seat bottom, the outermost the tip (as
            // closely as cubic arcs follow their circles).
            double rMin = 1e300, rMax = 0;
            for (const Point q : flattenLoop(s.loops[0], 1e-4)) {
                rMin = std::min(rMin, length(q));
                rMax = std::max(rMax, length(q));
            }
            EXPECT_NEAR(rMin, s.rf, 3e-4 * s.ri) << what;
            EXPECT_NEAR(rMax, s.ra, 1e-3) << what;
            EXPECT_GT(s.rFlank, s.rf) << what;
            EXPECT_LT(s.rFlank, s.ra) << what;

            // Within a pitch, only the tip arc goes past the tooth centre line (±π/N).
            for (int k = 0; k < per; ++k) {
                if (s.types[k] == SegType::Tip) continue;
                for (double t = 0; t <= 1; t += 0.125) {
                    const Point q = bezierPoint(s.outline[k], t);
                    EXPECT_LE(std::fabs(polarAngle(q)), kPi / N + 1e-12) << what << " seg " << k;
                }
            }
            EXPECT_EQ(tw::test::simpleClosedLoopFault(s.loops[0], 5e-5 * row.p), "") << what;
        }
}

TEST(Sprocket, InputsThatMakeNoWheel) {
    const struct {
        int N;
        double p, d1;
    } none[] = {{2, 6.35, 3.3},      {0, 6.35, 3.3},
                {-4, 6.35, 3.3},     {kMaxSprocketTeeth + 1, 6.35, 3.3},
                {18, kNaN, 3.3},     {18, 6.35, kNaN},
                {18, 0, 3.3},        {18, -6.35, 3.3},
                {18, 6.35, 0},       {18, 6.35, 6.35},
                {18, INFINITY, 3.3}, {3, 0.1, 0.095}};  // the seat would reach past the centre
    for (const auto& c : none) {
        const SprocketProfile s = sprocketProfile(c.N, c.p, c.d1);
        EXPECT_TRUE(s.outline.empty()) << c.N << " " << c.p << " " << c.d1;
        EXPECT_TRUE(s.loops.empty());
        EXPECT_EQ(s.kind, "sprocket");
    }
    // The extremes the generator accepts still give a finite, simple outline.
    for (int N : {3, 4, 5, kMaxSprocketTeeth}) {
        const SprocketProfile s = sprocketProfile(N, 12.7, 7.92);
        ASSERT_EQ(s.outline.size(), size_t(N * s.stats.segmentsPerTooth)) << N;
        for (const auto& seg : s.outline)
            for (const Point q : {seg.p0, seg.p1, seg.p2, seg.p3})
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << N;
        if (N < 100) {
            EXPECT_EQ(tw::test::simpleClosedLoopFault(s.loops[0], 1e-4), "") << N;
        }
    }
}

TEST(Sprocket, RollerTooLargeForThePitchGivesAPointedTooth) {
    // A roller of 0.9 p leaves no room for a tip land: the flanks meet on the
    // centre line before they reach the tip circle, and the outline stays one simple loop.
    const SprocketProfile s = sprocketProfile(12, 10, 9);
    ASSERT_FALSE(s.outline.empty());
    EXPECT_TRUE(s.pointed);
    EXPECT_EQ(std::count(s.types.begin(), s.types.end(), SegType::Tip), 0);
    const Segment& upperEnd = s.outline[s.stats.segmentsPerTooth - 1];
    EXPECT_NEAR(polarAngle(upperEnd.p3), kPi / 12, 1e-9);
    const double tipTarget = (4 * s.R + 10 * (1 - 1.6 / 12) + 1.25 * 10 - 2 * 9) / 4;
    EXPECT_LT(s.ra, tipTarget - 0.1);  // stopped short of the tip circle
    EXPECT_LT(tw::test::largestJointGap(s.loops[0]), 1e-9);
    EXPECT_EQ(tw::test::simpleClosedLoopFault(s.loops[0], 1e-4), "");
}

TEST(LinkPlate, OuterAndInnerPlates) {
    for (const ChainRow& row : chainTable())
        for (const auto& [depth, waist] :
             {std::pair{row.hOuter, kOuterLinkWaist}, std::pair{row.hInner, kInnerLinkWaist}}) {
            const std::string what = std::string(row.key) + " waist " + std::to_string(waist);
            const Loop plate = linkPlate(row.p, depth, waist);
            ASSERT_FALSE(plate.empty()) << what;
            EXPECT_EQ(tw::test::simpleClosedLoopFault(plate, 1e-5), "") << what;
            // Round ends of radius depth/2 about both pins; symmetric about both axes.
            const Polyline pts = flattenLoop(plate, 1e-5);
            double xMin = 1e300, xMax = -1e300, yMax = -1e300, waistY = 1e300;
            for (const Point q : pts) {
                xMin = std::min(xMin, q.x), xMax = std::max(xMax, q.x);
                yMax = std::max(yMax, q.y);
                if (std::fabs(q.x - row.p / 2) < row.p / 200)
                    waistY = std::min(waistY, std::fabs(q.y));
            }
            EXPECT_NEAR(xMin, -depth / 2, 1e-9) << what;
            EXPECT_NEAR(xMax, row.p + depth / 2, 1e-9) << what;
            EXPECT_NEAR(yMax, depth / 2, 3e-4 * depth / 2) << what;  // cubic arcs bulge a little
            // Half the plate's depth at its waist, from the waist arc about (p/2, ±p·waist).
            const double o = row.p * waist;
            const double a = std::hypot(row.p / 2, o) - depth / 2;
            EXPECT_NEAR(waistY, o - a, 1e-4) << what;
            if (waist == kOuterLinkWaist)
                EXPECT_LT(waistY, 0.8 * depth / 2) << what;  // clearly waisted
            else
                EXPECT_GT(waistY, 0.85 * depth / 2) << what;  // almost straight sides
        }
}

TEST(LinkPlate, NumbersThatMakeNoPlate) {
    EXPECT_TRUE(linkPlate(6.35, 20, kOuterLinkWaist).empty());   // ends wider than the pin spacing
    EXPECT_TRUE(linkPlate(6.35, 0.5, kOuterLinkWaist).empty());  // the waist arcs would cross
    EXPECT_TRUE(linkPlate(0, 6, kOuterLinkWaist).empty());
    EXPECT_TRUE(linkPlate(6.35, kNaN, kInnerLinkWaist).empty());
    EXPECT_TRUE(linkPlate(6.35, 6, 0).empty());
    EXPECT_TRUE(linkPlate(6.35, 6, INFINITY).empty());
}

TEST(ChainHub, BetweenTheBoreAndTheChain) {
    const ChainRow& row = chainRow("04C");
    const double body = chainBodyWidth(row);               // 2.883
    const double a = chainHubRadiusLimit(row, 18);         // 14.5065
    const double wall = std::max(0.8, 0.4 * row.p / kPi);  // 0.8085
    HoleLimits limits;
    limits.rMax = a;
    BorePlan round;
    round.type = BoreType::Round;
    round.d = 5;
    const HoleSet bore = holeSet(round, ScrewRing{}, limits);
    const double centre = 2.5;  // the bore's extent
    ASSERT_EQ(bore.centre, centre);
    const struct {
        const char* what;
        HubPlan input;
        bool built;
        double r;
        const char* side;
        bool trimmed, tooSmall;
    } cases[] = {
        {"no hub asked", {tw::model::HubSide::None, 20, 10}, false, 0, "", false, false},
        {"no wider than the body", {tw::model::HubSide::One, 20, body}, false, 0, "", false, false},
        {"narrower than the body", {tw::model::HubSide::Both, 20, 1}, false, 0, "", false, false},
        {"fits", {tw::model::HubSide::One, 20, 10}, true, 10, "one", false, false},
        {"both faces", {tw::model::HubSide::Both, 20, 10}, true, 10, "both", false, false},
        {"exactly the limit", {tw::model::HubSide::One, 2 * a, 10}, true, a, "one", false, false},
        {"wider than the chain allows",
         {tw::model::HubSide::One, 40, 10},
         true,
         a,
         "one",
         true,
         false},
        {"no thicker than bore and wall",
         {tw::model::HubSide::One, 2 * (centre + wall), 10},
         false,
         0,
         "",
         false,
         true},
        {"no diameter", {tw::model::HubSide::Both, 0, 10}, false, 0, "", false, true},
        {"not a number",
         {tw::model::HubSide::One, std::nan(""), std::nan("")},
         false,
         0,
         "",
         false,
         false},
    };
    for (const auto& c : cases) {
        const ChainHub h = chainHub(c.input, 18, row, bore, body);
        EXPECT_NEAR(h.rMin, centre + wall, 1e-12) << c.what;
        EXPECT_NEAR(h.rMax, a, 1e-12) << c.what;
        EXPECT_EQ(h.hub.has_value(), c.built) << c.what;
        EXPECT_EQ(h.trimmed, c.trimmed) << c.what;
        EXPECT_EQ(h.tooSmall, c.tooSmall) << c.what;
        if (!h.hub || !c.built) continue;
        EXPECT_NEAR(h.hub->r, c.r, 1e-12) << c.what;
        EXPECT_EQ(h.hub->width, c.input.w) << c.what;
        EXPECT_EQ(h.hub->side, c.side) << c.what;
    }
    // A wheel whose chain leaves no room at all (3 teeth of 16A): any hub is too small.
    const ChainHub none = chainHub({tw::model::HubSide::One, 30, 20}, 3, chainRow("16A"), HoleSet{},
                                   chainBodyWidth(chainRow("16A")));
    EXPECT_EQ(none.rMax, 0);
    EXPECT_FALSE(none.hub);
    EXPECT_TRUE(none.tooSmall);
    // Larger pitches take a thicker wall: 0.4·p/π beyond the bore.
    HoleSet keyed;
    keyed.centre = 5;
    EXPECT_NEAR(chainHub({tw::model::HubSide::One, 30, 20}, 18, chainRow("16A"), keyed, 1).rMin,
                5 + 0.4 * 25.4 / kPi, 1e-12);
    // Without a bore the hub only has to clear the wall.
    EXPECT_NEAR(chainHub({tw::model::HubSide::One, 20, 10}, 18, row, HoleSet{}, body).rMin, wall,
                1e-12);
}
