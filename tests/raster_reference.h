// The scan converter's curve flattening as it was first written, kept for the
// tests that check the faster code against the plain one piece by piece.
#pragma once

#include <algorithm>
#include <cmath>

#include "views/raster/raster.h"

namespace tw::views::raster_reference {

/// A cubic in pixel space as straight pieces within `tol` of it, each end
/// handed to emit; a curve wholly outside `b` gives its chord alone.
template <class Emit>
void flatten(Point p0, Point p1, Point p2, Point p3, double tol, const raster::IRect& b,
             Emit&& emit) {
    constexpr int kMaxCurvePieces = 1000;
    const double minx = std::min({p0.x, p1.x, p2.x, p3.x}),
                 maxx = std::max({p0.x, p1.x, p2.x, p3.x});
    const double miny = std::min({p0.y, p1.y, p2.y, p3.y}),
                 maxy = std::max({p0.y, p1.y, p2.y, p3.y});
    if (maxy <= b.y0 || miny >= b.y1 || maxx <= b.x0 || minx >= b.x1) {
        emit(p3);
        return;
    }
    using geometry::length;
    const double dd = std::max(length(p0 - 2 * p1 + p2), length(p1 - 2 * p2 + p3));
    double pieces = std::ceil(std::sqrt(0.75 * dd / tol));
    if (!std::isfinite(pieces) || pieces < 1) pieces = 1;
    const int n = static_cast<int>(std::min<double>(pieces, kMaxCurvePieces));
    for (int i = 1; i < n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        const double a = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, d = t * t * t;
        emit(Point{a * p0.x + c1 * p1.x + c2 * p2.x + d * p3.x,
                   a * p0.y + c1 * p1.y + c2 * p2.y + d * p3.y});
    }
    emit(p3);
}

}  // namespace tw::views::raster_reference
