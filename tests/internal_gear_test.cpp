// Ring gears: the reference rings, the fitted flanks against the exact
// involute, the shape of the whole outline, and the cut space bottom checked
// against its cutters by an independent sweep: every cutter pinion, turned
// through the ring as a gear shaper would turn it, must stay out of the ring's
// material, and the cut curve must be touched by some cutter position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/internal_gear.h"

using namespace tw::geometry;

namespace {

constexpr double kDeg = kPi / 180;

double invol(double a) {
    return std::tan(a) - a;
}

InternalInput ring(int N, double alphaDeg, double x, std::vector<RingCutter> cutters = {},
                   double m = 2, double backlash = 0) {
    return {N, m, alphaDeg * kDeg, x, 6 / m, backlash, fitTolerance(0.002, m), std::move(cutters)};
}

std::string name(const InternalInput& in) {
    std::string s = "N" + std::to_string(in.N) + " " + std::to_string(in.alpha / kDeg) + "° x" +
                    std::to_string(in.x);
    for (const auto& c : in.cutters) s += " c" + std::to_string(c.N) + "/" + std::to_string(c.x);
    return s;
}

double polar(Point p) {
    return std::atan2(p.y, p.x);
}

// The first pitch of the outline, turned back so its space is centred on angle 0.
std::vector<Segment> firstSpace(const InternalProfile& p) {
    const std::vector<Segment> pitch(p.outline.begin(),
                                     p.outline.begin() + p.stats.segmentsPerTooth);
    return rotatePath(pitch, -2 * kPi / p.N);
}

std::vector<SegType> firstTypes(const InternalProfile& p) {
    return {p.types.begin(), p.types.begin() + p.stats.segmentsPerTooth};
}

// The space half angle at radius rho, from the ring's definition.
double exactSigma(const InternalInput& in, double rho) {
    const double r = in.m * in.N / 2, rb = r * std::cos(in.alpha);
    const double psi = (kPi / 2 + 2 * in.x * std::tan(in.alpha)) / in.N + in.backlash / (in.N);
    return psi + invol(in.alpha) - invol(std::acos(std::min(1.0, rb / rho)));
}

// Working centre distance of an internal pair, by bisection on the involute function.
double centreDistance(int Np, double xp, const InternalInput& in) {
    const double target = invol(in.alpha) + 2 * std::tan(in.alpha) * (in.x - xp) / (in.N - Np);
    double lo = 0, hi = kPi / 2 - 1e-9;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (invol(mid) < target ? lo : hi) = mid;
    }
    return in.m * (in.N - Np) / 2 * std::cos(in.alpha) / std::cos((lo + hi) / 2);
}

// A gear-shaper cutter: the pinion with its tip 0.25·m deeper and its teeth
// no thinner than 0.04·m, as a dense polyline per tooth: tooth 0 points along
// +x in the cutter's frame and runs from its root up one flank, over the tip,
// down the other flank and along the root to the next tooth.
struct Shaper {
    int N = 0;
    double a = 0;       // centre distance in the ring
    double turn = 0;    // cutter rotation per carrier angle
    double tip = 0;     // tip radius
    double spread = 0;  // farthest tooth point from the tip centre (tip, 0)
    std::vector<Point> tooth;

    Shaper(const RingCutter& c, const InternalInput& in) : N(c.N) {
        const double m = in.m, alpha = in.alpha;
        a = centreDistance(c.N, c.x, in);
        turn = -static_cast<double>(in.N - c.N) / c.N;
        const double rc = m * c.N / 2, rbc = rc * std::cos(alpha);
        const double psi = (kPi / 2 + 2 * c.x * std::tan(alpha)) / c.N;
        tip = rc + m * (1.25 + c.x);
        const double root = std::max(rbc, rc - 1.25 * m);
        const auto h = [&](double rho) {
            return std::max(0.02 * m / rho,
                            psi + invol(alpha) - invol(std::acos(std::min(1.0, rbc / rho))));
        };
        const auto add = [&](double rho, double ang) {
            tooth.push_back({rho * std::cos(ang), rho * std::sin(ang)});
        };
        const int n = 150;
        for (int i = 0; i <= n; ++i)
            add(root + (tip - root) * i / n, -h(root + (tip - root) * i / n));
        for (int i = 1; i < 40; ++i) add(tip, h(tip) * (2.0 * i / 40 - 1));
        for (int i = n; i >= 0; --i)
            add(root + (tip - root) * i / n, h(root + (tip - root) * i / n));
        for (int i = 1; i <= 20; ++i) add(root, h(root) + (2 * kPi / c.N - 2 * h(root)) * i / 20);
        for (const Point q : tooth) spread = std::max(spread, length(q - Point{tip, 0}));
    }

    // Angle of tooth k's axis and the position of the cutter centre at carrier angle P.
    double axis(int k, double P) const { return turn * P + 2 * kPi * k / N; }
    Point centre(double P) const { return {a * std::cos(P), a * std::sin(P)}; }
    Point place(Point q, Point c, double axisAngle) const { return c + rotatePoint(q, axisAngle); }
};

double segmentDistance(Point q, Point a, Point b) {
    const Point d = b - a;
    const double L2 = dot(d, d);
    const double t = L2 > 0 ? std::clamp(dot(q - a, d) / L2, 0.0, 1.0) : 0;
    return length(q - (a + t * d));
}

// The ring's tooth loop as a dense polygon. Its polar angle grows all the way
// round (the outline is star-shaped about the centre), so the boundary radius
// in any direction is found by bisection on the angle.
struct RingBoundary {
    std::vector<Point> pts;
    std::vector<double> ang;  // unwrapped, increasing

    explicit RingBoundary(const InternalProfile& p) {
        pts = flattenLoop(p.loops[0], 1e-5);
        double prev = polar(pts[0]);
        double turnCount = 0;
        for (const Point q : pts) {
            double a = polar(q) + turnCount;
            if (a < prev - kPi) turnCount += 2 * kPi, a += 2 * kPi;
            ang.push_back(a);
            prev = a;
        }
    }

    // How far q lies inside the ring's material (0 when it is in a space or
    // inside the tip circle): its distance to the tooth outline.
    double depth(Point q) const {
        double a = polar(q);
        while (a < ang.front()) a += 2 * kPi;
        while (a >= ang.front() + 2 * kPi) a -= 2 * kPi;
        const size_t n = pts.size();
        size_t i = std::upper_bound(ang.begin(), ang.end(), a) - ang.begin();
        const Point p0 = pts[(i + n - 1) % n], p1 = pts[i % n];
        // Boundary radius along q's direction: intersect the ray with p0–p1.
        const Point u = (1 / length(q)) * q;
        const Point d = p1 - p0;
        const double den = cross(u, d);
        const double rho = std::fabs(den) > 1e-15 ? cross(p0, d) / den : length(p0);
        if (length(q) <= rho) return 0;
        double best = std::numeric_limits<double>::infinity();
        for (size_t k = i + n - 60; k < i + n + 60; ++k)
            best = std::min(best, segmentDistance(q, pts[k % n], pts[(k + 1) % n]));
        return best;
    }
};

}  // namespace

TEST(InternalGear, DefaultRing) {
    const InternalInput in = ring(30, 20, 0);
    const InternalProfile p = internalProfile(in);
    EXPECT_EQ(p.kind, "internal");
    EXPECT_NEAR(p.ra, 28.2049, 5e-5);
    EXPECT_NEAR(p.ra, 1.0005 * 30 * std::cos(20 * kDeg), 1e-12);
    EXPECT_TRUE(p.tipTrimmed);
    EXPECT_FALSE(p.pointed);
    EXPECT_EQ(p.rf, 32.5);
    EXPECT_EQ(p.rfNominal, 32.5);
    EXPECT_NEAR(p.rOut, 38.5, 1e-12);
    // The root arc: the root piece lying on the root circle, centred on the space.
    const auto space = firstSpace(p);
    const auto types = firstTypes(p);
    int arcs = 0;
    for (size_t i = 0; i < space.size(); ++i) {
        const Segment& s = space[i];
        if (types[i] != SegType::Root || std::fabs(length(s.p0) - 32.5) > 1e-9 ||
            std::fabs(length(s.p3) - 32.5) > 1e-9)
            continue;
        ++arcs;
        const double b = polar(s.p3);
        EXPECT_NEAR(polar(s.p0), -b, 1e-12);
        EXPECT_NEAR(b, 0.0052, 5e-5);
        EXPECT_NEAR(b, exactSigma(in, 32.5) - 0.3 / 32.5, 1e-12);
    }
    EXPECT_EQ(arcs, 1);
    // The blends start where the involute ends, at the corner radius s − 0.15·m.
    int blends = 0;
    for (size_t i = 0; i < space.size(); ++i)
        if (types[i] == SegType::Root && std::fabs(length(space[i].p0) - 32.2) < 1e-9) ++blends;
    EXPECT_EQ(blends, 1);
    EXPECT_EQ(p.stats.flank.trochoid, 0);
    EXPECT_GT(p.stats.flank.involute, 0);
}

TEST(InternalGear, PointedRingWithA15ToothCutter) {
    const InternalProfile p = internalProfile(ring(30, 30, 1, {{15, 0}}));
    EXPECT_TRUE(p.pointed);
    EXPECT_FALSE(p.tipTrimmed);
    EXPECT_EQ(p.ra, 30);
    EXPECT_EQ(p.rfNominal, 34.5);
    EXPECT_NEAR(p.rf, 34.249, 1e-3);
    const auto space = firstSpace(p);
    const auto types = firstTypes(p);
    double involuteEnd = 0;
    for (size_t i = 0; i < space.size(); ++i)
        if (types[i] == SegType::Involute)
            involuteEnd = std::max({involuteEnd, length(space[i].p0), length(space[i].p3)});
    EXPECT_NEAR(involuteEnd, 33.885, 1e-3);
    // The two sides meet on the space's centre line, with no root arc.
    EXPECT_EQ(std::count(types.begin(), types.end(), SegType::Root), 0);
    EXPECT_GT(p.stats.flank.trochoid, 0);
    size_t bottom = 0;
    for (size_t i = 0; i < space.size(); ++i)
        if (length(space[i].p3) > length(space[bottom].p3)) bottom = i;
    EXPECT_NEAR(space[bottom].p3.y, 0, 1e-9);
    EXPECT_NEAR(length(space[bottom].p3), p.rf, 1e-9);
}

// A table of rings: open and pointed spaces, trimmed tips, backlash, several
// cutters, the default cutter, fine and coarse teeth.
const InternalInput kRings[] = {
    ring(30, 20, 0),
    ring(30, 30, 1, {{15, 0}}),
    ring(30, 30, 1, {{12, 0.3}, {15, 0}, {18, -0.2}}),
    ring(60, 35, 0.8, {{20, 0.5}}, 1),
    ring(24, 25, 1.5, {}, 1.5, 0.1),
    ring(12, 20, -1, {{3, 0}}),
    ring(12, 35, 2, {{4, 0}}),
    ring(400, 14.5, 0.3, {{40, 0}}, 0.5),
    ring(40, 20, 0.5, {{20, 0}}, 3, 0.4),
    ring(50, 30, 0.6, {{20, 0.2}, {25, 0}}),
    ring(30, 30, 1, {{10, 0}, {18, 0.5}}),  // each cutter shapes a part of the space
};

TEST(InternalGear, OutlineIsClosedStarShapedAndCounted) {
    for (const auto& in : kRings) {
        SCOPED_TRACE(name(in));
        const InternalProfile p = internalProfile(in);
        ASSERT_EQ(p.loops.size(), 2u);
        const Loop& teeth = p.loops[0];
        EXPECT_EQ(teeth.size(), static_cast<size_t>(p.stats.segmentsPerTooth * in.N));
        EXPECT_EQ(p.stats.totalSegments, static_cast<int>(p.outline.size()));
        EXPECT_EQ(p.outline.size(), teeth.size() + 4);
        EXPECT_EQ(p.types.size(), p.outline.size());
        for (size_t i = teeth.size(); i < p.types.size(); ++i) EXPECT_EQ(p.types[i], SegType::Rim);
        for (size_t i = 0; i < teeth.size(); ++i)
            ASSERT_LT(length(teeth[i].p3 - teeth[(i + 1) % teeth.size()].p0), 1e-9) << i;
        // Rim: four quarter arcs, clockwise, at rOut = s + rim·m.
        EXPECT_NEAR(p.rOut, p.rfNominal + 6, 1e-12);
        EXPECT_LT(cross(p.loops[1][0].p0, p.loops[1][0].p3), 0);
        // Every ray from the centre crosses the teeth once: the polar angle of
        // the flattened loop never runs backwards, and the radius stays
        // between the tip circle and the nominal root circle.
        const auto poly = flattenLoop(teeth, 1e-4);
        double turned = 0;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point a = poly[i], b = poly[(i + 1) % poly.size()];
            const double step = std::remainder(polar(b) - polar(a), 2 * kPi);
            EXPECT_GE(step, -1e-12) << i;
            turned += step;
            EXPECT_GE(length(a), p.ra - 1e-3);
            EXPECT_LE(length(a), std::max(p.rf, p.rfNominal) + 1e-3);
        }
        EXPECT_NEAR(turned, 2 * kPi, 1e-9);
        EXPECT_LE(p.rf, p.rfNominal + 1e-12);
    }
}

TEST(InternalGear, InvoluteFlanksAreExactWithinTheFitTolerance) {
    for (const auto& in : kRings) {
        SCOPED_TRACE(name(in));
        const InternalProfile p = internalProfile(in);
        const double rb = in.m * in.N / 2 * std::cos(in.alpha);
        EXPECT_LE(p.stats.maxFitError, in.tol);
        const auto space = firstSpace(p);
        const auto types = firstTypes(p);
        int sampled = 0;
        double worst = 0;
        for (size_t i = 0; i < space.size(); ++i) {
            if (types[i] != SegType::Involute) continue;
            for (int k = 0; k <= 64; ++k) {
                const Point q = bezierPoint(space[i], k / 64.0);
                // Distance to the involute along its normal: rb times the angle off it.
                worst = std::max(worst,
                                 rb * std::fabs(std::fabs(polar(q)) - exactSigma(in, length(q))));
                ++sampled;
            }
        }
        EXPECT_GT(sampled, 0);
        EXPECT_LE(worst, in.tol * 1.01);
    }
}

TEST(InternalGear, CutSpaceClearsEveryCutterAndTouchesTheirEnvelope) {
    const InternalInput cases[] = {kRings[1], kRings[2], kRings[3], kRings[6], kRings[10]};
    for (const auto& in : cases) {
        SCOPED_TRACE(name(in));
        const InternalProfile p = internalProfile(in);
        ASSERT_TRUE(p.pointed);
        const RingBoundary boundary(p);
        const double tau = 2 * kPi / in.N;
        const auto space = firstSpace(p);
        const auto types = firstTypes(p);
        // Where the involute hands over to the cut curve.
        double handOver = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < space.size(); ++i)
            if (types[i] == SegType::Trochoid) handOver = std::min(handOver, length(space[i].p0));
        ASSERT_LT(handOver, p.rf);
        std::vector<Shaper> shapers;
        for (const RingCutter& c : ringCutters(in)) shapers.emplace_back(c, in);

        // Clearance: the whole pinion at carrier angles on a grid unrelated to
        // the generator's, through three pitches each way; no point beyond the
        // hand-over radius may lie in the material. (Nearer the tip circle a
        // pinion's flank can meet the ring's tip corners, as the 4-tooth
        // pinion of kRings[6] does: tip interference, which no shaping of the
        // space bottom mends.)
        double deepest = 0;
        for (const Shaper& s : shapers)
            for (int i = 0; i <= 613; ++i) {
                const double P = -3 * tau + 6 * tau * i / 613;
                const Point c = s.centre(P);
                for (int k = 0; k < s.N; ++k) {
                    const double ax = s.axis(k, P);
                    if (length(s.place({s.tip, 0}, c, ax)) + s.spread < handOver) continue;
                    for (const Point t : s.tooth) {
                        const Point q = s.place(t, c, ax);
                        if (length(q) < handOver) continue;
                        deepest = std::max(deepest, boundary.depth(q));
                    }
                }
            }
        EXPECT_LE(deepest, in.tol + 1e-4);

        // Envelope: the middle of every segment of one side's cut curve is
        // touched by some cutter position (the other side and its sweep are
        // the mirror image of this one).
        int checked = 0;
        for (size_t i = 0; i < space.size(); ++i) {
            if (types[i] != SegType::Trochoid || polar(space[i].p3) > 0) continue;
            {
                const Point q = bezierPoint(space[i], 0.5);
                double best = std::numeric_limits<double>::infinity();
                for (const Shaper& s : shapers) {
                    const auto dist = [&](double P) {
                        double d = std::numeric_limits<double>::infinity();
                        const Point c = s.centre(P);
                        for (int k = 0; k < s.N; ++k) {
                            const double ax = s.axis(k, P);
                            if (length(s.place({s.tip, 0}, c, ax) - q) > s.spread + 0.5) continue;
                            Point prev = s.place(s.tooth[0], c, ax);
                            for (size_t j = 1; j < s.tooth.size(); ++j) {
                                const Point next = s.place(s.tooth[j], c, ax);
                                d = std::min(d, segmentDistance(q, prev, next));
                                prev = next;
                            }
                        }
                        return d;
                    };
                    // Refine every local minimum of a coarse scan: the distance
                    // has several dips (one per tooth passing), and the touching
                    // one can be narrow.
                    const int steps = 240;
                    const double h = 6 * tau / steps;
                    std::vector<double> d(steps + 1);
                    for (int j = 0; j <= steps; ++j) d[j] = dist(-3 * tau + h * j);
                    for (int j = 0; j <= steps; ++j) {
                        if ((j > 0 && d[j - 1] < d[j]) || (j < steps && d[j + 1] < d[j]) ||
                            d[j] > 0.5)
                            continue;
                        double lo = -3 * tau + h * (j - 1), hi = -3 * tau + h * (j + 1);
                        for (int r = 0; r < 25; ++r) {
                            const double p1 = lo + 0.382 * (hi - lo), p2 = lo + 0.618 * (hi - lo);
                            if (dist(p1) < dist(p2))
                                hi = p2;
                            else
                                lo = p1;
                        }
                        best = std::min({best, d[j], dist((lo + hi) / 2)});
                    }
                }
                EXPECT_LE(best, in.tol + 1e-4) << "segment " << i;
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(InternalGear, CuttersAreSweptOnceEachAndInAnyOrder) {
    const InternalInput once = ring(30, 30, 1, {{15, 0}, {18, -0.2}});
    const InternalInput twice = ring(30, 30, 1, {{18, -0.2}, {15, 0}, {15, 0}, {18, -0.2}});
    EXPECT_EQ(ringCutters(twice), (std::vector<RingCutter>{{15, 0}, {18, -0.2}}));
    EXPECT_EQ(ringCutters(once), ringCutters(twice));
    const InternalProfile a = internalProfile(once), b = internalProfile(twice);
    EXPECT_EQ(a.outline, b.outline);
    EXPECT_EQ(a.rf, b.rf);
}

TEST(InternalGear, CuttersThatCannotMeshFallBackToTheDefault) {
    EXPECT_EQ(defaultRingCutterTeeth(30), 12);
    EXPECT_EQ(defaultRingCutterTeeth(12), 4);
    EXPECT_EQ(defaultRingCutterTeeth(5), 3);
    const std::vector<RingCutter> dflt{{12, 0}};
    EXPECT_EQ(ringCutters(ring(30, 30, 1)), dflt);
    // Too many teeth for the ring, too few to be a gear, no shift to speak of.
    EXPECT_EQ(ringCutters(ring(30, 30, 1, {{30, 0}, {45, 0}, {2, 0}, {15, std::nan("")}})), dflt);
    EXPECT_EQ(ringCutters(ring(30, 30, 1, {{29, 0}, {40, 0}})), (std::vector<RingCutter>{{29, 0}}));
    EXPECT_EQ(internalProfile(ring(30, 30, 1, {{30, 0}})).outline,
              internalProfile(ring(30, 30, 1)).outline);
}

TEST(InternalGear, InputsNoPanelWouldAllowGiveNoTeethOrValidTeeth) {
    // Nothing to build from: an empty profile, no crash.
    for (const InternalInput& in :
         {ring(2, 20, 0), ring(30, 0, 0), ring(30, 90, 0), ring(30, std::nan(""), 0),
          ring(30, 20, INFINITY), ring(20000, 20, 0), ring(30, 20, 0, {}, 0),
          ring(30, 20, 0, {}, -1)}) {
        const InternalProfile p = internalProfile(in);
        EXPECT_TRUE(p.outline.empty()) << name(in);
        EXPECT_TRUE(p.loops.empty()) << name(in);
    }
    // A rim given as nonsense falls back to its default; tiny rings still close.
    InternalInput in = ring(30, 20, 0);
    in.rim = std::nan("");
    EXPECT_NEAR(internalProfile(in).rOut, 32.5 + 2.5 * 2, 1e-12);
    in.rim = -4;
    EXPECT_NEAR(internalProfile(in).rOut, 32.5, 1e-12);
    for (int N : {3, 5, 8}) {
        const InternalProfile p = internalProfile(ring(N, 35, 2));
        ASSERT_EQ(p.loops.size(), 2u) << N;
        for (const auto& s : p.outline)
            for (const Point q : {s.p0, s.p1, s.p2, s.p3})
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << N;
    }
}
