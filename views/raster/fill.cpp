// Scan conversion by accumulation: every edge leaves, in each pixel it
// crosses, the height it spans there (cover) less the part of that pixel it
// leaves to its left (area), and that area in the next pixel. Summing a row
// left to right gives each pixel's winding; where nothing was left the sum
// stays as it was, so a sweep skips untouched stretches and a wide shape costs
// its outline plus its painted pixels.
#include "views/raster/raster.h"
#include "views/raster/raster_internal.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tw::views::raster {

using namespace detail;

void Rasterizer::polygon(const Point* pts, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) line(pts[i], pts[(i + 1) % n]);
}

void Rasterizer::line(Point a, Point b) {
    if (!finite(a) || !finite(b) || bounds_.empty()) return;
    edge(clampFar(a), clampFar(b));
}

// A line whose ends are known finite and within kFar, in bounds not empty.
inline void Rasterizer::edge(Point a, Point b) {
    float dir = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
    }
    const double top = bounds_.y0, bottom = bounds_.y1;
    // An edge rising less than this leaves no cover worth keeping, and its
    // slope could overflow.
    if (b.y - a.y < 1e-9 || b.y <= top || a.y >= bottom) return;
    Point p = a, q = b;
    if (a.y < top || b.y > bottom) {
        const double dxdy = (b.x - a.x) / (b.y - a.y);
        if (p.y < top) p = {a.x + (top - a.y) * dxdy, top};
        if (q.y > bottom) q = {a.x + (bottom - a.y) * dxdy, bottom};
    }
    // Split where the edge crosses the left and right bounds; beyond them an
    // edge is laid onto the bound itself, which leaves every pixel inside alone.
    const double left = bounds_.x0, right = bounds_.x1;
    const bool inside = std::min(p.x, q.x) >= left && std::max(p.x, q.x) <= right;
    if (inside) {
        if (q.y > p.y) edgeRows(p, q, dir);
        return;
    }
    double ts[4] = {0, 0, 0, 1};
    int nt = 1;
    if (q.x != p.x)
        for (double x : {left, right}) {
            const double t = (x - p.x) / (q.x - p.x);
            if (t > 0 && t < 1) ts[nt++] = t;
        }
    if (nt == 3 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
    ts[nt++] = 1;
    Point prev = p;
    for (int i = 1; i < nt; ++i) {
        const Point next = i + 1 == nt ? q : p + ts[i] * (q - p);
        const Point c0{std::clamp(prev.x, left, right), prev.y},
            c1{std::clamp(next.x, left, right), next.y};
        if (c1.y > c0.y) edgeRows(c0, c1, dir);
        prev = next;
    }
}

namespace {

// Marks the block of accumulator x as touched.
inline void touch(std::uint64_t* blocks, int x) {
    const auto k = static_cast<unsigned>(x) / 32;
    blocks[k / 64] |= std::uint64_t{1} << (k % 64);
}

}  // namespace

// An edge within the bounds, downwards, split into its row pieces. Each row's
// piece starts where the last one ended, so every crossing of a row boundary
// is worked out once.
[[gnu::always_inline]] inline void Rasterizer::edgeRows(Point c0, Point c1, float dir) {
    static_assert(kBlock == 32, "touch() marks blocks of 32");
    const double left = bounds_.x0, right = bounds_.x1;
    const double slope = (c1.x - c0.x) / (c1.y - c0.y);
    // A split point may round a hair past the bounds' bottom row.
    const int r0 = std::max(ifloor(c0.y), bounds_.y0), r1 = std::min(iceil(c1.y), bounds_.y1);
    if (r0 >= r1) return;
    const int rel0 = r0 - bounds_.y0, rel1 = r1 - 1 - bounds_.y0;
    if (minRow_ > maxRow_) {
        minRow_ = rel0;
        maxRow_ = rel1;
    } else {
        minRow_ = std::min(minRow_, rel0);
        maxRow_ = std::max(maxRow_, rel1);
    }
    const std::ptrdiff_t stride = stride_, words = words_;
    const int width = width_;
    float* acc = acc_.data() + rel0 * stride;
    std::uint64_t* blocks = blocks_.data() + rel0 * words;
    double ya = std::max(c0.y, static_cast<double>(r0));
    double xa = std::clamp(c0.x + (ya - c0.y) * slope, left, right) - left;
    double rowEnd = r0 + 1.0;
    for (int row = r0; row < r1; ++row, acc += stride, blocks += words, rowEnd += 1) {
        const double yb = std::min(c1.y, rowEnd);
        const double xb = std::clamp(c0.x + (yb - c0.y) * slope, left, right) - left;
        if (yb > ya) {
            // The piece from its left end; one on the right bound itself
            // touches nothing inside.
            const bool back = xa > xb;
            const double xl = back ? xb : xa, xr = back ? xa : xb;
            const int c = static_cast<int>(xl);
            if (c < width) {
                // Each piece in column c leaves its cover less its area at c
                // and the area at c + 1, so the running sum past it carries
                // the whole cover. Most lie within one column: one deposit.
                if (xr - xl < 1e-12 || xr <= c + 1.0) {
                    const double dy = dir * (yb - ya);
                    const double area =
                        xr - xl < 1e-12 ? dy * (xl - c) : dy * 0.5 * ((xl - c) + (xr - c));
                    acc[c] += static_cast<float>(dy - area);
                    acc[c + 1] += static_cast<float>(area);
                    touch(blocks, c);
                    if (((c + 1) & (kBlock - 1)) == 0) touch(blocks, c + 1);
                } else {
                    rowPiece(acc, blocks, xl, back ? yb : ya, xr, back ? ya : yb,
                             back ? -dir : dir);
                }
            }
        }
        xa = xb;
        ya = yb;
    }
}

// A piece across several columns of a row, from its left end xa (in column
// c < width) to xb, x relative to the bounds.
inline void Rasterizer::rowPiece(float* acc, std::uint64_t* blocks, double xa, double ya, double xb,
                                 double yb, float dir) {
    int c = static_cast<int>(xa);
    touch(blocks, c);
    const double slope = (yb - ya) / (xb - xa);
    double xc = xa, yc = ya;
    for (;;) {
        const double xn = std::min(c + 1.0, xb);
        const double yn = xn >= xb ? yb : ya + (xn - xa) * slope;
        const double dy = dir * (yn - yc);
        const double area = dy * 0.5 * ((xc - c) + (xn - c));
        acc[c] += static_cast<float>(dy - area);
        acc[c + 1] += static_cast<float>(area);
        if (((c + 1) & (kBlock - 1)) == 0) touch(blocks, c + 1);
        if (xn >= xb || c + 1 >= width_) break;
        ++c;
        xc = xn;
        yc = yn;
    }
}
void addFill(Rasterizer& r, const Path& path, const Affine& m, double tolerance) {
    if (r.bounds().empty()) return;
    // Each point is checked for being a number and pulled within kFar once,
    // not once for every edge it ends.
    Point start{0, 0}, cur{0, 0};
    bool open = false, startOk = true, curOk = true;
    auto closeIt = [&] {
        if (open && curOk && startOk) r.edge(cur, start);
        cur = start;
        curOk = startOk;
        open = false;
    };
    walkPath(
        path, m, tolerance, r.bounds(),
        [&](Point p) {
            closeIt();
            start = cur = p;
            startOk = curOk = finite(p);
            open = true;
        },
        [&](Point p) {
            p = clampFar(p);  // a curve's points may lie an ulp past kFar
            const bool ok = finite(p);
            if (ok && curOk) r.edge(cur, p);
            cur = p;
            curOk = ok;
        },
        closeIt);
    closeIt();
}
void addFill(Rasterizer& r, const Flattened& path) {
    if (r.bounds().empty()) return;
    // The edges addFill would add walking the path itself, in the same order:
    // a point's edges only when both ends are numbers, each sub-path closed.
    for (const auto& sub : path.subs) {
        const Point* p = path.pts.data() + sub.at;
        const Point start = p[0];
        const bool startOk = finite(start);
        Point cur = start;
        bool curOk = startOk;
        for (std::size_t k = 1; k < sub.n; ++k) {
            const Point q = clampFar(p[k]);
            const bool ok = finite(q);
            if (ok && curOk) r.edge(cur, q);
            cur = q;
            curOk = ok;
        }
        if (curOk && startOk) r.edge(cur, start);
    }
}

}  // namespace tw::views::raster
