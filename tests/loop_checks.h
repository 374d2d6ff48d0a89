// Checks on wheel outlines shared by the sprocket, pulley and chain tests: a
// loop is closed, and its flattened polygon never crosses itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geometry/path.h"

namespace tw::test {

using geometry::Loop;
using geometry::Point;
using geometry::Polyline;

/// Largest gap between a segment's end and the next segment's start, the last back to the first.
inline double largestJointGap(const Loop& loop) {
    double worst = 0;
    for (size_t k = 0; k < loop.size(); ++k)
        worst = std::max(worst, geometry::length(loop[k].p3 - loop[(k + 1) % loop.size()].p0));
    return worst;
}

namespace detail {
inline int orient(Point a, Point b, Point c) {
    const double v = geometry::cross(b - a, c - a);
    return (v > 0) - (v < 0);
}
}  // namespace detail

/// Two edges of the closed polygon that cross (or that fold back onto each
/// other at a shared corner), or none when the polygon is simple. A sweep over
/// x keeps this fast enough for outlines of many thousand points.
inline std::optional<std::pair<size_t, size_t>> selfCrossing(const Polyline& pts) {
    const size_t n = pts.size();
    if (n < 3) return std::nullopt;
    const auto a = [&](size_t i) { return pts[i]; };
    const auto b = [&](size_t i) { return pts[(i + 1) % n]; };
    for (size_t i = 0; i < n; ++i) {
        // Neighbouring edges share a corner; they fault only by doubling back.
        const Point u = b(i) - a(i), v = b((i + 1) % n) - a((i + 1) % n);
        if (std::fabs(geometry::cross(u, v)) <= 1e-12 * geometry::length(u) * geometry::length(v) &&
            geometry::dot(u, v) < 0)
            return std::pair{i, (i + 1) % n};
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    const auto minX = [&](size_t i) { return std::min(a(i).x, b(i).x); };
    const auto maxX = [&](size_t i) { return std::max(a(i).x, b(i).x); };
    std::sort(order.begin(), order.end(), [&](size_t i, size_t j) { return minX(i) < minX(j); });
    std::vector<size_t> active;
    for (const size_t e : order) {
        const double x = minX(e);
        std::erase_if(active, [&](size_t f) { return maxX(f) < x; });
        for (const size_t f : active) {
            if ((e + 1) % n == f || (f + 1) % n == e) continue;
            if (std::max(a(e).y, b(e).y) < std::min(a(f).y, b(f).y) ||
                std::max(a(f).y, b(f).y) < std::min(a(e).y, b(e).y))
                continue;
            const int o1 = detail::orient(a(e), b(e), a(f)), o2 = detail::orient(a(e), b(e), b(f));
            const int o3 = detail::orient(a(f), b(f), a(e)), o4 = detail::orient(a(f), b(f), b(e));
            if (o1 * o2 < 0 && o3 * o4 < 0) return std::pair{std::min(e, f), std::max(e, f)};
        }
        active.push_back(e);
    }
    return std::nullopt;
}

/// Empty when the loop is closed and its flattening is a simple polygon; else what is wrong.
inline std::string simpleClosedLoopFault(const Loop& loop, double tol) {
    if (loop.empty()) return "empty loop";
    if (largestJointGap(loop) > 1e-9) return "open joint";
    const Polyline pts = geometry::flattenLoop(loop, tol);
    if (const auto c = selfCrossing(pts))
        return "edges " + std::to_string(c->first) + " and " + std::to_string(c->second) + " of " +
               std::to_string(pts.size()) + " cross";
    return {};
}

}  // namespace tw::test
