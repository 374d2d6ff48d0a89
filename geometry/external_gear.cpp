// External involute gear teeth. Only one flank of one tooth is computed: the
// root fillet (the trochoid of the cutter's tip corner) and the involute, each
// fitted once; the tooth is that flank, its mirror image, a tip arc and a root
// arc, and the gear is the tooth turned N times. The cost is therefore the same
// for 8 teeth as for 400, apart from copying.
#include "geometry/external_gear.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw::geometry {

namespace {

double inv(double a) { return std::tan(a) - a; }

// The quantities one tooth is generated from, and the curves they define.
struct ToothGeometry {
    double m = 0, r = 0, rb = 0, rf = 0, psi = 0, invAlpha = 0;
    double c = 0;  // tangential offset of the cutter's tip corner from the tooth centre line

    // Half-thickness angle of the involute tooth at radius R (constant inside the
    // base circle). inv(arccos z) = √(1 − z²)/z − arccos z, without a tangent.
    double theta(double R) const {
        const double z = std::min(1.0, rb / R);
        return psi + invAlpha - (std::sqrt(1 - z * z) / z - std::acos(z));
    }

    // Polar angle of the fillet where it crosses radius R.
    double chi(double R) const {
        const double s = std::sqrt(std::max(0.0, R * R - rf * rf));
        return std::atan2(-s, rf) + (c + s) / r;
    }

    // Fillet angle minus involute angle: negative where the fillet cuts into the flank.
    double g(double R) const { return chi(R) - theta(R); }

    Point involute(double u) const {
        const double rad = rb * std::sqrt(1 + u * u);
        const double ang = psi + invAlpha - (u - std::atan(u));
        return {rad * std::cos(ang), rad * std::sin(ang)};
    }

    Point fillet(double U) const {
        const double rad = std::sqrt(rf * rf + U * U);
        const double ang = std::atan2(-U, rf) + (c + U) / r;
        return {rad * std::cos(ang), rad * std::sin(ang)};
    }
};

bool validInput(const ExternalInput& in) {
    return in.N >= 3 && in.N <= kMaxTeeth && std::isfinite(in.m) && in.m > 0 &&
           std::isfinite(in.alpha) && in.alpha > 0 && in.alpha < kPi / 2 && std::isfinite(in.x) &&
           std::isfinite(in.tipReduction) && std::isfinite(in.backlash);
}

bool finite(const std::vector<Segment>& segs) {
    for (const auto& s : segs)
        for (const Point p : {s.p0, s.p1, s.p2, s.p3})
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// Lowers a tip that would come to a point until the land is about 0.1·m wide.
double bluntTip(const ToothGeometry& t, double ra) {
    const auto thickEnough = [&](double R) { return t.theta(R) > 0.05 * t.m / R; };
    if (t.theta(ra) >= 0.05 * t.m / ra) return ra;
    double lo = t.rb, hi = ra;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (thickEnough(mid) ? lo : hi) = mid;
    }
    return lo;
}

struct InvoluteStart {
    double rStar = 0;
    bool undercut = false;
};

// Where the fillet hands over to the involute: either where it crosses the
// flank for the last time (undercut), or where it comes closest to it.
InvoluteStart involuteStart(const ToothGeometry& t, double ra) {
    const double w = std::max(t.rb, t.rf) + 1e-9;
    double gMin = std::numeric_limits<double>::infinity();
    double rMin = w;
    for (int j = 0; j <= 600; ++j) {
        const double R = w + (ra - w) * j / 600;
        const double v = t.g(R);
        if (v < gMin) gMin = v, rMin = R;
    }
    InvoluteStart out;
    if (gMin < -1e-9) {
        out.undercut = true;
        if (t.g(ra) < 0) {
            out.rStar = ra;
            return out;
        }
        double lo = rMin, hi = ra;
        for (int i = 0; i < 80; ++i) {
            const double mid = (lo + hi) / 2;
            (t.g(mid) < 0 ? lo : hi) = mid;
        }
        out.rStar = hi;
        return out;
    }
    const double d = (ra - w) / 600;
    double lo = std::max(w, rMin - d), hi = std::min(ra, rMin + d);
    for (int i = 0; i < 60; ++i) {
        const double p1 = lo + 0.382 * (hi - lo), p2 = lo + 0.618 * (hi - lo);
        if (t.g(p1) < t.g(p2))
            hi = p2;
        else
            lo = p1;
    }
    out.rStar = (lo + hi) / 2;
    return out;
}

// The cutter never reaches the blank, or leaves nothing of the teeth: the wheel
// is a plain disc of radius R.
void makeDisc(ExternalProfile& p, double R) {
    p.ra = p.rf = p.rStar = R;
    p.undercut = false;
    p.outline = circleSegments(R);
    p.types.assign(p.outline.size(), SegType::Root);
    p.loops.push_back(p.outline);
    p.stats = {};
    p.stats.totalSegments = static_cast<int>(p.outline.size());
}

}  // namespace

ExternalProfile externalProfile(const ExternalInput& in) {
    ExternalProfile p;
    p.kind = "external";
    p.N = in.N;
    p.m = in.m;
    p.alpha = in.alpha;
    p.x = in.x;
    if (!validInput(in)) return p;

    const int N = in.N;
    const double m = in.m, alpha = in.alpha, x = in.x;
    const double tol = in.tol > 0 ? in.tol : 0.001 * m;

    ToothGeometry t;
    t.m = m;
    t.r = m * N / 2;
    t.rb = t.r * std::cos(alpha);
    t.rf = t.r + m * (x - 1.25);
    double ra = t.r + m * (1 + x - in.tipReduction);
    p.dPsi = in.backlash * m / (2 * t.r);
    t.psi = (kPi / 2 + 2 * x * std::tan(alpha)) / N - p.dPsi;
    t.invAlpha = inv(alpha);
    double cutterDepth = (1.25 - x) * m;  // from the rolling line down to the cutter's tip line
    if (t.rf < kMinRootRadius * m) {
        // The cutter's tip line would reach the centre: cut with a cutter
        // shortened so its tip line stays kMinRootRadius·m from the centre.
        t.rf = kMinRootRadius * m;
        cutterDepth = t.r - t.rf;
    }
    t.c = t.r * t.psi + cutterDepth * std::tan(alpha);

    ra = bluntTip(t, ra);
    p.r = t.r;
    p.rb = t.rb;
    p.rf = t.rf;
    p.psi = t.psi;
    if (!(ra > t.rf)) {
        // Tip reduction past the root, or a tooth thinned away by backlash.
        makeDisc(p, std::max(ra, kMinRootRadius * m));
        return p;
    }
    const InvoluteStart start = involuteStart(t, ra);

    p.ra = ra;
    p.rStar = start.rStar;
    p.undercut = start.undercut;

    // One flank, root to tip, on the positive-angle side of tooth 0.
    SegmentList fillet, involute;
    const double L = std::sqrt(std::max(0.0, start.rStar * start.rStar - t.rf * t.rf));
    if (L > 1e-6 * m) fillet = fitCurve([&t](double U) { return t.fillet(U); }, 0, L, tol);
    const double uStart = std::sqrt(std::max(0.0, (start.rStar / t.rb) * (start.rStar / t.rb) - 1));
    const double uTip = std::sqrt(std::max(0.0, (ra / t.rb) * (ra / t.rb) - 1));
    if (uTip > uStart) involute = fitCurve([&t](double u) { return t.involute(u); }, uStart, uTip, tol);
    if (!fillet.segments.empty() && !involute.segments.empty())
        fillet.segments.back().p3 = involute.segments.front().p0;

    std::vector<Segment> flank = fillet.segments;
    flank.insert(flank.end(), involute.segments.begin(), involute.segments.end());
    std::vector<SegType> flankTypes(fillet.segments.size(), SegType::Trochoid);
    flankTypes.insert(flankTypes.end(), involute.segments.size(), SegType::Involute);
    if (!finite(flank)) return p;
    if (flank.empty()) {
        makeDisc(p, ra);
        return p;
    }

    const double s0 = std::atan2(flank.front().p0.y, flank.front().p0.x);
    const double t0 = std::atan2(flank.back().p3.y, flank.back().p3.x);
    const double tau = 2 * kPi / N;

    std::vector<Segment> tooth = mirrorY(flank);
    std::vector<SegType> toothTypes = flankTypes;
    const auto tip = arcSegments(ra, -t0, t0);
    tooth.insert(tooth.end(), tip.begin(), tip.end());
    toothTypes.insert(toothTypes.end(), tip.size(), SegType::Tip);
    const auto upper = reversePath(flank);
    tooth.insert(tooth.end(), upper.begin(), upper.end());
    toothTypes.insert(toothTypes.end(), flankTypes.rbegin(), flankTypes.rend());
    if (tau - 2 * s0 > 1e-9) {
        // Otherwise the fillets of neighbouring teeth overlap above the root
        // circle and the next tooth's flank follows directly.
        const auto root = arcSegments(t.rf, s0, tau - s0);
        tooth.insert(tooth.end(), root.begin(), root.end());
        toothTypes.insert(toothTypes.end(), root.size(), SegType::Root);
    }

    replicateTooth(tooth, toothTypes, N, p.outline, p.types);
    p.loops.push_back(p.outline);
    p.stats.segmentsPerTooth = static_cast<int>(tooth.size());
    p.stats.totalSegments = static_cast<int>(p.outline.size());
    p.stats.flank = {static_cast<int>(fillet.segments.size()),
                     static_cast<int>(involute.segments.size())};
    p.stats.maxFitError = std::max(fillet.maxErr, involute.maxErr);
    return p;
}

double inverseInvolute(double e) {
    if (e == 0 || std::isnan(e)) return e;
    if (e < 0) return -inverseInvolute(-e);
    // inv is convex and rising on [0, π/2), and ∛(3e) lies right of the root,
    // so Newton walks down to it without overshooting. For large e that start
    // lies past π/2; start where tan a is just above e + π/2 instead.
    double a = std::cbrt(3 * e);
    if (!(a < kPi / 2)) a = kPi / 2 - 1 / (e + 2);
    for (int i = 0; i < 30; ++i) {
        const double ta = std::tan(a);
        const double step = (ta - a - e) / (ta * ta);
        a -= step;
        if (std::fabs(step) < 1e-14) break;
    }
    return a;
}

PairGeometry pairGeometry(int N1, int N2, double m, double alpha, double x1, double x2,
                          bool internal) {
    PairGeometry g;
    if (internal) {
        const double dN = double(N2) - N1;  // in doubles: no overflow for any int
        const double invW = inv(alpha) + 2 * std::tan(alpha) * (x2 - x1) / dN;
        g.alphaW = (std::fabs(x2 - x1) < 1e-12 || dN == 0) ? alpha : inverseInvolute(invW);
        g.a = m * dN / 2 * std::cos(alpha) / std::cos(g.alphaW);
        g.k = 0;
        return g;
    }
    const double sN = double(N1) + N2;
    const double invW = inv(alpha) + 2 * std::tan(alpha) * (x1 + x2) / sN;
    g.alphaW = (x1 + x2 == 0 || sN == 0) ? alpha : inverseInvolute(invW);
    const double a0 = m * sN / 2;
    g.a = a0 * std::cos(alpha) / std::cos(g.alphaW);
    const double y = (g.a - a0) / m;
    g.k = std::max(0.0, x1 + x2 - y);
    return g;
}

double noUndercutShift(int N, double alphaDeg) {
    const double s = std::sin(alphaDeg * kPi / 180);
    return std::max(0.0, 1 - N * s * s / 2);
}

}  // namespace tw::geometry
