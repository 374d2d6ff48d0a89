// The scan converter's fill path against a plain reference kept here: the
// straightforward accumulate-and-sweep it was first written as, every edge
// split into row pieces and every row swept pixel by pixel. The fast path must
// give the same spans and alphas for any shape, bounds, map and fill rule,
// and leave the rasterizer clean for whatever it draws next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "tests/raster_reference.h"
#include "views/raster/raster.h"

namespace tw::views {
namespace {

using raster::Coverage;
using raster::IRect;
using raster::Rasterizer;

namespace ref {

// Beyond this range points are pulled in rather than dropped, so an infinite coordinate still
// yields an edge. NaN comes through std::clamp unchanged, because both of its comparisons are
// false, and Fill::line() then discards that edge.
constexpr double kFar = 1e9;

Point clampFar(Point p) {
    return {std::clamp(p.x, -kFar, kFar), std::clamp(p.y, -kFar, kFar)};
}
bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Coverage::add as it first was: solid spans from 32 pixels, gaps under 8 bridged.
void add(Coverage& c, int y, int x, int n, std::uint8_t alpha) {
    if (n <= 0) return;
    // A solid span keeps its one alpha in the span itself and appends nothing to alphas, so its
    // offset is just where the next stored alphas will go. 32 pixels at alpha 255 add one span and
    // no alphas; 31 pixels add 31 alphas.
    if (n >= 32 && alpha != 0) {
        c.spans.push_back({y, x, n, static_cast<std::uint32_t>(c.alphas.size()), alpha});
        return;
    }
    // Extending works because the last span, when not solid, owns the tail of alphas, so appending
    // there keeps its pixels contiguous. With a last span at x 10, n 5, a run at x 18, n 4 has gap
    // 3: three zeros and four alphas are appended and n becomes 12. A gap of 8 starts a new span.
    if (!c.spans.empty() && c.spans.back().y == y && !c.spans.back().solid) {
        Coverage::Span& last = c.spans.back();
        const int gap = x - (last.x + last.n);
        if (gap >= 0 && gap < 8) {
            c.alphas.insert(c.alphas.end(), static_cast<std::size_t>(gap), std::uint8_t{0});
            c.alphas.insert(c.alphas.end(), static_cast<std::size_t>(n), alpha);
            last.n += gap + n;
            return;
        }
    }
    c.spans.push_back({y, x, n, static_cast<std::uint32_t>(c.alphas.size())});
    c.alphas.insert(c.alphas.end(), static_cast<std::size_t>(n), alpha);
}

// Accumulation over the whole bounds, swept pixel by pixel.
class Fill {
  public:
    // An inverted rectangle would give a negative width or height, which turns huge in the size_t
    // casts below, so it is replaced before anything is measured.
    explicit Fill(const IRect& b) : b_(b.empty() ? IRect{} : b) {
        w_ = b_.x1 - b_.x0;
        // Each row is wider than the bounds because a deposit in the last column w_ - 1 also
        // writes to column w_. sweep() never reads that far.
        acc_.assign(static_cast<std::size_t>(b_.y1 - b_.y0) * static_cast<std::size_t>(w_ + 2),
                    0.0f);
    }
    const IRect& bounds() const { return b_; }

    // Adds one directed edge. It is turned to run downwards with dir remembering the original
    // sense, clipped to the rows of the bounds, cut where it crosses the sides, and handed to
    // piece() one row at a time.
    void line(Point a, Point b) {
        if (!finite(a) || !finite(b) || b_.empty()) return;
        a = clampFar(a);
        b = clampFar(b);
        float dir = 1;
        if (a.y > b.y) {
            std::swap(a, b);
            dir = -1;
        }
        const double top = b_.y0, bottom = b_.y1;
        // A flat edge changes no winding between rows, and leaving here also keeps the division
        // below away from a zero height. Edges wholly above or below the bounds touch no row and
        // can go.
        if (b.y - a.y < 1e-9 || b.y <= top || a.y >= bottom) return;
        const double dxdy = (b.x - a.x) / (b.y - a.y);
        Point p = a, q = b;
        if (p.y < top) p = {a.x + (top - a.y) * dxdy, top};
        if (q.y > bottom) q = {a.x + (bottom - a.y) * dxdy, bottom};
        // What sticks out sideways is moved onto the border, not dropped: an edge left of the
        // bounds still changes the winding of every pixel to its right. For bounds 0 to 10 and an
        // edge from (-5, 0) to (15, 20) the cuts are at t 0.25 and 0.75, giving an upright part at
        // x 0 for y 0 to 5, the slanted middle, and an upright part at x 10 for y 15 to 20.
        const double left = b_.x0, right = b_.x1;
        double ts[4] = {0, 0, 0, 1};
        int nt = 1;
        const bool inside = std::min(p.x, q.x) >= left && std::max(p.x, q.x) <= right;
        if (q.x != p.x && !inside)
            for (double x : {left, right}) {
                const double t = (x - p.x) / (q.x - p.x);
                if (t > 0 && t < 1) ts[nt++] = t;
            }
        // The left crossing is always tried first, but an edge running leftwards meets the right
        // side earlier, so its two cuts arrive in the wrong order.
        if (nt == 3 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
        ts[nt++] = 1;
        Point prev = p;
        for (int i = 1; i < nt; ++i) {
            // The last part ends at q itself, so rounding in the interpolation cannot shorten or
            // lengthen the edge.
            const Point next = i + 1 == nt ? q : p + ts[i] * (q - p);
            const Point c0{std::clamp(prev.x, left, right), prev.y},
                c1{std::clamp(next.x, left, right), next.y};
            if (c1.y > c0.y) {
                const double slope = (c1.x - c0.x) / (c1.y - c0.y);
                // A part from y 2.25 to 4.5 visits rows 2, 3 and 4 with heights 0.75, 1 and 0.5.
                for (int row = static_cast<int>(std::floor(c0.y)); row < std::ceil(c1.y); ++row) {
                    const double ya = std::max(c0.y, static_cast<double>(row)),
                                 yb = std::min(c1.y, static_cast<double>(row) + 1);
                    if (yb <= ya) continue;
                    // Rounding in the slope can push x a hair past the side. The clamp keeps the
                    // column index in piece() from going negative.
                    piece(row, std::clamp(c0.x + (ya - c0.y) * slope, left, right), ya,
                          std::clamp(c0.x + (yb - c0.y) * slope, left, right), yb, dir);
                }
            }
            prev = next;
        }
    }

    // Turns the stored differences into alphas: the running sum along a row is the signed winding
    // coverage at each pixel, and equal neighbouring alphas are gathered into runs for add().
    Coverage sweep(FillRule rule) {
        Coverage out;
        for (int r = 0; r < b_.y1 - b_.y0; ++r) {
            const float* acc = row(r);
            float sum = 0;
            int runStart = 0;
            std::uint8_t runAlpha = 0;
            for (int x = 0; x < w_; ++x) {
                sum += acc[x];
                float a = std::abs(sum);
                if (rule == FillRule::EvenOdd) {
                    // Even-odd folds the coverage into a zigzag with period 2: 1.25 becomes 0.75,
                    // 2 becomes 0, and 2.25 becomes 0.25. Nonzero only caps it at 1.
                    if (a >= 2) a = std::fmod(a, 2.0f);
                    if (a > 1) a = 2 - a;
                } else {
                    a = std::min(a, 1.0f);
                }
                // Adding 0.5 before the truncation rounds to nearest, so half coverage gives 128.
                const auto alpha = static_cast<std::uint8_t>(a * 255 + 0.5f);
                if (alpha != runAlpha) {
                    if (runAlpha != 0)
                        add(out, r + b_.y0, runStart + b_.x0, x - runStart, runAlpha);
                    runAlpha = alpha;
                    runStart = x;
                }
            }
            // A run that reaches the right side sees no change of alpha to end it, so it is
            // emitted here.
            if (runAlpha != 0) add(out, r + b_.y0, runStart + b_.x0, w_ - runStart, runAlpha);
        }
        return out;
    }

  private:
    float* row(int r) {
        return acc_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w_ + 2);
    }

    // Deposits the part of an edge lying within one row, walking its pixels from left to right.
    void piece(int rowY, double xa, double ya, double xb, double yb, float dir) {
        const int r = rowY - b_.y0;
        if (r < 0 || r >= b_.y1 - b_.y0) return;
        // Swapping the ends reverses the sign of yb - ya, and negating dir reverses it back, so
        // the winding stays the same whichever way the edge leans.
        if (xa > xb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
            dir = -dir;
        }
        xa -= b_.x0;
        xb -= b_.x0;
        int c = static_cast<int>(xa);
        // A part on the right border lies to the right of every pixel in the row and affects none
        // of them.
        if (c >= w_) return;
        float* acc = row(r);
        // cover is the signed height crossed in pixel x, and area the share of it lost to the left
        // of the edge. The next column gets area back, so the running sum is full from there on.
        // An upright edge at x 2.25 through a whole row deposits 0.75 in column 2 and 0.25 in
        // column 3, and the sums read 0.75, 1, 1 and so on.
        auto deposit = [&](int x, double cover, double area) {
            acc[x] += static_cast<float>(cover - area);
            acc[x + 1] += static_cast<float>(area);
        };
        // Nearly upright parts are treated as upright, since the slope below would divide by
        // almost nothing.
        if (xb - xa < 1e-12) {
            const double dy = dir * (yb - ya);
            deposit(c, dy, dy * (xa - c));
            return;
        }
        const double slope = (yb - ya) / (xb - xa);
        double xc = xa, yc = ya;
        for (;;) {
            const double xn = std::min(c + 1.0, xb);
            // The last pixel takes yb exactly, so the heights deposited along the way add up to
            // the height of the whole part.
            const double yn = xn >= xb ? yb : ya + (xn - xa) * slope;
            const double dy = dir * (yn - yc);
            deposit(c, dy, dy * 0.5 * ((xc - c) + (xn - c)));
            if (xn >= xb || c + 1 >= w_) break;
            ++c;
            xc = xn;
            yc = yn;
        }
    }

    IRect b_;
    int w_ = 0;
    // Signed coverage differences, row after row; they mean nothing until summed from the left.
    std::vector<float> acc_;
};

void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tol, const IRect& b,
                  std::vector<Point>& out) {
    raster_reference::flatten(p0, p1, p2, p3, tol, b, [&out](Point p) { out.push_back(p); });
}

// A path's filled area: every sub-path closed, curves flattened.
void addFill(Fill& f, const Path& path, const Affine& m, double tol) {
    const auto& pts = path.points();
    std::size_t k = 0;
    Point start{0, 0}, cur{0, 0};
    bool open = false;
    // Filling closes a sub-path whether or not the path says so. Clearing open keeps a Move or the
    // end of the path after a Close from adding the closing edge again.
    auto closeIt = [&] {
        if (open) f.line(cur, start);
        cur = start;
        open = false;
    };
    std::vector<Point> flat;
    for (Path::Op op : path.ops()) {
        switch (op) {
            case Path::Op::Move:
                closeIt();
                start = cur = clampFar(apply(m, pts[k++]));
                open = true;
                break;
            case Path::Op::Line: {
                const Point p = clampFar(apply(m, pts[k++]));
                f.line(cur, p);
                cur = p;
                break;
            }
            case Path::Op::Curve: {
                flat.clear();
                flattenCubic(cur, clampFar(apply(m, pts[k])), clampFar(apply(m, pts[k + 1])),
                             clampFar(apply(m, pts[k + 2])), tol, f.bounds(), flat);
                k += 3;
                // cur follows the flattened points, so the next edge starts exactly where the last
                // one ended and the outline has no gap.
                for (Point p : flat) {
                    f.line(cur, p);
                    cur = p;
                }
                break;
            }
            case Path::Op::Close:
                closeIt();
                break;
        }
    }
    // The last sub-path has no Move after it to close it.
    closeIt();
}

}  // namespace ref

// Where two coverages first differ, or "" when they are the same.
std::string firstDifference(const Coverage& got, const Coverage& want) {
    std::ostringstream s;
    const std::size_t n = std::min(got.spans.size(), want.spans.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto &g = got.spans[i], &w = want.spans[i];
        // The layout must match too, not just the pixels: a different split into spans or a
        // different offset into alphas counts as a difference.
        if (g.y != w.y || g.x != w.x || g.n != w.n || g.solid != w.solid || g.at != w.at) {
            s << "span " << i << ": got (y " << g.y << ", x " << g.x << ", n " << g.n << ", solid "
              << int(g.solid) << ", at " << g.at << "), want (y " << w.y << ", x " << w.x << ", n "
              << w.n << ", solid " << int(w.solid) << ", at " << w.at << ")";
            return s.str();
        }
        for (int x = g.x; x < g.x + g.n; ++x)
            if (g.alphaAt(got, x) != w.alphaAt(want, x)) {
                s << "pixel (" << x << ", " << g.y << "): got " << int(g.alphaAt(got, x))
                  << ", want " << int(w.alphaAt(want, x));
                return s.str();
            }
    }
    // Reached only when all the spans both sides have are equal, so what remains is a surplus of
    // spans or alphas on one side.
    if (got.spans.size() != want.spans.size())
        s << got.spans.size() << " spans, want " << want.spans.size();
    else if (got.alphas.size() != want.alphas.size())
        s << got.alphas.size() << " alphas, want " << want.alphas.size();
    return s.str();
}

// Shapes meant to find the corners of the fill path: many short edges as a
// tooth outline has, edges on pixel and block boundaries, vertical and flat
// edges, slivers, far-off and non-finite points, curves, holes either way.
class Shapes {
  public:
    explicit Shapes(unsigned seed) : rng_(seed) {}

    IRect bounds() {
        // Widths sit just below, on and just above 32 and 64, where a run turns solid or an
        // off-by-one would show; the large ones give long rows. Origins run from -60 to 59, so
        // negative coordinates are covered as well.
        static const int widths[] = {1, 2, 7, 31, 32, 33, 63, 64, 65, 97, 200, 1300, 2100, 4200};
        const int w = widths[pick(std::size(widths))];
        const int h = 1 + static_cast<int>(pick(70));
        const int x0 = static_cast<int>(pick(120)) - 60, y0 = static_cast<int>(pick(120)) - 60;
        return {x0, y0, x0 + w, y0 + h};
    }

    Path path(const IRect& b) {
        Path p;
        const int subs = 1 + static_cast<int>(pick(3));
        for (int s = 0; s < subs; ++s) {
            switch (pick(6)) {
                case 0:
                    polygon(p, b, 3 + static_cast<int>(pick(6)));
                    break;
                case 1:
                    polygon(p, b, 40 + static_cast<int>(pick(200)));
                    break;
                case 2:
                    ring(p, b);
                    break;
                case 3:
                    curvy(p, b);
                    break;
                case 4:
                    wild(p, b);
                    break;
                default:
                    sliver(p, b);
                    break;
            }
            // About a third of the sub-paths get no explicit close here, which exercises the
            // implicit closing of fills.
            if (pick(3) != 0) p.close();
        }
        return p;
    }

    Affine map() {
        // Half the maps are the identity, since a rotation would move points off the pixel
        // boundaries that coord() puts them on.
        if (pick(2) == 0) return {};
        const double a = real(0, 6.3), s = real(0.5, 2);
        return {s * std::cos(a), s * std::sin(a), -s * std::sin(a),
                s * std::cos(a), real(-20, 20),   real(-20, 20)};
    }

    // Gives 0 to n - 1; n must be at least 1, or n - 1 wraps round.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    double real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

  private:
    // A coordinate around [lo, hi): often on a pixel or half pixel, sometimes past either end.
    double coord(double lo, double hi) {
        // Values reach 30% of the extent plus 2 past each end: for 0 to 200 that is -62 to 262.
        const double m = (hi - lo) * 0.3 + 2;
        double v = real(lo - m, hi + m);
        switch (pick(5)) {
            case 0:
                v = std::round(v);
                break;
            case 1:
                v = std::round(v * 2) / 2;
                break;
            case 2:
                v = std::round(v / 32) * 32;
                break;
            default:
                break;
        }
        return v;
    }
    Point point(const IRect& b) { return {coord(b.x0, b.x1), coord(b.y0, b.y1)}; }

    void polygon(Path& p, const IRect& b, int n) {
        // Short edges: each point a small step from the last, as along a tooth.
        Point q = point(b);
        p.moveTo(q);
        // Either steps of up to 3 pixels, or steps of half the width plus 4, which cross many
        // pixels at once.
        const double step = pick(2) ? 3 : (b.x1 - b.x0) / 2.0 + 4;
        for (int i = 1; i < n; ++i) {
            q = pick(8) == 0 ? point(b) : Point{q.x + real(-step, step), q.y + real(-step, step)};
            if (pick(6) == 0) q.x = std::round(q.x);
            if (pick(6) == 0) q.y = std::round(q.y);
            p.lineTo(q);
        }
    }
    void ring(Path& p, const IRect& b) {
        const Point c = point(b);
        const double R = real(1, (b.x1 - b.x0) * 0.7 + 3), r = R * real(0.3, 0.95);
        p.addCircle(c, R);
        // The hole turned either way: a hole under nonzero, or wound twice.
        const int n = 24 + static_cast<int>(pick(60));
        const double turn = pick(2) ? 1 : -1;
        // The last point repeats the first up to rounding, so close() adds an edge of almost no
        // length.
        for (int i = 0; i <= n; ++i) {
            const double a = turn * 2 * geometry::kPi * i / n;
            const Point q{c.x + r * std::cos(a), c.y + r * std::sin(a)};
            if (i == 0)
                p.moveTo(q);
            else
                p.lineTo(q);
        }
        p.close();
    }
    void curvy(Path& p, const IRect& b) {
        p.moveTo(point(b));
        const int n = 1 + static_cast<int>(pick(4));
        for (int i = 0; i < n; ++i) p.curveTo(point(b), point(b), point(b));
    }
    void wild(Path& p, const IRect& b) {
        const double inf = std::numeric_limits<double>::infinity();
        // The values lie on both sides of the 1e9 limit, so some stay as they are and others get
        // clamped.
        const double far[] = {1e7, -1e7, 1e12, -1e12, 1e300, -inf, inf, std::nan("")};
        p.moveTo(point(b));
        for (int i = 0; i < 6; ++i) {
            Point q = point(b);
            if (pick(2)) q.x = far[pick(std::size(far))];
            if (pick(2)) q.y = far[pick(std::size(far))];
            p.lineTo(q);
        }
    }
    void sliver(Path& p, const IRect& b) {
        // Thinner than a pixel, upright, flat, or along a diagonal.
        const Point a = point(b);
        const double w = real(0, 0.3);
        // Upright, flat and diagonal each come up a third of the time.
        const Point d = pick(3) == 0 ? Point{0, real(-40, 40)}
                        : pick(2)    ? Point{real(-40, 40), 0}
                                     : Point{real(-40, 40), real(-40, 40)};
        p.addPolyline({a, a + d, {a.x + d.x + w, a.y + d.y + w}, {a.x + w, a.y + w}}, true);
    }

    // One generator feeds the shapes and the choices made in the tests, so adding or removing a
    // single draw changes every case after it.
    std::mt19937 rng_;
};

TEST(RasterFill, GivesTheReferenceCoverageForAnyShape) {
    Shapes shapes(20261214);
    Rasterizer r;  // one for all: each sweep must leave it clean for the next
    int drawn = 0;
    for (int i = 0; i < 3000; ++i) {
        const IRect b = shapes.bounds();
        const Path path = shapes.path(b);
        const Affine m = shapes.map();
        const FillRule rule = shapes.pick(2) ? FillRule::NonZero : FillRule::EvenOdd;
        const double tol = shapes.pick(2) ? 0.1 : 0.3;

        ref::Fill want(b);
        ref::addFill(want, path, m, tol);
        const Coverage wantCov = want.sweep(rule);

        r.reset(b);
        raster::addFill(r, path, m, tol);
        Coverage got;
        r.sweep(rule, got);
        const std::string diff = firstDifference(got, wantCov);
        ASSERT_EQ(diff, "") << "case " << i << ", bounds (" << b.x0 << ", " << b.y0 << ") - ("
                            << b.x1 << ", " << b.y1 << ")";
        drawn += !wantCov.spans.empty();

        // Now and then edges left unswept, or thin lines, in between: neither
        // may leave anything behind for the next fill.
        if (shapes.pick(10) == 0) {
            // These edges are never swept, so the reset at the start of the next case has to
            // discard them, even though it may have other bounds.
            r.reset(shapes.bounds());
            raster::addFill(r, shapes.path(b), {}, tol);
        } else if (shapes.pick(10) == 0) {
            r.reset(b);
            r.hairline({b.x0 - 3.0, b.y0 + 0.5}, {b.x1 + 3.0, b.y1 - 0.5}, 1, Rasterizer::End::Open,
                       Rasterizer::End::Open);
            r.sweep(FillRule::NonZero, got);
        }
    }
    // The shapes must mostly land inside their bounds, or this proves little.
    EXPECT_GT(drawn, 2000);
}

TEST(RasterFill, LinesAndPolygonsGiveTheReferenceCoverage) {
    // Edges straight into the rasterizer, as a wide stroke lays its bands.
    Shapes shapes(7);
    Rasterizer r;
    for (int i = 0; i < 500; ++i) {
        const IRect b = shapes.bounds();
        std::vector<Point> pts;
        const int n = 3 + static_cast<int>(shapes.pick(30));
        for (int k = 0; k < n; ++k)
            pts.push_back({shapes.real(b.x0 - 5, b.x1 + 5), shapes.real(b.y0 - 5, b.y1 + 5)});
        ref::Fill want(b);
        for (int k = 0; k < n; ++k) want.line(pts[k], pts[(k + 1) % n]);
        // With no partner to cancel it, this edge adds one winding to everything on its right up
        // to the border: half a pixel in the first column, a full one after it.
        want.line({b.x0 + 0.5, b.y0 - 1.0}, {b.x0 + 0.5, b.y1 + 1.0});  // one open edge
        r.reset(b);
        r.polygon(pts.data(), pts.size());
        r.line({b.x0 + 0.5, b.y0 - 1.0}, {b.x0 + 0.5, b.y1 + 1.0});
        Coverage got;
        r.sweep(FillRule::NonZero, got);
        ASSERT_EQ(firstDifference(got, want.sweep(FillRule::NonZero)), "") << "case " << i;
    }
}

TEST(RasterFill, OneFlatteningServesAFillAndAStrokeAsTheirOwnWalksDo) {
    // A wheel body is filled and then outlined with the same path and map:
    // flattened once, each must come out exactly as from its own walk, in
    // either order, and the stroke must leave the shared flattening as it was.
    Shapes shapes(31);
    Rasterizer r;
    raster::Flattened flat;
    Coverage want, got;
    for (int i = 0; i < 1500; ++i) {
        const IRect b = shapes.bounds();
        const Path path = shapes.path(b);
        const Affine m = shapes.map();
        const FillRule rule = shapes.pick(2) ? FillRule::NonZero : FillRule::EvenOdd;
        const double tol = shapes.pick(2) ? 0.1 : 0.3;
        StrokeStyle style;
        const double widths[] = {0.3, 1, 1.2, 2, 4};
        style.width = widths[shapes.pick(std::size(widths))];
        style.cap = shapes.pick(2) ? LineCap::Butt : LineCap::Round;
        style.join = shapes.pick(2) ? LineJoin::Miter : LineJoin::Round;
        // A quarter of the strokes are dashed.
        if (shapes.pick(4) == 0) style.dash = {shapes.real(0.5, 6), shapes.real(0.5, 6)};

        raster::flatten(path, m, tol, b, flat);
        // A copy taken before the fill and the stroke use flat, to show afterwards that neither
        // changed it.
        const raster::Flattened before = flat;

        r.reset(b);
        raster::addFill(r, path, m, tol);
        r.sweep(rule, want);
        r.reset(b);
        raster::addFill(r, flat);
        r.sweep(rule, got);
        ASSERT_EQ(firstDifference(got, want), "") << "fill, case " << i;

        r.reset(b);
        const bool tookPath = raster::addStroke(r, path, m, style, tol);
        r.sweep(FillRule::NonZero, want);
        r.reset(b);
        const bool tookFlat = raster::addStroke(r, flat, m, style, tol);
        r.sweep(FillRule::NonZero, got);
        // Both walks must return the same answer, as well as leave the same coverage.
        ASSERT_EQ(tookFlat, tookPath) << "case " << i;
        ASSERT_EQ(firstDifference(got, want), "") << "stroke, case " << i;

        ASSERT_EQ(flat.subs.size(), before.subs.size()) << "case " << i;
        // Points are compared byte by byte because the wild shapes can leave NaN in them, and NaN
        // is unequal to itself even when nothing has changed.
        for (std::size_t k = 0; k < flat.pts.size(); ++k)
            ASSERT_TRUE(std::memcmp(&flat.pts[k], &before.pts[k], sizeof(Point)) == 0)
                << "case " << i << ", point " << k;
    }
}

}  // namespace
}  // namespace tw::views
