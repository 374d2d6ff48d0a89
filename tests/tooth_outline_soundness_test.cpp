// Tooth outlines at the edges of what the panel allows stay simple closed
// loops: steep pressure angles (neighbouring fillets meet), heavy undercut
// (the two fillets of one tooth meet), a root at the centre, and backlash
// larger than the tooth. Each named case showed a crossed outline before; the
// seeded sweep then checks every corner of the input ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "loop_checks.h"

using namespace tw::geometry;
using tw::test::simpleClosedLoopFault;

namespace {

constexpr double kDeg = kPi / 180;

ExternalInput gear(int N, double m, double alphaDeg, double x = 0, double backlashMm = 0) {
    return {N, m, alphaDeg * kDeg, x, 0, backlashMm / m, 0.001 * m};
}

// Transverse values of a helical gear given in the normal plane.
ExternalInput helical(int N, double mn, double alphaNDeg, double x, double betaDeg) {
    const double b = betaDeg * kDeg;
    return {N,
            mn / std::cos(b),
            std::atan(std::tan(alphaNDeg * kDeg) / std::cos(b)),
            x * std::cos(b),
            0,
            0,
            0.001 * mn};
}

std::string describe(const ExternalInput& in) {
    return fmt::format("N {} m {} alpha {:.3f}° x {} backlash {} mm", in.N, in.m, in.alpha / kDeg,
                       in.x, in.backlash * in.m);
}

long countType(const WheelProfile& p, SegType t) {
    return std::count(p.types.begin(), p.types.end(), t);
}

double polarAngle(Point p) {
    return std::atan2(p.y, p.x);
}

}  // namespace

TEST(ToothOutline, NeighbouringFilletsMeetOnTheSpaceCentreLine) {
    const ExternalInput cases[] = {
        gear(15, 2, 35),
        gear(4, 1, 35),
        gear(40, 1, 35, 1),
        gear(200, 0.5, 35, -0.5),
        gear(12, 1, 33),
        helical(20, 2, 28, 0, 35),
        helical(9, 1, 28, 0.4, 35),
        gear(400, 0.05, 34),
    };
    for (const ExternalInput& in : cases) {
        SCOPED_TRACE(describe(in));
        const ExternalProfile p = externalProfile(in);
        ASSERT_EQ(p.loops.size(), 1u);
        EXPECT_EQ(simpleClosedLoopFault(p.loops[0], 0.0005 * in.m), "");
        EXPECT_EQ(countType(p, SegType::Root), 0);
        // The flank starts on the space's centre line, above the root circle.
        const Point start = p.outline.front().p0;
        EXPECT_NEAR(polarAngle(start), -kPi / in.N, 1e-12);
        EXPECT_GT(length(start), p.rf);
        EXPECT_EQ(countType(p, SegType::Tip), in.N);
    }
    // Below the limit angle a root arc remains and nothing moves.
    const ExternalProfile plain = externalProfile(gear(15, 2, 20));
    EXPECT_NEAR(length(plain.outline.front().p0), plain.rf, 1e-12);
    EXPECT_EQ(countType(plain, SegType::Root), 15);
}

TEST(ToothOutline, FilletsThatMeetBelowTheTipMakeAPointedTooth) {
    struct Case {
        int N;
        double x, alphaDeg;
    };
    const Case cases[] = {{8, -1, 20},   {5, -0.5, 20}, {4, -0.75, 20}, {4, -1, 20},
                          {6, -1, 14.5}, {4, -0.8, 35}, {10, -1, 10}};
    for (const Case& c : cases) {
        const ExternalInput in = gear(c.N, 2, c.alphaDeg, c.x);
        SCOPED_TRACE(describe(in));
        const ExternalProfile p = externalProfile(in);
        ASSERT_EQ(p.loops.size(), 1u);
        EXPECT_EQ(simpleClosedLoopFault(p.loops[0], 0.001), "");
        EXPECT_TRUE(p.undercutPointed);
        EXPECT_LT(p.ra, 2 * c.N / 2.0 + 2 * (1 + c.x));
        EXPECT_EQ(p.rStar, p.ra);
        if (countType(p, SegType::Tip) == 0) {
            // Four teeth cut this deep lose everything: what is left is the blank's core.
            EXPECT_EQ(c.N, 4);
            EXPECT_EQ(countType(p, SegType::Root), static_cast<long>(p.outline.size()));
            EXPECT_EQ(p.ra, p.rf);
            continue;
        }
        // Every tooth keeps a land of about 0.1·m at its lowered tip.
        ASSERT_EQ(countType(p, SegType::Tip), c.N);
        const auto tip = std::find(p.types.begin(), p.types.end(), SegType::Tip) - p.types.begin();
        const double land = p.ra * (polarAngle(p.outline[tip].p3) - polarAngle(p.outline[tip].p0));
        EXPECT_NEAR(land, 0.2, 0.01);
    }
    // An undercut that leaves the tooth its tip is not touched.
    const ExternalProfile eight = externalProfile(gear(8, 2, 20));
    EXPECT_TRUE(eight.undercut);
    EXPECT_FALSE(eight.undercutPointed);
    EXPECT_DOUBLE_EQ(eight.ra, 10);
}

TEST(ToothOutline, BacklashIsCappedWhereTheToothWouldVanish) {
    // External: a module 0.05 gear cannot lose 5 mm of tooth thickness.
    const ExternalProfile thin = externalProfile(gear(30, 0.05, 20, 0, 5));
    EXPECT_LT(thin.appliedBacklash, 0.05 * kPi / 2);
    EXPECT_GT(thin.appliedBacklash, 0.05);
    EXPECT_EQ(simpleClosedLoopFault(thin.loops.at(0), 0.00005), "");
    EXPECT_EQ(countType(thin, SegType::Tip), 30);
    EXPECT_GT(thin.ra, thin.rf + 0.05 * 0.5);
    // Ordinary backlash is taken whole.
    const ExternalProfile loose = externalProfile(gear(15, 2, 20, 0, 0.4));
    EXPECT_DOUBLE_EQ(loose.appliedBacklash, 0.4);

    // Internal: backlash widens the spaces; the ring's teeth keep a land.
    InternalInput ring;
    ring.N = 120;
    ring.m = 0.05;
    ring.alpha = 20 * kDeg;
    ring.backlash = 5 / ring.m;
    ring.tol = 0.00005;
    const InternalProfile r = internalProfile(ring);
    EXPECT_LT(r.appliedBacklash, 0.05 * kPi / 2);
    EXPECT_GT(r.appliedBacklash, 0.05);
    ASSERT_EQ(r.loops.size(), 2u);
    EXPECT_EQ(simpleClosedLoopFault(r.loops[0], 0.00005), "");
    EXPECT_EQ(countType(r, SegType::Tip), 120);
    ring.backlash = 0.01 / ring.m;
    EXPECT_DOUBLE_EQ(internalProfile(ring).appliedBacklash, 0.01);
}

// Every input the panel allows gives one simple closed tooth loop per gear,
// and for a ring a tooth loop inside its rim.
TEST(ToothOutlineProperty, RandomGearsWithinThePanelLimitsGiveSimpleLoops) {
    std::mt19937 rng(22);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    const double modules[] = {0.05, 0.1, 0.5, 1, 2, 5, 20, 100};
    for (int trial = 0; trial < 400; ++trial) {
        const int N = trial % 4 == 0 ? std::uniform_int_distribution<int>(4, 12)(rng)
                                     : std::uniform_int_distribution<int>(4, 400)(rng);
        const double m = modules[trial % 8] * uniform(0.8, 1.25);
        const double alphaN = uniform(10, 35), beta = trial % 3 == 0 ? uniform(0, 45) : 0;
        const double x = trial % 5 == 0 ? -1 + 0.25 * (trial / 5 % 13) : uniform(-1, 2);
        const double backlash = trial % 3 == 1 ? uniform(0, 5) : 0;
        ExternalInput in = helical(N, m, alphaN, x, beta);
        in.backlash = backlash / in.m;
        SCOPED_TRACE(describe(in));
        const ExternalProfile p = externalProfile(in);
        ASSERT_EQ(p.loops.size(), 1u);
        ASSERT_EQ(simpleClosedLoopFault(p.loops[0], 0.25 * in.tol), "");
        EXPECT_LE(p.appliedBacklash, backlash * (1 + 1e-12));

        if (N < 12) continue;
        InternalInput ring;
        ring.N = N;
        ring.m = in.m;
        ring.alpha = in.alpha;
        ring.x = in.x;
        ring.rim = 6 / in.m;
        ring.backlash = in.backlash;
        ring.tol = in.tol;
        ring.cutters = {{std::max(4, N / 3), 0}};
        SCOPED_TRACE(fmt::format("ring x {}", ring.x));
        const InternalProfile r = internalProfile(ring);
        ASSERT_EQ(r.loops.size(), 2u);
        ASSERT_EQ(simpleClosedLoopFault(r.loops[0], 0.25 * in.tol), "");
        EXPECT_LT(r.rf, r.rOut);
    }
}
