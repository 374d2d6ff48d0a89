// External gear teeth: reference gears, the fitted flank against the exact
// involute and trochoid over a table of gears, the shape of the whole outline,
// pair geometry, and inputs no panel would allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "geometry/external_gear.h"

using namespace tw::geometry;

namespace {

constexpr double kDeg = kPi / 180;

double invol(double a) {
    return std::tan(a) - a;
}

ExternalInput gear(int N, double m, double alphaDeg, double x = 0, double backlash = 0,
                   double tol = 0.002) {
    return {N, m, alphaDeg * kDeg, x, 0, backlash, tol};
}

// Transverse values of a helical gear from its normal values.
ExternalInput helical(int N, double mn, double alphaNDeg, double xn, double betaDeg) {
    const double b = betaDeg * kDeg;
    return {N,
            mn / std::cos(b),
            std::atan(std::tan(alphaNDeg * kDeg) / std::cos(b)),
            xn * std::cos(b),
            0,
            0,
            fitTolerance(0.002, mn)};
}

// The exact flank curves of the generating rack, built independently of the
// generator: the involute by unwinding a string from the base circle, the
// fillet by rolling the rack's tip corner along the reference circle.
struct ExactFlank {
    double r, rb, rf, psi, c;

    explicit ExactFlank(const ExternalInput& in) {
        r = in.m * in.N / 2;
        rb = r * std::cos(in.alpha);
        rf = r + in.m * (in.x - 1.25);
        psi = (kPi / 2 + 2 * in.x * std::tan(in.alpha)) / in.N - in.backlash * in.m / (2 * r);
        c = r * psi + (1.25 - in.x) * in.m * std::tan(in.alpha);
    }

    // String unwound by roll u from the base-circle point at angle psi + inv(alpha).
    Point involute(double u, double alpha) const {
        const double t = psi + invol(alpha) - u;  // angle of the tangent point on the base circle
        const Point touch{rb * std::cos(t), rb * std::sin(t)};
        return touch + rb * u * Point{-std::sin(t), std::cos(t)};
    }
    // The gear turned by phi; the rack moved by r·phi; the corner seen from the gear.
    Point fillet(double phi) const { return rotatePoint({rf, c - r * phi}, phi); }
};

// Distance from p to a curve whose radius grows with its parameter: the curve
// point at p's radius bounds the search to the radii within that distance.
double distanceToCurve(Point p, const std::function<Point(double)>& f,
                       const std::function<double(double)>& paramAtRadius) {
    const double R = length(p);
    const double d0 = length(f(paramAtRadius(R)) - p);
    double lo = paramAtRadius(std::max(0.0, R - d0)), hi = paramAtRadius(R + d0);
    const auto dist = [&](double t) { return length(f(t) - p); };
    double best = std::min({d0, dist(lo), dist(hi)});
    for (int i = 0; i < 50; ++i) {
        const double a = lo + (hi - lo) * 0.382, b = lo + (hi - lo) * 0.618;
        if (dist(a) < dist(b))
            hi = b;
        else
            lo = a;
    }
    return std::min(best, dist((lo + hi) / 2));
}

// The flank of tooth 0 as fitted: the lower flank mirrored back.
std::vector<Segment> fittedFlank(const ExternalProfile& p) {
    const int n = p.stats.flank.trochoid + p.stats.flank.involute;
    return mirrorY(std::vector<Segment>(p.outline.begin(), p.outline.begin() + n));
}

double polarAngle(Point p) {
    return std::atan2(p.y, p.x);
}

}  // namespace

TEST(ExternalGear, ReferenceGears) {
    struct Case {
        const char* what;
        ExternalInput in;
        double r, rb, ra, rf, rStar;
        bool undercut;
        int perTooth, trochoid, involute;
    };
    const Case cases[] = {
        {"default", gear(15, 2, 20), 15, 14.0954, 17, 12.5, 14.1279, true, 12, 2, 3},
        {"8 teeth", gear(8, 2, 20), 8, 7.5175, 10, 5.5, 7.6895, true, 10, 2, 2},
        {"30 teeth", gear(30, 2, 20), 30, 28.1908, 32, 27.5, 28.3448, false, 10, 2, 2},
        {"8 teeth, shift 1", gear(8, 2, 20, 1), 8, 7.5175, 11.4422, 7.5, 7.6248, false, 8, 1, 2},
    };
    for (const auto& c : cases) {
        const ExternalProfile p = externalProfile(c.in);
        EXPECT_EQ(p.kind, "external");
        EXPECT_NEAR(p.r, c.r, 5e-5) << c.what;
        EXPECT_NEAR(p.rb, c.rb, 5e-5) << c.what;
        EXPECT_NEAR(p.ra, c.ra, 5e-5) << c.what;
        EXPECT_NEAR(p.rf, c.rf, 5e-5) << c.what;
        EXPECT_NEAR(p.rStar, c.rStar, 5e-5) << c.what;
        EXPECT_EQ(p.undercut, c.undercut) << c.what;
        EXPECT_EQ(p.stats.segmentsPerTooth, c.perTooth) << c.what;
        EXPECT_EQ(p.stats.totalSegments, c.perTooth * c.in.N) << c.what;
        EXPECT_EQ(p.stats.flank.trochoid, c.trochoid) << c.what;
        EXPECT_EQ(p.stats.flank.involute, c.involute) << c.what;
    }
    const ExternalProfile def = externalProfile(gear(15, 2, 20));
    EXPECT_NEAR(def.stats.maxFitError, 0.00083, 0.00002);
    // The default gear's fillet only grazes the involute; the 8-tooth one cuts into it.
    EXPECT_LT(def.rStar, 1.02 * def.rb);
    const ExternalProfile eight = externalProfile(gear(8, 2, 20));
    EXPECT_GT(eight.rStar, 1.02 * eight.rb);
}

TEST(ExternalGear, NoUndercutShift) {
    EXPECT_NEAR(noUndercutShift(8, 20), 0.5321, 5e-5);
    EXPECT_EQ(noUndercutShift(30, 20), 0);
    EXPECT_NEAR(noUndercutShift(12, 20), 1 - 6 * std::pow(std::sin(20 * kDeg), 2), 1e-15);
    const ExternalProfile p = externalProfile(gear(8, 2, 20, noUndercutShift(8, 20)));
    EXPECT_NEAR(p.rStar, 7.54355, 1e-5);
    EXPECT_LT(p.rStar, 1.02 * p.rb);
}

// Every point of every fitted piece lies within the fit tolerance of the exact
// curve it stands for, over a table of gears. The fit measures its error at 25
// samples per piece; between them a piece may stray a hair further (0.06% of
// the tolerance at worst over this table), which kBetweenSamples allows.
constexpr double kBetweenSamples = 1.002;

TEST(ExternalGear, FlankIsExactOverAGearTable) {
    std::vector<ExternalInput> table;
    const double modules[] = {0.5, 2, 7};
    int i = 0;
    for (int N : {4, 5, 7, 8, 12, 17, 25, 40, 80, 150, 400})
        for (double x : {-0.5, 0.0, 0.5, 1.0})
            for (double a : {14.5, 20.0, 25.0, 30.0})
                for (double backlash : {0.0, 0.1}) {
                    const double m = modules[i++ % 3];
                    table.push_back(gear(N, m, a, x, backlash, fitTolerance(0.002, m)));
                }
    for (int N : {6, 10, 30, 90})
        for (double beta : {15.0, 30.0, 45.0}) table.push_back(helical(N, 2, 20, 0.3, beta));
    table.push_back(gear(20, 1, 20, 0.2, 0.05, 1e-4));
    table.push_back(gear(9, 3, 22.5, -0.2, 0, 1e-4));

    double worstRatio = 0;
    for (const auto& in : table) {
        const std::string what = "N " + std::to_string(in.N) + " m " + std::to_string(in.m) +
                                 " alpha " + std::to_string(in.alpha / kDeg) + " x " +
                                 std::to_string(in.x) + " backlash " + std::to_string(in.backlash);
        const ExternalProfile p = externalProfile(in);
        const ExactFlank exact(in);
        ASSERT_GT(p.stats.flank.trochoid + p.stats.flank.involute, 0) << what;
        EXPECT_LE(p.stats.maxFitError, in.tol) << what;
        EXPECT_NEAR(p.rf, exact.rf, 1e-12) << what;
        EXPECT_LE(p.ra, exact.r + in.m * (1 + in.x) + 1e-12) << what;

        const auto flank = fittedFlank(p);
        const auto involute = [&](double u) { return exact.involute(u, in.alpha); };
        const auto uAt = [&](double R) {
            return std::sqrt(std::max(0.0, (R / exact.rb) * (R / exact.rb) - 1));
        };
        const auto fillet = [&](double phi) { return exact.fillet(phi); };
        const auto phiAt = [&](double R) {
            return (exact.c + std::sqrt(std::max(0.0, R * R - exact.rf * exact.rf))) / exact.r;
        };
        double worst = 0;
        for (size_t k = 0; k < flank.size(); ++k) {
            const bool isFillet = k < size_t(p.stats.flank.trochoid);
            for (int j = 0; j <= 32; ++j) {
                const Point q = bezierPoint(flank[k], j / 32.0);
                const double d = isFillet ? distanceToCurve(q, fillet, phiAt)
                                          : distanceToCurve(q, involute, uAt);
                worst = std::max(worst, d);
            }
        }
        EXPECT_LE(worst, in.tol * kBetweenSamples) << what;
        worstRatio = std::max(worstRatio, worst / in.tol);

        // The flank runs from the root circle, where the rack corner starts
        // its fillet, to the tip circle.
        EXPECT_NEAR(length(flank.front().p0), p.rf, 1e-9) << what;
        EXPECT_NEAR(polarAngle(flank.front().p0), exact.c / exact.r, 1e-9) << what;
        EXPECT_NEAR(length(flank.back().p3), p.ra, 1e-9) << what;
        for (size_t k = 1; k < flank.size(); ++k)
            EXPECT_LT(length(flank[k].p0 - flank[k - 1].p3), 1e-9) << what;
    }
    RecordProperty("worstErrorOverTolerance", std::to_string(worstRatio));
}

TEST(ExternalGear, OutlineShape) {
    const ExternalInput inputs[] = {gear(15, 2, 20),      gear(8, 2, 20, 1),
                                    gear(4, 3, 25, -0.5), gear(57, 1.25, 14.5, 0.3, 0.2),
                                    gear(400, 0.5, 20),   gear(10, 2, 10, -1)};
    for (const auto& in : inputs) {
        const std::string what = "N " + std::to_string(in.N);
        const ExternalProfile p = externalProfile(in);
        const int per = p.stats.segmentsPerTooth;
        const int nFlank = p.stats.flank.trochoid + p.stats.flank.involute;
        ASSERT_EQ(p.outline.size(), size_t(per * in.N)) << what;
        ASSERT_EQ(p.types.size(), p.outline.size()) << what;
        ASSERT_EQ(p.loops.size(), 1u) << what;
        EXPECT_EQ(p.loops[0], p.outline) << what;

        // Lower flank, tip arc, upper flank, root arc; types to match.
        std::vector<SegType> flankTypes(p.stats.flank.trochoid, SegType::Trochoid);
        flankTypes.insert(flankTypes.end(), p.stats.flank.involute, SegType::Involute);
        std::vector<SegType> expected = flankTypes;
        const int nTip = per - 2 * nFlank -
                         int(std::count(p.types.begin(), p.types.begin() + per, SegType::Root));
        ASSERT_GE(nTip, 1) << what;
        expected.insert(expected.end(), nTip, SegType::Tip);
        expected.insert(expected.end(), flankTypes.rbegin(), flankTypes.rend());
        expected.resize(per, SegType::Root);
        EXPECT_EQ(std::vector<SegType>(p.types.begin(), p.types.begin() + per), expected) << what;

        // Starts at the root end of tooth 0's lower flank; tooth 0 is centred on +x.
        EXPECT_NEAR(length(p.outline[0].p0), p.rf, 1e-9) << what;
        EXPECT_LT(p.outline[0].p0.y, 0) << what;
        for (int k = 0; k < nFlank; ++k) {
            const Segment lower = p.outline[k];
            const Segment upper = p.outline[2 * nFlank + nTip - 1 - k];
            EXPECT_EQ(lower.p0.x, upper.p3.x);
            EXPECT_EQ(lower.p0.y, -upper.p3.y);
            EXPECT_EQ(lower.p2.y, -upper.p1.y);
        }
        // Arcs lie on their circles; the loop is closed; every tooth is tooth 0 turned.
        for (int k = 0; k < per; ++k) {
            const SegType t = p.types[k];
            if (t != SegType::Tip && t != SegType::Root) continue;
            const double R = t == SegType::Tip ? p.ra : p.rf;
            for (double u : {0.0, 0.5, 1.0})
                EXPECT_NEAR(length(bezierPoint(p.outline[k], u)), R, 1e-6 * R);
        }
        for (size_t k = 0; k < p.outline.size(); ++k)
            EXPECT_LT(length(p.outline[k].p3 - p.outline[(k + 1) % p.outline.size()].p0), 1e-9)
                << what << " joint " << k;
        const double tau = 2 * kPi / in.N;
        for (int tooth : {1, in.N / 2, in.N - 1})
            for (int k = 0; k < per; ++k) {
                const Point want = rotatePoint(p.outline[k].p2, tooth * tau);
                EXPECT_LT(length(p.outline[tooth * per + k].p2 - want), 1e-9) << what;
            }
    }
}

TEST(ExternalGear, ShiftAndBacklash) {
    // Tooth thickness on the reference circle, measured on the outline.
    const auto thickness = [](const ExternalProfile& p) {
        for (int k = 0; k < p.stats.flank.trochoid + p.stats.flank.involute; ++k) {
            const Segment s = p.outline[k];
            if ((length(s.p0) - p.r) * (length(s.p3) - p.r) > 0) continue;
            double lo = 0, hi = 1;
            for (int i = 0; i < 60; ++i) {
                const double mid = (lo + hi) / 2;
                ((length(bezierPoint(s, mid)) < p.r) == (length(s.p0) < p.r) ? lo : hi) = mid;
            }
            return -2 * p.r * polarAngle(bezierPoint(s, lo));
        }
        return -1.0;
    };
    const ExternalProfile plain = externalProfile(gear(15, 2, 20));
    const ExternalProfile loose = externalProfile(gear(15, 2, 20, 0, 0.4 / 2));
    const ExternalProfile shifted = externalProfile(gear(15, 2, 20, 0.5));
    EXPECT_NEAR(thickness(plain), kPi, 0.004);
    EXPECT_NEAR(thickness(plain) - thickness(loose), 0.4, 0.004);
    EXPECT_NEAR(plain.psi - loose.psi, 0.2 / 15, 1e-15);
    EXPECT_NEAR(loose.dPsi, 0.2 / 15, 1e-15);
    EXPECT_EQ(loose.rf, plain.rf);
    EXPECT_EQ(loose.ra, plain.ra);
    EXPECT_NEAR(shifted.rf - plain.rf, 1, 1e-12);
    EXPECT_NEAR(shifted.ra - plain.ra, 1, 1e-12);
    EXPECT_NEAR(thickness(shifted) - thickness(plain), 2 * std::tan(20 * kDeg), 0.004);
    // A lowered tip keeps a land of about 0.1·m.
    const ExternalProfile pointed = externalProfile(gear(8, 2, 20, 1));
    const double land =
        2 * pointed.ra *
        polarAngle(pointed.outline[pointed.stats.flank.trochoid + pointed.stats.flank.involute].p3);
    EXPECT_NEAR(std::fabs(land), 0.2, 0.01);
}

TEST(ExternalGear, SteepPressureAnglesLeaveNoRootArc) {
    for (double a : {33.0, 40.0, 44.0})
        for (int N : {4, 12, 40, 200})
            for (double x : {-0.5, 0.0, 1.0}) {
                const ExternalProfile p = externalProfile(gear(N, 1, a, x));
                ASSERT_FALSE(p.outline.empty());
                EXPECT_EQ(std::count(p.types.begin(), p.types.end(), SegType::Root), 0)
                    << a << " " << N << " " << x;
            }
    const ExternalProfile p = externalProfile(gear(12, 1, 31));
    EXPECT_GT(std::count(p.types.begin(), p.types.end(), SegType::Root), 0);
}

TEST(ExternalGear, FilletUndercutsToTheTip) {
    // Pressure angle 10°, shift -1: nothing of the involute survives below 34 teeth.
    for (int N = 4; N <= 60; ++N) {
        const ExternalProfile p = externalProfile(gear(N, 2, 10, -1));
        EXPECT_TRUE(p.undercut) << N;
        if (p.stats.flank.trochoid == 0) {
            // Four teeth: the fillets meet at the root, nothing of the teeth is left.
            EXPECT_EQ(N, 4);
            EXPECT_TRUE(p.undercutPointed);
            continue;
        }
        if (N <= 33) {
            EXPECT_EQ(p.rStar, p.ra) << N;
            EXPECT_EQ(p.stats.flank.involute, 0) << N;
            const Segment lastFillet = p.outline[p.stats.flank.trochoid - 1];
            EXPECT_EQ(p.types[p.stats.flank.trochoid], SegType::Tip) << N;
            EXPECT_LT(length(p.outline[p.stats.flank.trochoid].p0 - lastFillet.p3), 1e-12) << N;
        } else {
            EXPECT_LT(p.rStar, p.ra) << N;
            EXPECT_GT(p.stats.flank.involute, 0) << N;
        }
    }
}

TEST(ExternalGear, RootAtOrBelowTheCentre) {
    // Four teeth with a shift of -0.75 or less: the cutter is cut short so the
    // root stays kMinRootRadius·m from the centre; the outline is finite and bounded.
    for (double x : {-0.75, -0.9, -1.0})
        for (double a : {10.0, 20.0, 35.0}) {
            const ExternalProfile p = externalProfile(gear(4, 2, a, x));
            // A disc where the fillets meet just above that root takes their meeting radius.
            EXPECT_NEAR(p.rf, kMinRootRadius * 2, 1e-3);
            ASSERT_FALSE(p.outline.empty());
            for (const auto& s : p.outline)
                for (const Point q : {s.p0, s.p1, s.p2, s.p3}) {
                    ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
                    EXPECT_LE(length(q), 1.5 * p.ra);
                }
        }
    // Just above the clamp nothing changes.
    const ExternalProfile edge = externalProfile(gear(4, 2, 20, -0.7 + 1e-9));
    EXPECT_NEAR(edge.rf, 0.1, 1e-8);
}

TEST(ExternalGear, HostileInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ExternalInput empty[] = {
        gear(2, 2, 20),
        gear(0, 2, 20),
        gear(-5, 2, 20),
        gear(kMaxTeeth + 1, 2, 20),
        gear(2000000000, 2, 20),
        gear(15, nan, 20),
        gear(15, -2, 20),
        gear(15, 0, 20),
        gear(15, INFINITY, 20),
        gear(15, 2, nan),
        gear(15, 2, 0),
        gear(15, 2, 90),
        gear(15, 2, 20, nan),
        gear(15, 2, 20, 0, INFINITY),
        {15, 2, 20 * kDeg, 0, nan, 0, 0.002},
    };
    for (const auto& in : empty) {
        const ExternalProfile p = externalProfile(in);
        EXPECT_TRUE(p.outline.empty()) << in.N << " " << in.m;
        EXPECT_TRUE(p.loops.empty());
        EXPECT_EQ(p.kind, "external");
    }
    // Values the panel allows at their extremes, and some it does not: always a
    // finite outline of bounded size.
    const auto check = [](const ExternalInput& in) {
        const ExternalProfile p = externalProfile(in);
        ASSERT_FALSE(p.outline.empty());
        EXPECT_LE(p.stats.segmentsPerTooth, 2 * 2 * 256 + 16);
        EXPECT_EQ(p.types.size(), p.outline.size());
        for (const auto& s : p.outline)
            for (const Point q : {s.p0, s.p1, s.p2, s.p3})
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
    };
    for (int N : {3, 4, 5, 400})
        for (double x : {-1.0, 2.0, 40.0})
            for (double a : {10.0, 44.7, 80.0})
                for (double backlash : {-1.0, 0.0, 100.0})
                    for (double k : {0.0, 3.0}) check({N, 1, a * kDeg, x, k, backlash, 0});
    for (double tol : {1e-300, -1.0, nan}) check({15, 2, 20 * kDeg, 0, 0, 0, tol});
    // Tip reduction past the root leaves a plain disc.
    const ExternalProfile disc = externalProfile({15, 2, 20 * kDeg, 0, 3, 0, 0.002});
    EXPECT_EQ(disc.outline.size(), 4u);
    EXPECT_EQ(disc.ra, disc.rf);
    EXPECT_NEAR(length(disc.outline[0].p0), 11, 1e-12);  // the blank the cutter never reached
}

TEST(InverseInvolute, RoundTrip) {
    for (double e : {1e-9, 1e-4, invol(20 * kDeg), 0.1, 1.0, 2.0, 50.0, 1e6}) {
        const double a = inverseInvolute(e);
        EXPECT_GT(a, 0);
        EXPECT_LT(a, kPi / 2);
        // Near 90° one ulp of the angle moves tan a by tan²a ulps.
        const double ulps = 4e-16 * (1 + std::tan(a) * std::tan(a));
        EXPECT_NEAR(invol(a), e, 1e-12 * std::max(1.0, e) + ulps) << e;
        EXPECT_EQ(inverseInvolute(-e), -a);
    }
    EXPECT_NEAR(inverseInvolute(invol(20 * kDeg)), 20 * kDeg, 1e-14);
    EXPECT_EQ(inverseInvolute(0), 0);
    EXPECT_TRUE(std::isnan(inverseInvolute(std::numeric_limits<double>::quiet_NaN())));
}

TEST(PairGeometry, Table) {
    const double a20 = 20 * kDeg;
    // No shift sum: the plain centre distance, exactly.
    PairGeometry g = pairGeometry(15, 15, 2, a20, 0.5, -0.5, false);
    EXPECT_EQ(g.alphaW, a20);
    EXPECT_EQ(g.a, 30);
    EXPECT_EQ(g.k, 0);
    // Two positively shifted gears spread apart by less than their shift sum.
    g = pairGeometry(15, 15, 2, a20, 0.5, 0.5, false);
    EXPECT_NEAR(g.alphaW / kDeg, 27.19, 0.005);
    EXPECT_NEAR(g.a, 31.694, 0.0005);
    EXPECT_NEAR(g.k, 1 - (g.a - 30) / 2, 1e-12);
    EXPECT_NEAR(g.k, 0.153, 0.0005);
    EXPECT_NEAR(invol(g.alphaW), invol(a20) + 2 * std::tan(a20) * 1.0 / 30, 1e-14);
    g = pairGeometry(12, 40, 1.5, 25 * kDeg, 0.3, 0.1, false);
    EXPECT_GT(g.alphaW, 25 * kDeg);
    EXPECT_GT(g.a, 1.5 * 52 / 2);
    EXPECT_GT(g.k, 0);
    // A negative shift sum pulls the gears together, by more than the sum.
    g = pairGeometry(20, 30, 1, a20, -0.3, -0.2, false);
    EXPECT_LT(g.alphaW, a20);
    EXPECT_LT(g.a, 25);
    EXPECT_NEAR(g.k, -0.5 - (g.a - 25), 1e-12);
    EXPECT_GT(g.k, 0);
    // Internal pairs: the difference of the teeth and of the shifts.
    g = pairGeometry(12, 30, 2, a20, 0.2, 0.2, true);
    EXPECT_EQ(g.alphaW, a20);
    EXPECT_NEAR(g.a, 18, 1e-12);
    g = pairGeometry(12, 30, 2, a20, 0.1, 0.4, true);
    EXPECT_NEAR(invol(g.alphaW), invol(a20) + 2 * std::tan(a20) * 0.3 / 18, 1e-14);
    EXPECT_NEAR(g.a, 18 * std::cos(a20) / std::cos(g.alphaW), 1e-12);
    EXPECT_EQ(g.k, 0);
    // Degenerate tooth counts stay finite.
    EXPECT_TRUE(std::isfinite(pairGeometry(20, 20, 2, a20, 0, 0.5, true).a));
}
