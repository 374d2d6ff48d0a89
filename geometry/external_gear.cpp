// External involute gear teeth. Only one flank of one tooth is computed: the
// root fillet (the trochoid of the cutter's tip corner) and the involute, each
// fitted once; the tooth is that flank, its mirror image, a tip arc and a root
// arc, and the gear is the tooth turned N times. The cost is therefore the same
// for 8 teeth as for 400, apart from copying.
#include "geometry/external_gear.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/numeric.h"

namespace tw::geometry {

namespace {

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

// The flank's polar angle at radius R: the fillet up to rStar, the involute above.
double flankAngle(const ToothGeometry& t, double rStar, double R) {
    return R < rStar ? t.chi(R) : t.theta(R);
}

// Where neighbouring teeth's fillets meet. At steep pressure angles the
// fillet starts past the centre line of the space (angle π/N), so the fillets
// of two neighbouring teeth cross just above the root circle; the cutter has
// left the material below their crossing, so the flank starts there and the
// space ends in a point on its centre line. Returns the radius where the flank
// first reaches the centre line, rf when the fillet starts inside the space,
// and 0 when the flank never reaches it (no space is opened at all).
double spaceBottom(const ToothGeometry& t, double rStar, double ra, int N) {
    const double half = kPi / N;
    if (t.chi(t.rf) <= half) return t.rf;
    const auto open = [&](double R) { return flankAngle(t, rStar, R) <= half; };
    constexpr int kSamples = 128;
    double below = t.rf;
    for (int j = 1; j <= kSamples; ++j) {
        const double R = t.rf + (ra - t.rf) * j / kSamples;
        if (!open(R)) {
            below = R;
            continue;
        }
        double lo = below, hi = R;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (open(mid) ? hi : lo) = mid;
        }
        return hi;
    }
    return 0;
}

// Heavy undercut: the fillet can cut past the tooth's centre line, so the two
// fillets of one tooth cross below the tip. The tooth ends where its flanks
// meet; like any pointed tooth it keeps a land of about 0.1·m. Returns the
// lowered tip radius, or 0 when the fillet never comes that close to the centre line.
double undercutPoint(const ToothGeometry& t, double from, double rStar) {
    const auto thickEnough = [&](double R) { return t.chi(R) > 0.05 * t.m / R; };
    // The fillet's angle is convex in its parameter s = √(R² − rf²), least
    // where rf² + s² = r·rf; when even that least angle keeps the land at the
    // lowest radius, no radius can lose it, and nothing need be searched.
    const double sLo = std::sqrt(std::max(0.0, from * from - t.rf * t.rf));
    const double sHi = std::sqrt(std::max(0.0, rStar * rStar - t.rf * t.rf));
    const double sMin = std::clamp(std::sqrt(std::max(0.0, t.r * t.rf - t.rf * t.rf)), sLo, sHi);
    if (std::atan2(-sMin, t.rf) + (t.c + sMin) / t.r > 0.05 * t.m / from) return 0;
    constexpr int kSamples = 128;
    double good = from;
    if (!thickEnough(from)) return from;
    for (int j = 1; j <= kSamples; ++j) {
        const double R = from + (rStar - from) * j / kSamples;
        if (thickEnough(R)) {
            good = R;
            continue;
        }
        double lo = good, hi = R;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (thickEnough(mid) ? lo : hi) = mid;
        }
        return lo;
    }
    return 0;
}

// The most backlash, in mm, that still leaves the tooth a land of about
// 0.1·m halfway up its working height; more would thin it away altogether.
double backlashLimit(const ToothGeometry& t, double psi0, double ra) {
    const double rho = (std::max(t.rf, t.rb) + ra) / 2;
    if (!(rho > 0) || !(ra > std::max(t.rf, t.rb))) return INFINITY;
    const double z = std::min(1.0, t.rb / rho);
    const double invRho = std::sqrt(1 - z * z) / z - std::acos(z);
    return std::max(0.0, 2 * t.r * (psi0 + t.invAlpha - invRho - 0.05 * t.m / rho));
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
    t.invAlpha = geometry::involute(alpha);
    double ra = t.r + m * (1 + x - in.tipReduction);
    double cutterDepth = (1.25 - x) * m;  // from the rolling line down to the cutter's tip line
    if (t.rf < kMinRootRadius * m) {
        // The cutter's tip line would reach the centre: cut with a cutter
        // shortened so its tip line stays kMinRootRadius·m from the centre.
        t.rf = kMinRootRadius * m;
        cutterDepth = t.r - t.rf;
    }
    const double psi0 = (kPi / 2 + 2 * x * std::tan(alpha)) / N;
    double backlash = in.backlash * m;
    if (backlash > 0) backlash = std::min(backlash, backlashLimit(t, psi0, ra));
    p.appliedBacklash = backlash;
    p.dPsi = backlash / (2 * t.r);
    t.psi = psi0 - p.dPsi;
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
    InvoluteStart start = involuteStart(t, ra);
    const double bottom = spaceBottom(t, start.rStar, ra, N);
    if (!(bottom > 0)) {
        // The flanks of neighbouring teeth overlap right up to the tip: no space is cut.
        makeDisc(p, ra);
        return p;
    }
    if (start.undercut && bottom < start.rStar) {
        const double point = undercutPoint(t, bottom, start.rStar);
        if (point > 0) {
            p.undercutPointed = true;
            ra = start.rStar = point;
            if (!(ra > bottom + 1e-6 * m)) {
                makeDisc(p, bottom);
                p.undercut = p.undercutPointed = true;
                return p;
            }
        }
    }

    p.ra = ra;
    p.rStar = start.rStar;
    p.undercut = start.undercut;

    // One flank, root to tip, on the positive-angle side of tooth 0.
    SegmentList fillet, involute;
    const double L = std::sqrt(std::max(0.0, start.rStar * start.rStar - t.rf * t.rf));
    const double U0 = bottom > t.rf ? std::sqrt(std::max(0.0, bottom * bottom - t.rf * t.rf)) : 0.0;
    if (L - U0 > 1e-6 * m) fillet = fitCurve([&t](double U) { return t.fillet(U); }, U0, L, tol);
    const double rInv = std::max(start.rStar, bottom);
    const double uStart = std::sqrt(std::max(0.0, (rInv / t.rb) * (rInv / t.rb) - 1));
    const double uTip = std::sqrt(std::max(0.0, (ra / t.rb) * (ra / t.rb) - 1));
    if (uTip > uStart)
        involute = fitCurve([&t](double u) { return t.involute(u); }, uStart, uTip, tol);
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
    if (bottom > t.rf) {
        // Put the start exactly on the space's centre line, where the next
        // tooth's mirrored flank starts too.
        const double R0 = length(flank.front().p0);
        flank.front().p0 = {R0 * std::cos(kPi / N), R0 * std::sin(kPi / N)};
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
        const double invW = geometry::involute(alpha) + 2 * std::tan(alpha) * (x2 - x1) / dN;
        g.alphaW = (std::fabs(x2 - x1) < 1e-12 || dN == 0) ? alpha : inverseInvolute(invW);
        if (!(g.alphaW > 0)) {
            // The pinion's teeth are too thick for the ring's spaces at any distance.
            g.meshes = false;
            g.alphaW = alpha;
        }
        g.a = m * dN / 2 * std::cos(alpha) / std::cos(g.alphaW);
        g.k = 0;
        return g;
    }
    const double sN = double(N1) + N2;
    const double invW = geometry::involute(alpha) + 2 * std::tan(alpha) * (x1 + x2) / sN;
    g.alphaW = (x1 + x2 == 0 || sN == 0) ? alpha : inverseInvolute(invW);
    if (!(g.alphaW > 0)) {
        // Teeth so thin that play remains even with the base circles touching.
        g.meshes = false;
        g.alphaW = 0;
    }
    const double a0 = m * sN / 2;
    g.a = a0 * std::cos(alpha) / std::cos(g.alphaW);
    const double y = (g.a - a0) / m;
    g.k = g.meshes ? std::max(0.0, x1 + x2 - y) : 0.0;
    return g;
}

double noUndercutShift(int N, double alphaDeg) {
    const double s = std::sin(alphaDeg * kPi / 180);
    return std::max(0.0, 1 - N * s * s / 2);
}

}  // namespace tw::geometry
