// The outline loops of a solid as both STEP writers take them: tidied so each
// segment starts exactly where the one before ends, sampled for the area and
// nesting tests that tell boundaries from holes. Header only, so that the STEP
// module, which cannot link the engine, nests loops by the same rule as the
// engine's own writer.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/path.h"

namespace tw::output::loops {

using geometry::Loop;
using geometry::Point;
using geometry::Segment;

inline Point bezierAt(const Segment& s, double u) {
    const double v = 1 - u;
    const double a = v * v * v, b = 3 * v * v * u, c = 3 * v * u * u, d = u * u * u;
    return {a * s.p0.x + b * s.p1.x + c * s.p2.x + d * s.p3.x,
            a * s.p0.y + b * s.p1.y + c * s.p2.y + d * s.p3.y};
}

/// The loop with every segment starting exactly where the one before ends, and
/// without segments of no extent.
inline Loop tidy(const Loop& loop) {
    const auto dist = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); };
    Loop out;
    for (const Segment& s : loop) {
        const double reach = std::max({dist(s.p0, s.p1), dist(s.p0, s.p2), dist(s.p0, s.p3)});
        if (reach > 1e-9 && std::isfinite(reach)) out.push_back(s);
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].p0 = out[(i + out.size() - 1) % out.size()].p3;
    return out;
}

/// Eight points along each segment, enough for areas and nesting.
inline std::vector<Point> sampled(const Loop& loop) {
    std::vector<Point> pts;
    pts.reserve(loop.size() * 8);
    for (const Segment& s : loop)
        for (int k = 0; k < 8; ++k) pts.push_back(bezierAt(s, k / 8.0));
    return pts;
}

/// Signed area of a polygon: positive when it runs anticlockwise.
inline double area(const std::vector<Point>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point& q = p[(i + 1) % p.size()];
        a += p[i].x * q.y - q.x * p[i].y;
    }
    return a / 2;
}

inline bool contains(const std::vector<Point>& poly, Point p) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point &a = poly[i], &b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

/// A loop of a solid with what nesting needs: its sampled points, the size
/// of its area and how many loops it lies inside (even: a boundary, odd: a hole).
struct Nested {
    Loop loop;
    bool teeth = false;
    std::vector<Point> pts;
    double absArea = 0;
    int depth = 0;
};

/// The tidied loops of `teeth` then `plain` with their depths; loops of no
/// extent or area are left out.
inline std::vector<Nested> nest(const std::vector<Loop>& teeth, const std::vector<Loop>& plain) {
    std::vector<Nested> out;
    for (const auto* path : {&teeth, &plain})
        for (const Loop& raw : *path) {
            Nested L;
            L.loop = tidy(raw);
            if (L.loop.empty()) continue;
            L.teeth = path == &teeth;
            L.pts = sampled(L.loop);
            L.absArea = std::fabs(area(L.pts));
            if (L.absArea > 0) out.push_back(std::move(L));
        }
    for (Nested& L : out)
        for (const Nested& o : out)
            if (&o != &L && o.absArea > L.absArea && contains(o.pts, L.pts.front())) ++L.depth;
    return out;
}

}  // namespace tw::output::loops
