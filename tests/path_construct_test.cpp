// Building curve paths: arcs, lines, polygons and their transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/path.h"

using namespace tw::geometry;

TEST(Arcs, QuarterArcsEndExactlyOnTheAxes) {
    // 3·cos(π/2) in doubles is about 2e-16 and not 0, so the joints are compared with EXPECT_EQ:
    // they must be the axis points themselves.
    const auto c = circleSegments(3);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].p0, (Point{3, 0}));
    EXPECT_EQ(c[0].p3, (Point{0, 3}));
    EXPECT_EQ(c[1].p3, (Point{-3, 0}));
    EXPECT_EQ(c[2].p3, (Point{0, -3}));
    EXPECT_EQ(c[3].p3, (Point{3, 0}));
}

TEST(Arcs, ClockwiseSweepAndZeroSweep) {
    // A sweep of -3π/4 is one and a half quarter turns, so it is rounded up to two pieces.
    const auto cw = arcSegments(2, 0, -3 * kPi / 4);
    ASSERT_EQ(cw.size(), 2u);
    // A clockwise arc starts heading down (negative handle).
    EXPECT_LT(cw[0].p1.y, 0);
    EXPECT_NEAR(length(cw.back().p3), 2, 1e-12);
    // Equal start and end angles still give one segment with its handle on the start point, so
    // callers get a point on the circle and not an empty path.
    const auto zero = arcSegments(2, 1, 1);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].p0, zero[0].p3);
    EXPECT_EQ(zero[0].p1, zero[0].p0);
}

TEST(Transforms, ReverseRunsBackOverTheSameCurve) {
    const auto arc = arcSegments(1, 0, kPi);
    const auto rev = reversePath(arc);
    ASSERT_EQ(rev.size(), arc.size());
    // Reversal flips both the order of the segments and the points inside each, so the old last
    // end becomes the new first start.
    EXPECT_EQ(rev.front().p0, arc.back().p3);
    EXPECT_EQ(rev.back().p3, arc.front().p0);
    const auto m = mirrorY(arc);
    EXPECT_EQ(m[0].p3.y, -arc[0].p3.y);
}

TEST(Construct, LinesAndPolygons) {
    const auto l = lineSegment({0, 0}, {3, 6});
    ASSERT_EQ(l.size(), 1u);
    // The handles sit at the thirds of the chord: (3, 6) / 3 = (1, 2) and twice that.
    EXPECT_EQ(l[0], (Segment{{0, 0}, {1, 2}, {2, 4}, {3, 6}}));
    const auto sq = regularPolygon(4, 2, kPi / 4);
    ASSERT_EQ(sq.size(), 4u);
    for (size_t i = 0; i < sq.size(); ++i) {
        EXPECT_NEAR(length(sq[i].p0), 2, 1e-12);
        // The modulo compares the last side's end with the first corner, so the loop must close
        // exactly.
        EXPECT_EQ(sq[i].p3, sq[(i + 1) % sq.size()].p0);
    }
    EXPECT_TRUE(regularPolygon(0, 2, 0).empty());
    EXPECT_TRUE(polygonSegments({}).empty());
}

TEST(Arcs, EveryPieceIsAtMostAQuarterTurnAndOnTheCircle) {
    for (double sweep : {0.1, kPi / 2, kPi / 2 + 1e-9, 3.0, -5.0, 2 * kPi, 7.0}) {
        const auto arc = arcSegments(4, 0.3, 0.3 + sweep, {1, -1});
        // Adding 0.3 and taking it away rounds the sweep. Near π/2 that last bit decides between
        // one piece and two, so the expected count uses the rounded value.
        const double actual = (0.3 + sweep) - 0.3;
        EXPECT_EQ(arc.size(), size_t(std::ceil(std::fabs(actual) / (kPi / 2))));
        for (size_t i = 0; i < arc.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(arc[i].p0, arc[i - 1].p3);
            }
            // A cubic quarter arc strays at most 0.03% of its radius from the circle.
            for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
                EXPECT_NEAR(length(bezierPoint(arc[i], t) - Point{1, -1}), 4, 4 * 3e-4);
        }
    }
}

TEST(Arcs, AbsurdSweepsAreBounded) {
    EXPECT_TRUE(arcSegments(1, 0, NAN).empty());
    EXPECT_TRUE(arcSegments(1, -INFINITY, 0).empty());
    // Without the cap, a sweep of 1e12 would ask for about 6e11 quarter pieces.
    EXPECT_EQ(arcSegments(1, 0, 1e12).size(), size_t(kMaxArcPieces));
}

TEST(Transforms, ReplicateToothTurnsCopiesInOrder) {
    const auto tooth = lineSegment({10, 0}, {10, 1});
    std::vector<Segment> out;
    std::vector<SegType> types;
    // Four teeth put the copies 90° apart: (10, 0) goes to (0, 10), then (-10, 0), and the fourth
    // copy's end (10, 1) lands on (1, -10).
    replicateTooth(tooth, {SegType::Flank}, 4, out, types);
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(types, std::vector<SegType>(4, SegType::Flank));
    EXPECT_EQ(out[1].p0, (Point{0, 10}));
    EXPECT_EQ(out[2].p0, (Point{-10, 0}));
    EXPECT_EQ(out[3].p3, (Point{1, -10}));
    const auto t = translatePath(tooth, 1, 2);
    EXPECT_EQ(t[0].p3, (Point{11, 3}));
    EXPECT_EQ(rotatePoint({1, 0}, kPi), (Point{-1, 0}));
}
