#include <gtest/gtest.h>

#include "geometry/path.h"

using namespace tw::geometry;

TEST(Arcs, QuarterArcsEndExactlyOnTheAxes) {
    const auto c = circleSegments(3);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].p0, (Point{3, 0}));
    EXPECT_EQ(c[0].p3, (Point{0, 3}));
    EXPECT_EQ(c[1].p3, (Point{-3, 0}));
    EXPECT_EQ(c[2].p3, (Point{0, -3}));
    EXPECT_EQ(c[3].p3, (Point{3, 0}));
}

TEST(Arcs, ClockwiseSweepAndZeroSweep) {
    const auto cw = arcSegments(2, 0, -3 * kPi / 4);
    ASSERT_EQ(cw.size(), 2u);
    // A clockwise arc starts heading down (negative handle).
    EXPECT_LT(cw[0].p1.y, 0);
    EXPECT_NEAR(length(cw.back().p3), 2, 1e-12);
    const auto zero = arcSegments(2, 1, 1);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].p0, zero[0].p3);
    EXPECT_EQ(zero[0].p1, zero[0].p0);
}

TEST(Transforms, ReverseRunsBackOverTheSameCurve) {
    const auto arc = arcSegments(1, 0, kPi);
    const auto rev = reversePath(arc);
    ASSERT_EQ(rev.size(), arc.size());
    EXPECT_EQ(rev.front().p0, arc.back().p3);
    EXPECT_EQ(rev.back().p3, arc.front().p0);
    const auto m = mirrorY(arc);
    EXPECT_EQ(m[0].p3.y, -arc[0].p3.y);
}
