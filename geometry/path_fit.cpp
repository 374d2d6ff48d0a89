// Evaluation of cubic segments, the straightness test, and the curve fit that
// turns flanks with no exact cubic form (involutes, trochoids, cutter envelopes)
// into cubic segments within a stated tolerance. The fit is the costly step of
// all tooth geometry, so it works on fixed-size sample arrays and allocates only
// for the segments it returns.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/path.h"

namespace tw::geometry {

Point bezierPoint(const Segment& s, double t) {
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return {b0 * s.p0.x + b1 * s.p1.x + b2 * s.p2.x + b3 * s.p3.x,
            b0 * s.p0.y + b1 * s.p1.y + b2 * s.p2.y + b3 * s.p3.y};
}

Point bezierDerivative(const Segment& s, double t) {
    const double u = 1 - t;
    return 3 * (u * u * (s.p1 - s.p0) + 2 * u * t * (s.p2 - s.p1) + t * t * (s.p3 - s.p2));
}

Point bezierSecondDerivative(const Segment& s, double t) {
    return 6 * ((1 - t) * (s.p2 - 2 * s.p1 + s.p0) + t * (s.p3 - 2 * s.p2 + s.p1));
}

bool isStraight(const Segment& s) {
    const Point d = s.p3 - s.p0;
    const double len = length(d);
    if (len < 1e-12) return length(s.p1 - s.p0) <= 1e-12 && length(s.p2 - s.p0) <= 1e-12;
    // The allowance grows with the chord so that long lines written with rounded
    // coordinates still count as lines.
    const double e = 1e-9 + 1e-7 * len;
    for (const Point p : {s.p1, s.p2}) {
        const Point v = p - s.p0;
        const double off = std::fabs(cross(v, d)) / len;
        const double along = dot(v, d) / len;
        // Written so that NaN fails every test.
        if (!(off <= e) || !(along >= -e) || !(along <= len + e)) return false;
    }
    return true;
}

namespace {

constexpr int kMaxSamples = 1024;
constexpr int kMaxDepth = 16;

Point unitOrZero(Point d) {
    const double len = length(d);
    if (!(len >= 1e-15)) return {};
    return {d.x / len, d.y / len};
}

struct CubicFit {
    Segment seg;
    double err = 0;
};

// One cubic through samples q[0..n] with its end tangents fixed: least squares
// for the two handle lengths, then Newton refinement of the sample parameters,
// six times over. `u` is scratch space of the same size as q.
CubicFit fitOneCubic(const Point* q, int n, Point t0, Point t1, double* u) {
    const Point q0 = q[0], qn = q[n];
    const double chord = length(qn - q0);

    u[0] = 0;
    for (int i = 1; i <= n; ++i) u[i] = u[i - 1] + length(q[i] - q[i - 1]);
    const double total = u[n];
    for (int i = 0; i <= n; ++i) u[i] = total > 0 ? u[i] / total : double(i) / n;
    u[n] = 1;

    CubicFit fit;
    for (int pass = 0; pass < 6; ++pass) {
        double c11 = 0, c12 = 0, c22 = 0, r1 = 0, r2 = 0;
        for (int i = 0; i <= n; ++i) {
            const double t = u[i], s = 1 - t;
            const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
            const Point rest = q[i] - (b0 + b1) * q0 - (b2 + b3) * qn;
            const Point a = b1 * t0;
            const Point b = -b2 * t1;
            c11 += dot(a, a);
            c12 += dot(a, b);
            c22 += dot(b, b);
            r1 += dot(a, rest);
            r2 += dot(b, rest);
        }
        const double det = c11 * c22 - c12 * c12;
        double alpha = chord / 3, beta = chord / 3;
        if (std::fabs(det) > 1e-18) {
            const double a = (r1 * c22 - c12 * r2) / det;
            const double b = (c11 * r2 - c12 * r1) / det;
            // A handle that is negative or vanishing would fold the cubic; fall
            // back to the thirds of the chord.
            if (a > 0.001 * chord && b > 0.001 * chord) alpha = a, beta = b;
        }
        fit.seg = {q0, q0 + alpha * t0, qn - beta * t1, qn};

        // Power-basis coefficients: B, B' and B'' in a few multiplications,
        // since this loop is where a gear spends most of its time.
        const Segment& c = fit.seg;
        const Point k3 = c.p3 - 3 * c.p2 + 3 * c.p1 - c.p0;
        const Point k2 = 3 * (c.p2 - 2 * c.p1 + c.p0);
        const Point k1 = 3 * (c.p1 - c.p0);
        const auto at = [&](double t) { return ((k3 * t + k2) * t + k1) * t + c.p0; };
        double err = 0;
        for (int i = 0; i <= n; ++i) {
            double t = u[i];
            for (int step = 0; step < 4; ++step) {
                const Point diff = at(t) - q[i];
                const Point d1 = (3 * t * k3 + 2 * k2) * t + k1;
                const Point d2 = 6 * t * k3 + 2 * k2;
                const double den = dot(d1, d1) + dot(diff, d2);
                if (std::fabs(den) < 1e-15) break;
                t = std::clamp(t - dot(diff, d1) / den, 0.0, 1.0);
            }
            u[i] = t;
            err = std::max(err, length(at(t) - q[i]));
        }
        fit.err = err;
    }
    return fit;
}

struct Fitter {
    const std::function<Point(double)>& f;
    double t0, t1, tol, h;
    int samples, maxDepth;
    std::vector<Point> q;
    std::vector<double> u;
    SegmentList out;

    // Central-difference tangent in the direction of travel; the step comes from
    // the whole range so that neighbouring pieces agree on the tangent at their
    // common point. A range given backwards (t1 < t0) is fitted backwards.
    Point tangent(double t) const {
        const double lo = std::min(t0, t1), hi = std::max(t0, t1);
        return unitOrZero(f(std::clamp(t + h, lo, hi)) - f(std::clamp(t - h, lo, hi)));
    }

    void fit(double a, double b, int depth) {
        for (int j = 0; j < samples; ++j) q[j] = f(a + (b - a) * j / samples);
        q[samples] = f(b);  // exactly b, so neighbours share their end point
        const CubicFit c = fitOneCubic(q.data(), samples, tangent(a), tangent(b), u.data());
        if (c.err <= tol || depth >= maxDepth) {
            out.segments.push_back(c.seg);
            out.maxErr = std::max(out.maxErr, c.err);
            return;
        }
        const double mid = (a + b) / 2;
        fit(a, mid, depth + 1);
        fit(mid, b, depth + 1);
    }
};

}  // namespace

SegmentList fitCurve(const std::function<Point(double)>& f, double t0, double t1, double tol,
                     int samples, int maxDepth) {
    if (!std::isfinite(t0) || !std::isfinite(t1)) return {};
    samples = std::clamp(samples, 1, kMaxSamples);
    maxDepth = std::clamp(maxDepth, 0, kMaxDepth);
    Fitter fitter{f, t0, t1, tol, (t1 - t0) * 1e-5, samples, maxDepth, {}, {}, {}};
    fitter.q.resize(samples + 1);
    fitter.u.resize(samples + 1);
    fitter.fit(t0, t1, 0);
    return std::move(fitter.out);
}

double fitTolerance(double curveTolerance, double module) {
    const double c = (std::isnan(curveTolerance) || curveTolerance == 0) ? 0.002 : curveTolerance;
    const double m = (module > 0) ? module : 1;  // NaN and "no module" alike
    return std::max(0.0001, std::min(c, 0.02 * m));
}

}  // namespace tw::geometry
