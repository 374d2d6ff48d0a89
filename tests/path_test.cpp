// Curve paths: evaluation, the straightness test, the curve fit, flattening,
// sampling and path text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "geometry/path.h"

using namespace tw::geometry;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first and last points are the ends of the curve and the two in the middle are its handles.
Segment seg(Point a, Point b, Point c, Point d) {
    return {a, b, c, d};
}

// Distance from p to the polygon (closed) made of pts.
double distanceToPolygon(Point p, const Polyline& pts) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < pts.size(); ++i) {
        // The index wraps, so the edge from the last vertex back to the first is measured too.
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        const Point d = b - a;
        const double l2 = dot(d, d);
        // Clamping holds the foot of the perpendicular on the edge. A zero-length edge, from a
        // repeated vertex, takes t = 0 and so measures to that vertex instead of dividing by zero.
        const double t = l2 > 0 ? std::clamp(dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
        best = std::min(best, length(p - (a + t * d)));
    }
    return best;
}

// Distance from p to the curve f over [t0, t1]: the nearest of 2000 samples,
// then a golden-section search between its neighbours.
double distanceToCurve(Point p, const std::function<Point(double)>& f, double t0, double t1) {
    constexpr int n = 2000;
    const auto at = [&](double j) { return t0 + (t1 - t0) * j / n; };
    int best = 0;
    double bestD = length(f(t0) - p);
    for (int j = 1; j <= n; ++j) {
        const double d = length(f(at(j)) - p);
        if (d < bestD) bestD = d, best = j;
    }
    // The bracket runs one sample to each side of the best one and is cut off at the ends of the
    // range. With t1 < t0, as for the backwards spiral, lo is above hi and the search below works
    // just the same.
    double lo = at(std::max(0, best - 1)), hi = at(std::min(n, best + 1));
    // Each round keeps about 0.618 of the bracket, so 60 rounds shrink it by a factor of some
    // 3e-13.
    for (int i = 0; i < 60; ++i) {
        const double a = lo + 0.382 * (hi - lo), b = lo + 0.618 * (hi - lo);
        if (length(f(a) - p) < length(f(b) - p))
            hi = b;
        else
            lo = a;
    }
    // Taking the smaller of the two means the search can improve on the best sample but never
    // worsen it, even if the distance has more than one dip inside the bracket.
    return std::min(bestD, length(f((lo + hi) / 2) - p));
}

}  // namespace

TEST(PathText, CircleAndPolygon) {
    // The handle length 0.5523 is 4/3 · (√2 − 1), the usual cubic for a quarter circle, rounded to
    // four places.
    EXPECT_EQ(pathText({circleSegments(1)}),
              "M1 0C1 0.5523 0.5523 1 0 1C-0.5523 1 -1 0.5523 -1 0C-1 -0.5523 -0.5523 -1 0 "
              "-1C0.5523 -1 1 -0.5523 1 0Z");
    // The side back to the start is written out as a line before the Z.
    EXPECT_EQ(pathText({polygonSegments({{0, 0}, {2, 0}, {2, 1}})}), "M0 0L2 0L2 1L0 0Z");
    // Several loops follow each other; an empty loop writes nothing.
    EXPECT_EQ(pathText({polygonSegments({{0, 0}, {1, 0}, {0, 1}}),
                        {},
                        polygonSegments({{5, 5}, {6, 5}, {5, 6}})}),
              "M0 0L1 0L0 1L0 0ZM5 5L6 5L5 6L5 5Z");
    // A zero-sweep arc is a line to its own start point.
    EXPECT_EQ(pathText({arcSegments(2, kPi / 2, kPi / 2)}), "M0 2L0 2Z");
}

TEST(PathText, NumberForm) {
    struct Case {
        double v;
        const char* text;
    };
    // Four decimals are the default, and trailing zeros and a bare point are dropped. A value that
    // rounds to zero loses its minus sign, so -4.9e-5 gives "0", while -5.1e-5 is past the half
    // and keeps its last digit. For the halves, 0.03125 is 312.5 ten-thousandths and becomes 313,
    // and -312.5 becomes -312.
    const Case cases[] = {
        {2.50000, "2.5"},
        {17.00001, "17"},
        {-0.55228, "-0.5523"},
        {0, "0"},
        {4.9e-5, "0"},
        {-4.9e-5, "0"},
        {5.1e-5, "0.0001"},
        {-5.1e-5, "-0.0001"},
        {1e6, "1000000"},
        {-123.45678, "-123.4568"},
        {0.1, "0.1"},
        {9.99996, "10"},
        // Exact halves go up towards +inf.
        {0.03125, "0.0313"},
        {-0.03125, "-0.0312"},
        {1.28125, "1.2813"},
        {kNaN, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(coordText(c.v), c.text) << c.v;
    EXPECT_EQ(coordText(2.0000151, 5), "2.00002");
    EXPECT_EQ(coordText(2.000015, 5), "2.00001");  // the double lies just below the half
    // The half goes up to zero, which must print without a sign.
    EXPECT_EQ(coordText(-0.5, 0), "0");
    EXPECT_EQ(coordText(0.5, 0), "1");
}

TEST(PathText, Polylines) {
    // Polylines stay open, so no Z follows, and the empty one in the middle leaves no stray M.
    EXPECT_EQ(polylineText({{{0, 0}, {1, 1}}, {}, {{2, 2}, {3, 3}, {4, 2.5}}}),
              "M0 0L1 1M2 2L3 3L4 2.5");
    EXPECT_EQ(polylineText({}), "");
}

TEST(Straightness, Cases) {
    struct Case {
        const char* what;
        Segment s;
        bool straight;
    };
    // A segment counts as straight when both handles lie on the chord between its ends, within a
    // small allowance: on a chord of 3, an offset of 2e-7 passes and 1e-6 does not. Handles beyond
    // either end fail although all four points are in line, because the curve then runs outside
    // the chord.
    const Case cases[] = {
        {"thirds", lineSegment({0, 0}, {3, 1})[0], true},
        {"handles anywhere on the chord", seg({0, 0}, {0.1, 0}, {2.9, 0}, {3, 0}), true},
        {"all four points together", seg({1, 1}, {1, 1}, {1, 1}, {1, 1}), true},
        {"no chord but a handle", seg({1, 1}, {1, 1.1}, {1, 1}, {1, 1}), false},
        {"within the allowance", seg({0, 0}, {1, 2e-7}, {2, -2e-7}, {3, 0}), true},
        {"just off the chord", seg({0, 0}, {1, 1e-6}, {2, 0}, {3, 0}), false},
        {"doubles back past the start", seg({0, 0}, {-1, 0}, {2, 0}, {3, 0}), false},
        {"overshoots the end", seg({0, 0}, {1, 0}, {4, 0}, {3, 0}), false},
        {"quarter arc", circleSegments(1)[0], false},
        {"not a number", seg({0, 0}, {kNaN, 0}, {2, 0}, {3, 0}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isStraight(c.s), c.straight) << c.what;
    // Written as a line, this segment would lose its excursion: at t = 0.1 it is at x = -0.186,
    // left of its start.
    EXPECT_EQ(pathText({{seg({0, 0}, {-1, 0}, {2, 0}, {3, 0})}}), "M0 0C-1 0 2 0 3 0Z");
}

TEST(Bezier, DerivativesMatchDifferences) {
    const Segment s = seg({0, 0}, {1, 2}, {3, -1}, {4, 1});
    const double h = 1e-6;
    // At t = 0 and t = 1 the differences evaluate the curve just outside [0, 1]. The functions
    // must extend the polynomial there; clamping t would halve the difference and fail the test.
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        const Point d = (1 / (2 * h)) * (bezierPoint(s, t + h) - bezierPoint(s, t - h));
        const Point dd = (1 / (2 * h)) * (bezierDerivative(s, t + h) - bezierDerivative(s, t - h));
        EXPECT_NEAR(bezierDerivative(s, t).x, d.x, 1e-6);
        EXPECT_NEAR(bezierDerivative(s, t).y, d.y, 1e-6);
        EXPECT_NEAR(bezierSecondDerivative(s, t).x, dd.x, 1e-6);
        EXPECT_NEAR(bezierSecondDerivative(s, t).y, dd.y, 1e-6);
    }
    // The ends must be exact, not merely close, since the fit tests compare joined pieces with ==.
    EXPECT_EQ(bezierPoint(s, 0), s.p0);
    EXPECT_EQ(bezierPoint(s, 1), s.p3);
}

TEST(FitCurve, StraightLineIsOneSegmentWithThirds) {
    // Over t from 0 to 2 the line runs from (1, 2) to (7, -6), a length of 10, so each handle
    // should be 10/3 long.
    const auto fit = fitCurve([](double t) { return Point{1 + 3 * t, 2 - 4 * t}; }, 0, 2, 1e-6);
    ASSERT_EQ(fit.segments.size(), 1u);
    const Segment s = fit.segments[0];
    EXPECT_EQ(s.p0, (Point{1, 2}));
    EXPECT_EQ(s.p3, (Point{7, -6}));
    EXPECT_NEAR(length(s.p1 - s.p0), 10.0 / 3, 1e-9);
    EXPECT_NEAR(length(s.p3 - s.p2), 10.0 / 3, 1e-9);
    EXPECT_LT(fit.maxErr, 1e-10);
    EXPECT_TRUE(isStraight(s));
}

TEST(FitCurve, CurvesStayWithinTolerance) {
    struct Case {
        const char* what;
        std::function<Point(double)> f;
        double t0, t1, tol;
    };
    // The cases cover more than smooth curves: the spiral runs from a larger parameter to a
    // smaller one, and the cusp has zero velocity at t = 0, where the tangent direction is
    // undefined.
    const Case cases[] = {
        {"half circle",
         [](double t) {
             return Point{5 * std::cos(t), 5 * std::sin(t)};
         },
         0, kPi, 1e-4},
        {"sine",
         [](double t) {
             return Point{t, std::sin(t)};
         },
         0, 4 * kPi, 1e-3},
        {"backwards spiral",
         [](double t) {
             return Point{t * std::cos(t), t * std::sin(t)};
         },
         6, 1, 2e-3},
        {"cusp",
         [](double t) {
             return Point{t * t, t * t * t};
         },
         -1, 1.5, 1e-3},
    };
    for (const auto& c : cases) {
        const auto fit = fitCurve(c.f, c.t0, c.t1, c.tol);
        ASSERT_FALSE(fit.segments.empty()) << c.what;
        EXPECT_LE(fit.maxErr, c.tol) << c.what;
        EXPECT_EQ(fit.segments.front().p0, c.f(c.t0)) << c.what;
        EXPECT_EQ(fit.segments.back().p3, c.f(c.t1)) << c.what;
        // Pieces meet exactly, and every point of every piece is near the curve.
        double worst = 0;
        for (size_t i = 0; i < fit.segments.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(fit.segments[i].p0, fit.segments[i - 1].p3) << c.what;
            }
            // Both ends of the piece are among the 41 points measured.
            for (int k = 0; k <= 40; ++k)
                worst = std::max(worst, distanceToCurve(bezierPoint(fit.segments[i], k / 40.0), c.f,
                                                        c.t0, c.t1));
        }
        // The fit's own maxErr has to meet the tolerance exactly; this separate measurement is
        // given one percent more.
        EXPECT_LE(worst, 1.01 * c.tol) << c.what;
    }
}

TEST(FitCurve, DepthLimitStopsAtACorner) {
    // The corner at 0 never falls on a split point of [-1, 2].
    const auto f = [](double t) { return Point{t, std::fabs(t)}; };
    const auto fit = fitCurve(f, -1, 2, 1e-9);
    EXPECT_GT(fit.segments.size(), 8u);
    // Eight levels of splitting in two give at most 2^8 = 256 pieces.
    EXPECT_LE(fit.segments.size(), 256u);
    EXPECT_GT(fit.maxErr, 1e-9);  // only the depth limit ended the splitting
    // With a depth of 3, each split leaves one straight piece that is finished and one that still
    // holds the corner, so three splits end with 3 + 1 = 4 pieces.
    EXPECT_EQ(fitCurve(f, -1, 2, 1e-9, 24, 3).segments.size(), 4u);
}

TEST(FitCurve, HostileArguments) {
    const auto f = [](double t) { return Point{t, t * t}; };
    // A range with an end that is not finite gives an empty fit.
    EXPECT_TRUE(fitCurve(f, 0, kNaN, 1e-3).segments.empty());
    EXPECT_TRUE(fitCurve(f, -INFINITY, 1, 1e-3).segments.empty());
    // No error compares as within a NaN tolerance, so the depth limit has to end the splitting.
    EXPECT_LE(fitCurve(f, 0, 1, kNaN).segments.size(), 256u);
    // A depth of 1000 and a sample count of 0 must still end, with no more than 2^16 pieces.
    EXPECT_LE(fitCurve(f, 0, 1, 1e-3, 0, 1000).segments.size(), 1u << 16);
    // An empty range still gives one segment, shrunk to a point.
    const auto point = fitCurve(f, 1, 1, 1e-3);
    ASSERT_EQ(point.segments.size(), 1u);
    EXPECT_EQ(point.segments[0].p0, point.segments[0].p3);
}

TEST(FitTolerance, Table) {
    EXPECT_DOUBLE_EQ(fitTolerance(0.002, 2), 0.002);
    // The tolerance is capped at 0.02 of the module: 0.02 · 0.05 = 0.001, below the 0.002 asked
    // for.
    EXPECT_DOUBLE_EQ(fitTolerance(0.002, 0.05), 0.001);
    // Zero or NaN falls back to 0.002.
    EXPECT_DOUBLE_EQ(fitTolerance(0, 2), 0.002);
    EXPECT_DOUBLE_EQ(fitTolerance(kNaN, 2), 0.002);
    EXPECT_DOUBLE_EQ(fitTolerance(0.01, 1), 0.01);
    EXPECT_DOUBLE_EQ(fitTolerance(0.05, kNaN), 0.02);  // no module counts as 1
    // The floor of 0.0001 wins over the module's cap: a module of 1e-6 would otherwise ask for
    // 2e-8.
    for (double c : {1e-9, -1.0, 0.002})
        for (double m : {1e-6, 0.0, -3.0, 0.05, 100.0}) EXPECT_GE(fitTolerance(c, m), 0.0001);
}

TEST(Flatten, StraightLoopGivesItsCorners) {
    const Polyline pts = flattenLoop(polygonSegments({{0, 0}, {4, 0}, {4, 3}, {0, 3}}), 1e-6);
    // Each segment adds its end point, so the starting corner comes last.
    EXPECT_EQ(pts, (Polyline{{4, 0}, {4, 3}, {0, 3}, {0, 0}}));
    // A repeated corner is kept once.
    const Polyline dup = flattenLoop(polygonSegments({{0, 0}, {4, 0}, {4, 0}, {0, 3}}), 1e-6);
    EXPECT_EQ(dup.size(), 3u);
}

TEST(Flatten, CurvesStayWithinTolerance) {
    Loop loop = circleSegments(10, {1, 2});
    const auto wave = fitCurve([](double t) { return Point{t, std::sin(t)}; }, 0, 6, 1e-4);
    Loop wavy = wave.segments;
    // The straight closing side makes the wave a loop, as the distance to a closed polygon
    // requires.
    wavy.push_back(lineSegment(wavy.back().p3, wavy.front().p0)[0]);
    for (const Loop& l : {loop, wavy}) {
        for (double tol : {0.1, 1e-3, 1e-5}) {
            const Polyline pts = flattenLoop(l, tol);
            ASSERT_GE(pts.size(), 3u);
            double worst = 0;
            for (const auto& s : l)
                for (int k = 0; k <= 50; ++k)
                    worst = std::max(worst, distanceToPolygon(bezierPoint(s, k / 50.0), pts));
            EXPECT_LE(worst, tol);
            for (const Point p : pts)  // every vertex is a curve point
                EXPECT_FALSE(std::isnan(p.x));
        }
    }
    // A coarser tolerance gives fewer points.
    EXPECT_LT(flattenLoop(loop, 0.1).size(), flattenLoop(loop, 1e-3).size());
}

TEST(Flatten, TinyOrBadToleranceIsBounded) {
    const Loop loop = circleSegments(1);
    for (double tol : {0.0, -1.0, kNaN}) {
        const Polyline pts = flattenLoop(loop, tol);
        EXPECT_GT(pts.size(), 4u);
        // The bound is 8192 points for each of the circle's four segments.
        EXPECT_LE(pts.size(), 4u * 8192u);
    }
}

TEST(SampleSegments, CountsAndSpacing) {
    // A line gives just its start; the end is left to the next segment.
    const auto tri = polygonSegments({{0, 0}, {3, 0}, {0, 4}});
    EXPECT_EQ(sampleSegments(tri), (Polyline{{0, 0}, {3, 0}, {0, 4}}));

    const auto arc = arcSegments(10, 0, kPi / 2);
    const Segment& s = arc[0];
    // Slack is how much longer the control polygon is than the chord. It is zero for a line with
    // its handles on the chord, and about 3.235 for this quarter arc.
    const double slack =
        length(s.p1 - s.p0) + length(s.p2 - s.p1) + length(s.p3 - s.p2) - length(s.p3 - s.p0);
    for (double step : {0.5, 0.002, 1e-3}) {
        const Polyline pts = sampleSegments(arc, step);
        // The count grows with the square root of slack / step: a step of 0.5 gives √6.47 = 2.54,
        // so 3 points, and a step of 0.002 gives 41.
        EXPECT_EQ(pts.size(), size_t(std::ceil(std::sqrt(slack / step))));
        for (size_t j = 0; j < pts.size(); ++j)
            EXPECT_EQ(pts[j], bezierPoint(s, double(j) / pts.size()));
    }
    // The count stops at 200 for a step that is tiny, zero or NaN.
    EXPECT_EQ(sampleSegments(arc, 1e-12).size(), 200u);
    EXPECT_EQ(sampleSegments(arc, 0).size(), 200u);
    EXPECT_EQ(sampleSegments(arc, kNaN).size(), 200u);
}
