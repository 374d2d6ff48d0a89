// What the scan converter's parts share: the pull-in of far coordinates,
// quick floors and ceilings, and the walk of a path's curves as straight
// pieces in pixels. Private to views/raster/.
#pragma once

#include <algorithm>
#include <cmath>

#include "views/raster/raster.h"

namespace tw::views::raster::detail {

using geometry::cross;
using geometry::dot;
using geometry::length;

// Coordinates beyond this many pixels are pulled in to it before any
// arithmetic, so a stray huge number can neither overflow nor stall a loop.
inline constexpr double kFar = 1e9;
// More pieces than this for one curve is a curve far bigger than any surface.
inline constexpr int kMaxCurvePieces = 1000;
// Strokes up to this wide (px) may be drawn as hairlines.
inline constexpr double kHairline = 2.5;
// Coverage keeps stretches of one alpha this long as that alpha alone; gaps
// shorter than the bridge are cheaper painted through (as zeros) than started anew.
inline constexpr int kSolidRun = 32;
inline constexpr int kBridgeGap = 8;

inline bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Floor and ceiling of a number within ±kFar (so within int), without a
// library call: the hot loops take them for every row and column.
inline int ifloor(double v) {
    const int i = static_cast<int>(v);
    return i - (v < i);
}
inline int iceil(double v) {
    const int i = static_cast<int>(v);
    return i + (v > i);
}

inline Point clampFar(Point p) {
    return {std::clamp(p.x, -kFar, kFar), std::clamp(p.y, -kFar, kFar)};
}

// The straight pieces of a cubic in pixel space, within `tol` of it. A curve
// wholly outside the kept rows or columns only needs its chord: what it
// encloses there is the same for every pixel inside.
template <class Emit>
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tol, const IRect& b, Emit&& emit) {
    const double minx = std::min({p0.x, p1.x, p2.x, p3.x}),
                 maxx = std::max({p0.x, p1.x, p2.x, p3.x});
    const double miny = std::min({p0.y, p1.y, p2.y, p3.y}),
                 maxy = std::max({p0.y, p1.y, p2.y, p3.y});
    if (maxy <= b.y0 || miny >= b.y1 || maxx <= b.x0 || minx >= b.x1) {
        emit(p3);
        return;
    }
    // The larger second difference (one square root for both: it is monotone),
    // and the pieces it needs, rounded up without a library call.
    const Point d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
    const double dd = std::sqrt(std::max(dot(d1, d1), dot(d2, d2)));
    const double pieces = std::sqrt(0.75 * dd / tol);
    int n = 1;
    if (pieces <= kMaxCurvePieces)
        n = std::max(iceil(pieces), 1);
    else if (std::isfinite(pieces))
        n = kMaxCurvePieces;
    for (int i = 1; i < n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        const double a = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, d = t * t * t;
        emit(Point{a * p0.x + c1 * p1.x + c2 * p2.x + d * p3.x,
                   a * p0.y + c1 * p1.y + c2 * p2.y + d * p3.y});
    }
    emit(p3);
}

// Walks a path's ops in pixel space: starts, straight pieces and closes.
template <class Start, class To, class Close>
void walkPath(const Path& path, const Affine& m, double tol, const IRect& b, Start&& start, To&& to,
              Close&& close) {
    const auto& pts = path.points();
    std::size_t k = 0;
    Point cur{0, 0};
    for (Path::Op op : path.ops()) {
        switch (op) {
            case Path::Op::Move:
                cur = clampFar(apply(m, pts[k++]));
                start(cur);
                break;
            case Path::Op::Line:
                cur = clampFar(apply(m, pts[k++]));
                to(cur);
                break;
            case Path::Op::Curve: {
                const Point c1 = clampFar(apply(m, pts[k])), c2 = clampFar(apply(m, pts[k + 1])),
                            p = clampFar(apply(m, pts[k + 2]));
                k += 3;
                flattenCubic(cur, c1, c2, p, tol, b, to);
                cur = p;
                break;
            }
            case Path::Op::Close:
                close();
                break;
        }
    }
}

}  // namespace tw::views::raster::detail
