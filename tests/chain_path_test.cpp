// The chain path and the link-count search: the reference chain set, the path
// walked link by link (closed, continuous, unit tangents, one pitch per link on
// the wheels and on the runs), the offset loops, and the count search over a
// table of targets including those below the smallest distance and far beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geometry/chain_path.h"
#include "geometry/sprocket.h"
#include "geometry/wheel_sets.h"
#include "loop_checks.h"

using namespace tw::geometry;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double pitchRadius(int N, double p) {
    return p / (2 * std::sin(kPi / N));
}

ChainPath sprocketPath(int NA, int NB, double p, double d) {
    return chainPath(pitchRadius(NA, p), pitchRadius(NB, p), NA, NB, p, d);
}

// A spread of paths: the default chain set, wheel B the larger, equal wheels,
// very unequal wheels close together, and a flat belt counted in 2 mm units.
std::vector<std::pair<std::string, ChainPath>> pathTable() {
    return {{"default", sprocketPath(18, 12, 6.35, 72.7722)},
            {"B larger", sprocketPath(11, 40, 12.7, 300)},
            {"equal", sprocketPath(20, 20, 9.525, 150)},
            {"unequal close", sprocketPath(6, 200, 6.35, 220)},
            {"flat belt", chainPath(16, 26, kPi * 16, kPi * 26, 2, 90)}};
}

double polylineLength(const Polyline& pts) {
    double s = 0;
    for (size_t i = 0; i < pts.size(); ++i) s += length(pts[(i + 1) % pts.size()] - pts[i]);
    return s;
}

}  // namespace

TEST(ChainPath, DefaultChainSet) {
    const ChainSetGeometry g = chainSetGeometry("04C", 18, 12, 70);
    EXPECT_EQ(g.row.key, "04C");
    EXPECT_NEAR(g.wheels[0].R, 18.2841, 5e-5);
    EXPECT_NEAR(g.wheels[1].R, 12.2673, 5e-5);
    // About 37.1 links at 70 mm: 37 is odd, so 38.
    EXPECT_NEAR(sprocketPath(18, 12, 6.35, 70).total, 37.1300, 5e-5);
    EXPECT_EQ(g.count, 38);
    EXPECT_NEAR(g.d, 72.7722, 5e-5);
    EXPECT_NEAR(g.path.total, 38, 1e-9);
    EXPECT_EQ(g.path.d, g.d);
    EXPECT_NEAR(g.bodyWidth, 0.93 * 3.1, 1e-12);
    EXPECT_NEAR(g.moduleEquivalent, 6.35 / kPi, 1e-12);

    // The path's own numbers at that distance.
    const ChainPath& c = g.path;
    EXPECT_NEAR(c.beta, std::asin((c.RA - c.RB) / c.d), 1e-15);
    EXPECT_NEAR(c.phiT, kPi / 2 - c.beta, 1e-15);
    EXPECT_NEAR(c.WA, (kPi + 2 * c.beta) * 18 / (2 * kPi), 1e-12);
    EXPECT_NEAR(c.WB, (kPi - 2 * c.beta) * 12 / (2 * kPi), 1e-12);
    EXPECT_NEAR(c.L, c.d * std::cos(c.beta) / 6.35, 1e-12);
    EXPECT_NEAR(c.total, c.WA + c.WB + 2 * c.L, 1e-12);

    // An unknown chain key builds the 08A set, and says so.
    EXPECT_EQ(chainSetGeometry("nonsense", 18, 12, 70).row.key, "08A");
}

TEST(ChainPath, ClosedAndContinuous) {
    for (const auto& [what, c] : pathTable()) {
        ASSERT_GT(c.total, 0) << what;
        // w = 0 is wheel A's lower tangent point, and w = total is the same point.
        const PathPoint start = c.pos(0);
        EXPECT_NEAR(start.point.x, c.RA * std::cos(c.phiT), 1e-12) << what;
        EXPECT_NEAR(start.point.y, -c.RA * std::sin(c.phiT), 1e-12) << what;
        for (double w : {0.0, 0.37, c.WA, c.total / 2, c.total - 1e-7}) {
            for (double k : {-2.0, 1.0, 5.0}) {
                const PathPoint a = c.pos(w), b = c.pos(w + k * c.total);
                EXPECT_LT(length(a.point - b.point), 1e-9 * c.total * c.p) << what << " w " << w;
                EXPECT_LT(length(a.tangent - b.tangent), 1e-9) << what << " w " << w;
            }
        }
        EXPECT_LT(length(c.pos(c.total).point - start.point), 1e-12) << what;

        // Walking the path in small steps: no jumps, unit tangents, and the
        // tangent points along the way the chain moves (clockwise).
        const int steps = 20000;
        const double h = c.total / steps;
        const double longestStep = h * std::max({c.p, c.RA * c.uA, c.RB * c.uB});
        PathPoint prev = start;
        for (int i = 1; i <= steps; ++i) {
            const PathPoint q = c.pos(i * h);
            ASSERT_NEAR(length(q.tangent), 1, 1e-12) << what;
            const Point step = q.point - prev.point;
            ASSERT_LE(length(step), longestStep * (1 + 1e-9) + 1e-12) << what << " step " << i;
            ASSERT_GT(dot(step, prev.tangent), 0.99 * length(step)) << what << " step " << i;
            prev = q;
        }
    }
}

TEST(ChainPath, OnePitchPerLink) {
    for (const auto& [what, c] : pathTable()) {
        if (what == "flat belt") continue;
        // On a wheel, whole steps of the parameter are one pitch apart along the chord.
        for (double w = 0; w + 1 <= c.WA; w += 1)
            EXPECT_NEAR(length(c.pos(w + 1).point - c.pos(w).point), c.p, 1e-9)
                << what << " A " << w;
        for (double w = c.WA + c.L; w + 1 <= c.WA + c.L + c.WB; w += 1)
            EXPECT_NEAR(length(c.pos(w + 1).point - c.pos(w).point), c.p, 1e-9)
                << what << " B " << w;
        // And both wheels' points lie on their pitch circles.
        EXPECT_NEAR(length(c.pos(c.WA / 2).point), c.RA, 1e-9) << what;
        EXPECT_NEAR(length(c.pos(c.WA + c.L + c.WB / 2).point - Point{c.d, 0}), c.RB, 1e-9) << what;
    }
    for (const auto& [what, c] : pathTable()) {
        // On the straight runs a link advances the point by one pitch along the tangent.
        for (const double run : {c.WA, c.WA + c.L + c.WB})
            for (double x = 0; x + 1 <= c.L; x += 1) {
                const PathPoint a = c.pos(run + x), b = c.pos(run + x + 1);
                EXPECT_NEAR(length(b.point - a.point), c.p, 1e-9) << what;
                EXPECT_LT(length((1 / c.p) * (b.point - a.point) - a.tangent), 1e-9) << what;
            }
        // The runs are tangent to both pitch circles.
        for (const double run : {c.WA + c.L / 2, c.WA + c.L + c.WB + c.L / 2}) {
            const PathPoint m = c.pos(run);
            EXPECT_NEAR(std::fabs(cross(m.tangent, m.point)), c.RA, 1e-9) << what;
            EXPECT_NEAR(std::fabs(cross(m.tangent, m.point - Point{c.d, 0})), c.RB, 1e-9) << what;
        }
    }
}

TEST(ChainPath, OffsetLoops) {
    for (const auto& [what, c] : pathTable())
        for (double o : {0.0, 1.5, -2.0}) {
            const Loop loop = c.offsetLoop(o);
            EXPECT_EQ(tw::test::simpleClosedLoopFault(loop, 1e-5), "") << what << " o " << o;
            const Polyline pts = flattenLoop(loop, 1e-5);
            // Every point of the path lies at distance |o| from the offset loop (as
            // closely as cubic arcs follow their circles: 2.7e-4 of the radius).
            const double arcError = 3e-4 * std::max(c.RA, c.RB);
            for (double w = 0; w < c.total; w += c.total / 97) {
                const Point q = c.pos(w).point;
                double best = 1e300;
                for (size_t i = 0; i < pts.size(); ++i) {
                    const Point a = pts[i], d = pts[(i + 1) % pts.size()] - a;
                    const double t = std::clamp(dot(q - a, d) / dot(d, d), 0.0, 1.0);
                    best = std::min(best, length(q - (a + t * d)));
                }
                EXPECT_NEAR(best, std::fabs(o), arcError) << what << " o " << o << " w " << w;
            }
            // Length of the loop: the wrapped arcs and the two runs.
            const double expected =
                (c.RA + o) * (kPi + 2 * c.beta) + (c.RB + o) * (kPi - 2 * c.beta) + 2 * c.span;
            EXPECT_NEAR(polylineLength(pts), expected, 1e-4 * expected) << what << " o " << o;
        }
}

TEST(ChainLength, CountsAndDistances) {
    const double RA = pitchRadius(18, 6.35), RB = pitchRadius(12, 6.35), p = 6.35;
    const double s = RA + RB + 0.5 * p;
    const auto total = [&](double d) { return chainPath(RA, RB, 18, 12, p, d).total; };
    for (bool even : {true, false})
        for (double target :
             {-5.0, 0.0, kNaN, s - 1, s, s + 0.1, 50.0, 70.0, 70.9, 123.4, 1000.0, 99999.0}) {
            const std::string what = "target " + std::to_string(target) + (even ? " even" : " any");
            const ChainLength r = chainLength(RA, RB, 18, 12, p, target, even);
            const double i = std::isnan(target) ? s : std::max(target, s);
            EXPECT_GE(r.d, s) << what;
            EXPECT_NEAR(total(r.d), r.count, 1e-9) << what;
            if (even) {
                EXPECT_EQ(r.count % 2, 0) << what;
            }
            // The nearest whole (or even) count to the path at the target, or the
            // smallest that fits when the target is below the smallest distance.
            const double want = total(i);
            EXPECT_LE(std::fabs(r.count - want), even ? 1.0 : 0.5) << what;
            EXPECT_GE(r.count, total(s) - 1e-9) << what;
        }
    // Below the smallest distance counts as that distance; beyond 100 m as 100 m.
    EXPECT_EQ(chainLength(RA, RB, 18, 12, p, 1, true).d, chainLength(RA, RB, 18, 12, p, s, true).d);
    EXPECT_EQ(chainLength(RA, RB, 18, 12, p, 1e12, false).d,
              chainLength(RA, RB, 18, 12, p, 100000, false).d);
    // Odd counts are kept when not asked for even ones: 37 links at about 70 mm.
    const ChainLength odd = chainLength(RA, RB, 18, 12, p, 70, false);
    EXPECT_EQ(odd.count, 37);
    EXPECT_LT(odd.d, 70);
}

TEST(ChainLength, LargeWheelsFarApart) {
    // Two equal 200-tooth 16A wheels 2 m apart: 100 links on each wheel and
    // 2000/25.4 = 78.74 on each run, 357.48 in all; 357 is odd, so 358, which
    // puts the wheels 79 pitches apart.
    const double R = pitchRadius(200, 25.4);
    const ChainLength r = chainLength(R, R, 200, 200, 25.4, 2000, true);
    EXPECT_EQ(r.count, 358);
    EXPECT_NEAR(r.d, 79 * 25.4, 1e-9);
}

TEST(ChainLength, InputsThatMakeNoChain) {
    const double R = pitchRadius(18, 6.35);
    const struct {
        double RA, RB, NA, NB, p;
    } bad[] = {{0, R, 18, 12, 6.35},    {R, -1, 18, 12, 6.35}, {R, R, 0, 12, 6.35},
               {R, R, 18, kNaN, 6.35},  {R, R, 18, 12, 0},     {kNaN, R, 18, 12, 6.35},
               {R, R, 18, 12, INFINITY}};
    for (const auto& b : bad) {
        const ChainLength r = chainLength(b.RA, b.RB, b.NA, b.NB, b.p, 70, true);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(std::isfinite(r.d));
        const ChainPath c = chainPath(b.RA, b.RB, b.NA, b.NB, b.p, 70);
        EXPECT_EQ(c.total, 0);
        const PathPoint q = c.pos(3);
        EXPECT_TRUE(std::isfinite(q.point.x) && std::isfinite(q.tangent.x));
        EXPECT_TRUE(c.offsetLoop(1).empty());
    }
    // Wheels or pitches far beyond any panel would ask for more links than we count.
    EXPECT_EQ(chainLength(1e12, 1e12, 18, 12, 6.35, 70, true).count, 0);
    EXPECT_EQ(chainLength(R, R, 18, 12, 1e-9, 70, true).count, 0);
    EXPECT_EQ(chainLength(R, R, 1e300, 1e300, 6.35, 70, false).count, 0);
    // A path asked for at a distance shorter than the wheels' difference stands its runs upright.
    const ChainPath upright = chainPath(50, 10, 30, 6, 10, 20);
    EXPECT_NEAR(upright.beta, kPi / 2, 1e-15);
    EXPECT_NEAR(upright.span, 0, 1e-12);
    for (const PathPoint q :
         {upright.pos(0), upright.pos(7.5), upright.pos(kNaN), upright.pos(INFINITY)})
        EXPECT_TRUE(std::isfinite(q.point.x) && std::isfinite(q.point.y));
}
