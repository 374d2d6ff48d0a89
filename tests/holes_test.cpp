// Bores and screw rings: shapes checked by their enclosed area and extreme
// points against closed-form values, the key and nut tables at their row
// edges, and the fitting rules on the reference wheels.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/holes.h"

using namespace tw::geometry;

namespace {

Point cubicAt(const Segment& s, double t) {
    const double u = 1 - t;
    return u * u * u * s.p0 + 3 * u * u * t * s.p1 + 3 * u * t * t * s.p2 + t * t * t * s.p3;
}

// Signed area of a loop by the shoelace rule over finely sampled curve points.
double loopArea(const Loop& loop) {
    double a = 0;
    Point prev = loop.front().p0;
    for (const auto& s : loop)
        for (int i = 1; i <= 200; ++i) {
            const Point p = cubicAt(s, i / 200.0);
            a += cross(prev, p) / 2;
            prev = p;
        }
    return a;
}

bool closed(const Loop& loop) {
    for (size_t i = 0; i < loop.size(); ++i)
        if (length(loop[i].p3 - loop[(i + 1) % loop.size()].p0) > 1e-9) return false;
    return true;
}

double maxRadius(const Loop& loop) {
    double r = 0;
    for (const auto& s : loop)
        for (int i = 0; i <= 50; ++i) r = std::max(r, length(cubicAt(s, i / 50.0)));
    return r;
}

// Area of the circle of radius r beyond the chord at x = c.
double capArea(double r, double c) {
    return r * r * std::acos(c / r) - c * std::sqrt(r * r - c * c);
}

BorePlan bore(BoreType t, double d) {
    BorePlan b;
    b.type = t;
    b.d = d;
    return b;
}

}  // namespace

TEST(BoreShape, EveryKindEnclosesTheAreaOfItsShape) {
    const double rho = 10;
    const double q = (5.5 + 0.4) / std::sqrt(3.0);
    struct Case {
        BorePlan input;
        double area;
        double extent;
        double reach;  // largest distance of the drawn outline from the centre
    };
    BorePlan hexAf = bore(BoreType::Hex, 20);
    hexAf.af = 12;
    const KeySize k20 = keyForShaft(20);
    const double w = k20.b / 2, xi = std::sqrt(rho * rho - w * w), xo = rho + k20.t2;
    const Case cases[] = {
        {bore(BoreType::Round, 20), kPi * rho * rho, rho, rho},
        // Default flat: 0.85·D across the D, so the flat sits 0.7·ρ out.
        {bore(BoreType::DFlat, 20), kPi * rho * rho - capArea(rho, 0.7 * rho), rho, rho},
        // Default across flats 0.7·D: flats at ±0.7·ρ.
        {bore(BoreType::DoubleD, 20), kPi * rho * rho - 2 * capArea(rho, 0.7 * rho), rho, rho},
        {bore(BoreType::Keyway, 20), kPi * rho * rho - capArea(rho, xi) + (xo - xi) * 2 * w, xo,
         std::hypot(xo, w)},
        {bore(BoreType::Hex, 20), std::sqrt(3.0) / 2 * 400, 20 / std::sqrt(3.0),
         20 / std::sqrt(3.0)},
        {hexAf, std::sqrt(3.0) / 2 * 144, 12 / std::sqrt(3.0), 12 / std::sqrt(3.0)},
        {bore(BoreType::Square, 20), 400, 20 / std::sqrt(2.0), 20 / std::sqrt(2.0)},
        {bore(BoreType::NutTrap, 20), 1.5 * std::sqrt(3.0) * q * q, q, q},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(boreTypeName(c.input.type)));
        const BoreShape s = boreShape(c.input);
        ASSERT_EQ(s.loops.size(), 1u);
        EXPECT_TRUE(closed(s.loops[0]));
        // Cubic arcs bulge out by up to 2.7e-4 of the radius.
        EXPECT_NEAR(std::fabs(loopArea(s.loops[0])), c.area, 3e-4 * c.area);
        EXPECT_NEAR(s.extent, c.extent, 1e-12);
        EXPECT_NEAR(maxRadius(s.loops[0]), c.reach, 3e-4 * c.reach);
    }
}

TEST(BoreShape, NoBoreAndUnknownKindsGiveNothing) {
    EXPECT_TRUE(boreShape({}).loops.empty());
    EXPECT_EQ(boreShape({}).extent, 0);
    EXPECT_EQ(boreTypeFromName("spline"), BoreType::None);
    EXPECT_EQ(boreTypeFromName("doubleD"), BoreType::DoubleD);
    for (auto t : {BoreType::Round, BoreType::DFlat, BoreType::Keyway, BoreType::NutTrap})
        EXPECT_EQ(boreTypeFromName(boreTypeName(t)), t);
}

TEST(BoreShape, TinyOrMissingDiameterStillGivesAValidBore) {
    for (double d : {0.0, -5.0, std::nan("")}) {
        const BoreShape s = boreShape(bore(BoreType::Round, d));
        EXPECT_NEAR(s.extent, 0.05, 1e-15);
    }
    BorePlan noD;
    noD.type = BoreType::Hex;
    EXPECT_NEAR(boreShape(noD).extent, 0.1 / std::sqrt(3.0), 1e-15);
}

TEST(BoreShape, DFlatIsLimitedSoASliverAlwaysRemains) {
    // The flat segment is the last one; its x is the flat's distance from the centre.
    struct Case {
        double flat;
        double x;
    } cases[] = {{30, 0.999 * 10}, {0.001, -0.95 * 10}, {17, 7}};
    for (const auto& c : cases) {
        BorePlan b = bore(BoreType::DFlat, 20);
        b.flat = c.flat;
        const BoreShape s = boreShape(b);
        EXPECT_NEAR(s.loops[0].back().p0.x, c.x, 1e-12) << c.flat;
        EXPECT_NEAR(s.loops[0].back().p3.x, c.x, 1e-12) << c.flat;
        EXPECT_GT(std::fabs(loopArea(s.loops[0])), 0.05) << c.flat;
    }
    // The same limit for two flats: a zero or negative width keeps a sliver and
    // never lets the flats cross.
    for (double flat : {0.0, -4.0}) {
        BorePlan b = bore(BoreType::DoubleD, 20);
        b.flat = flat;
        const BoreShape s = boreShape(b);
        EXPECT_TRUE(closed(s.loops[0]));
        EXPECT_NEAR(std::fabs(loopArea(s.loops[0])), kPi * 100 - 2 * capArea(10, 0.5), 1e-3);
    }
}

TEST(BoreShape, RotationTurnsTheFlatAndTheSlot) {
    BorePlan b = bore(BoreType::Keyway, 20);
    b.angle = kPi / 2;
    const BoreShape s = boreShape(b);
    // The slot now points along +y: its far side is at y = 12.8.
    double top = -1e9;
    for (const auto& seg : s.loops[0]) top = std::max(top, seg.p0.y);
    EXPECT_NEAR(top, 12.8, 1e-12);

    BorePlan hex = bore(BoreType::Hex, 0);
    hex.af = 10;
    // Flats face ±x at no rotation: two corners at x = af/2, none beyond.
    int onFlat = 0;
    const BoreShape h = boreShape(hex);
    for (const auto& seg : h.loops[0]) {
        EXPECT_LE(seg.p0.x, 5 + 1e-12);
        if (std::fabs(seg.p0.x - 5) < 1e-12) ++onFlat;
    }
    EXPECT_EQ(onFlat, 2);
}

TEST(Keyway, RowsRunFromInclusiveToExclusive) {
    struct Case {
        double d;
        KeySize key;
    } cases[] = {
        {3, {2, 2, 1.2, 1}},
        {6, {2, 2, 1.2, 1}},
        {7.99, {2, 2, 1.2, 1}},
        {8, {3, 3, 1.8, 1.4}},
        {20, {6, 6, 3.5, 2.8}},
        {21.999, {6, 6, 3.5, 2.8}},
        {22, {8, 7, 4, 3.3}},
        {129.9, {32, 18, 11, 7.4}},
        {130, {32, 18, 11, 7.4}},
        {500, {32, 18, 11, 7.4}},
        {std::nan(""), {2, 2, 1.2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(keyForShaft(c.d), c.key) << c.d;
}

TEST(Keyway, SlotAt20And22Millimetres) {
    struct Case {
        double d;
        double width;
        double extent;
    } cases[] = {{20, 6, 12.8}, {22, 8, 14.3}};
    for (const auto& c : cases) {
        const BoreShape s = boreShape(bore(BoreType::Keyway, c.d));
        ASSERT_TRUE(s.key);
        EXPECT_EQ(s.key->b, c.width);
        EXPECT_NEAR(s.extent, c.extent, 1e-12);
        // The last three segments are the slot: out along y = -w, across at
        // x = extent, back along y = +w.
        const Loop& l = s.loops[0];
        const auto n = l.size();
        EXPECT_NEAR(l[n - 3].p0.y, -c.width / 2, 1e-12);
        EXPECT_NEAR(l[n - 2].p0.x, c.extent, 1e-12);
        EXPECT_NEAR(l[n - 2].p3.y, c.width / 2, 1e-12);
    }
}

TEST(Keyway, GivenKeyIsUsedAndANonsenseKeyFallsBackToTheTable) {
    BorePlan b = bore(BoreType::Keyway, 20);
    b.key = KeySize{4, 0, 0, 1.5};
    BoreShape s = boreShape(b);
    EXPECT_EQ(s.key->b, 4);
    EXPECT_NEAR(s.extent, 11.5, 1e-12);
    // A key wider than the bore is held to 0.95·ρ per side.
    b.key = KeySize{40, 0, 0, 1};
    s = boreShape(b);
    EXPECT_NEAR(s.loops[0].back().p3.y, 9.5, 1e-12);
    for (KeySize bad :
         {KeySize{0, 0, 0, 1}, KeySize{4, 0, 0, -1}, KeySize{std::nan(""), 0, 0, 1}}) {
        b.key = bad;
        EXPECT_EQ(*boreShape(b).key, keyForShaft(20));
    }
}

TEST(NutTrap, TableAndDefaults) {
    ASSERT_EQ(nutTable().size(), 9u);
    EXPECT_EQ(nutTable().front().size, "M2");
    EXPECT_EQ(nutTable().back().size, "M12");
    EXPECT_EQ(nutForSize("M8").s, 13);
    EXPECT_EQ(nutForSize("M8").clearance, 9);
    EXPECT_EQ(nutForSize("M7").size, "M3");
    EXPECT_EQ(nutForSize("").size, "M3");
}

TEST(NutTrap, CentrePocketIgnoresTheBore) {
    BorePlan b;
    b.type = BoreType::NutTrap;
    b.size = "M5";
    b.bore = 30;
    b.count = 4;
    b.angle = 0.3;
    const BoreShape s = boreShape(b);
    ASSERT_EQ(s.loops.size(), 1u);
    const double q = 8.4 / std::sqrt(3.0);
    EXPECT_NEAR(s.extent, q, 1e-12);
    // A corner on the direction of the rotation.
    EXPECT_NEAR(s.loops[0][0].p0.x, q * std::cos(0.3), 1e-12);
    EXPECT_NEAR(s.loops[0][0].p0.y, q * std::sin(0.3), 1e-12);
}

TEST(NutTrap, PocketsOnABoltCircleWithACentreBore) {
    BorePlan b;
    b.type = BoreType::NutTrap;
    b.count = 3;
    b.bcd = 40;
    b.bore = 8;
    b.clearance = 0;
    const BoreShape s = boreShape(b);
    ASSERT_EQ(s.loops.size(), 4u);
    const double q = 5.5 / std::sqrt(3.0);
    EXPECT_NEAR(s.extent, 20 + q, 1e-12);
    EXPECT_NEAR(maxRadius(s.loops[0]), 4, 2e-3);
    for (int k = 0; k < 3; ++k) {
        // Each pocket's first corner points straight outward.
        const Point c = s.loops[k + 1][0].p0;
        EXPECT_NEAR(length(c), 20 + q, 1e-9);
        EXPECT_NEAR(std::atan2(c.y, c.x), std::remainder(2 * kPi * k / 3, 2 * kPi), 1e-12);
    }
}

TEST(NutTrap, CountIsLimitedWhateverTheRecordSays) {
    struct Case {
        double count;
        size_t pockets;
    } cases[] = {{1e9, 24}, {25, 24}, {0, 1}, {-3, 1}, {2.5, 3}, {std::nan(""), 1}, {INFINITY, 24}};
    for (const auto& c : cases) {
        BorePlan b;
        b.type = BoreType::NutTrap;
        b.bcd = 400;
        b.count = c.count;
        EXPECT_EQ(boreShape(b).loops.size(), c.pockets) << c.count;
    }
}

// The default gear: module 2, 15 teeth, rf 12.5, so the layout gives rMax 10.9.
class DefaultGearHoles : public ::testing::Test {
  protected:
    BorePlan bore5 = bore(BoreType::Round, 5);
    HoleLimits limits{10.9, 0, 0.8};
    static ScrewRing ring(double count, double r, double d = 3) { return {count, r, d, 0}; }
};

TEST_F(DefaultGearHoles, BoreFits) {
    const HoleSet h = holeSet(bore5, {}, limits);
    EXPECT_EQ(h.loops.size(), 1u);
    EXPECT_EQ(h.centre, 2.5);
    EXPECT_EQ(h.extent, 2.5);
    EXPECT_TRUE(h.dropped.empty());
    EXPECT_FALSE(h.screwBand);
}

TEST_F(DefaultGearHoles, ScrewRingsThatFitAndDoNot) {
    struct Case {
        const char* what;
        ScrewRing ring;
        bool fits;
    } cases[] = {
        {"4 × d3 on r6", ring(4, 6), true},
        {"too close to the bore", ring(4, 4.5), false},
        {"reaches the teeth", ring(4, 9.5), false},
        {"just inside the outer limit", ring(4, 9.3), true},
        {"neighbours too close", ring(10, 6), false},
        {"a wide single hole meets the bore wall", ring(1, 6, 6.5), false},
        {"a single hole", ring(1, 6), true},
        {"rounded count 3.6 → 4", ring(3.6, 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HoleSet h = holeSet(bore5, c.ring, limits);
        if (c.fits) {
            const int n = static_cast<int>(std::floor(c.ring.count + 0.5));
            ASSERT_EQ(h.loops.size(), 1u + n);
            EXPECT_TRUE(h.dropped.empty());
            ASSERT_TRUE(h.screwBand);
            EXPECT_EQ(*h.screwBand, (ScrewBand{c.ring.r - 1.5, c.ring.r + 1.5}));
            EXPECT_EQ(h.extent, c.ring.r + 1.5);
            EXPECT_NEAR(maxRadius(h.loops[1]), c.ring.r + 1.5, 1e-3);
        } else {
            EXPECT_EQ(h.loops.size(), 1u);
            EXPECT_EQ(h.dropped, std::vector<std::string>{"screws"});
            EXPECT_FALSE(h.screwBand);
            EXPECT_EQ(h.extent, 2.5);
        }
    }
    // d 6.5 on r 6 fails only the bore wall (6 − 3.25 < 3.3), not spacing: with
    // no bore the same single hole fits.
    EXPECT_TRUE(holeSet({}, ring(1, 6, 6.5), limits).dropped.empty());
}

TEST_F(DefaultGearHoles, HolesAreCentredOnTheBoltCircle) {
    ScrewRing r = ring(3, 6);
    r.angle = 0.5;
    const HoleSet h = holeSet({}, r, limits);
    ASSERT_EQ(h.loops.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const Loop& c = h.loops[k];
        // circleSegments starts at the hole's +x point.
        const Point centre = c[0].p0 - Point{1.5, 0};
        EXPECT_NEAR(centre.x, 6 * std::cos(0.5 + 2 * kPi * k / 3), 1e-12);
        EXPECT_NEAR(centre.y, 6 * std::sin(0.5 + 2 * kPi * k / 3), 1e-12);
    }
}

TEST_F(DefaultGearHoles, BoreTooLargeIsDroppedAndScrewsStillPlaced) {
    const HoleSet h = holeSet(bore(BoreType::Round, 22), ring(4, 6), limits);
    EXPECT_EQ(h.dropped, std::vector<std::string>{"hole"});
    EXPECT_EQ(h.centre, 0);
    // With the bore gone only the wall to the centre counts.
    EXPECT_EQ(h.loops.size(), 4u);
    EXPECT_EQ(h.extent, 7.5);
}

TEST_F(DefaultGearHoles, KeyIsReportedOnlyWithAKeptKeyway) {
    BorePlan k = bore(BoreType::Keyway, 12);  // extent 6 + 2.3 fits
    EXPECT_EQ(holeSet(k, {}, limits).key, keyForShaft(12));
    k.d = 20;  // extent 12.8 does not
    const HoleSet h = holeSet(k, {}, limits);
    EXPECT_FALSE(h.key);
    EXPECT_EQ(h.dropped, std::vector<std::string>{"hole"});
}

TEST(HoleSet, OuterLimitAtOrBelowZeroLeavesEverythingOut) {
    // A 4-tooth gear with no shift: rf = 0.75·m, so rf − 0.8·m is below 0.
    const double m = 2;
    const BorePlan b = bore(BoreType::Round, 1);
    const ScrewRing s{3, 1, 0.2, 0};
    for (double rMax : {0.75 * m - 0.8 * m, 0.0, std::nan("")}) {
        const HoleSet h = holeSet(b, s, {rMax, 0, 0.8});
        EXPECT_TRUE(h.loops.empty()) << rMax;
        EXPECT_EQ(h.dropped, (std::vector<std::string>{"hole", "screws"})) << rMax;
        EXPECT_EQ(h.extent, 0);
    }
    // No limit at all keeps both.
    const HoleSet free = holeSet(b, s, {std::nullopt, 0, 0.1});
    EXPECT_TRUE(free.dropped.empty());
    EXPECT_EQ(free.loops.size(), 4u);
    // Nothing asked, nothing dropped.
    EXPECT_TRUE(holeSet({}, {}, {-1.0, 0, 0.8}).dropped.empty());
}

TEST(HoleSet, InternalGearScrewsStayInTheRim) {
    // Default ring: rf 32.5, rOut 38.5, m 2: the band is 34.1 + 0.8 … 36.9.
    const HoleLimits rim{38.5 - 1.6, 32.5 + 1.6, 0.8};
    struct Case {
        double r, d;
        bool fits;
    } cases[] = {{35.9, 1.8, true}, {35.9, 1.9, true}, {35.5, 1.6, false}, {36.2, 2, false}};
    for (const auto& c : cases) {
        const HoleSet h = holeSet({}, {6, c.r, c.d, 0}, rim);
        EXPECT_EQ(h.dropped.empty(), c.fits) << c.r << " " << c.d;
        EXPECT_EQ(h.centre, 0);
    }
}

TEST(HoleSet, ScrewCountIsLimitedWhateverTheRecordSays) {
    struct Case {
        double count;
        size_t holes;
    } cases[] = {{1e12, 24}, {INFINITY, 24}, {24.4, 24}, {-7, 0}, {std::nan(""), 0}, {0.4, 0}};
    for (const auto& c : cases) {
        const HoleSet h = holeSet({}, {c.count, 200, 3, 0}, {});
        EXPECT_EQ(h.loops.size(), c.holes) << c.count;
        EXPECT_TRUE(h.dropped.empty()) << c.count;
    }
    // Infinite radius cannot be placed: left out, not drawn at infinity.
    EXPECT_EQ(holeSet({}, {4, INFINITY, 3, 0}, {}).dropped, std::vector<std::string>{"screws"});
}

TEST(NutTrap, PocketsThatRunIntoEachOtherOrTheBoreAreLeftOut) {
    // M3 pockets with 0.2 mm clearance: corner radius 5.9/√3 ≈ 3.406.
    struct Case {
        double count, bcd, bore;
        bool fits;
    } cases[] = {
        {3, 40, 8, true},                       // well apart
        {8, 14, 0, false},                      // neighbours 5.36 apart, across flats 5.9
        {6, 40, 0, true},  {3, 16, 10, false},  // inner corners at 4.59, inside the bore's radius 5
        {3, 16, 9, true},                       // inner corners at 4.59, just outside radius 4.5
        {2, 8, 0, true},                        // two pockets back to back, 1.19 apart
        {2, 6, 0, false},                       // each pocket reaches over the centre
    };
    for (const Case& c : cases) {
        BorePlan b;
        b.type = BoreType::NutTrap;
        b.count = c.count;
        b.bcd = c.bcd;
        b.bore = c.bore;
        SCOPED_TRACE(::testing::Message() << c.count << " on " << c.bcd << " bore " << c.bore);
        EXPECT_EQ(boreShape(b).overlapping, !c.fits);
        const HoleSet h = holeSet(b, {}, HoleLimits{100, 0, 0.8});
        EXPECT_EQ(h.loops.empty(), !c.fits);
        EXPECT_EQ(h.dropped,
                  c.fits ? std::vector<std::string>{} : std::vector<std::string>{"hole"});
    }
}
