// Thin strokes drawn by the rasterizer against a plain model of them: every
// segment laid pixel by pixel into a whole-surface alpha grid, with no
// bookkeeping of touched rows, and thin strokes walked the straightforward way
// (a vector per sub-path). The fast paths must give the same coverage, span for
// span and byte for byte, on random, awkward and far-off input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/raster_reference.h"
#include "views/raster/raster.h"

namespace tw::views {
namespace {

using raster::Coverage;
using raster::IRect;
using raster::Rasterizer;
using End = Rasterizer::End;

namespace model {

// Far enough out that clamping cannot matter near the bounds, yet below 2147483647, so floor and
// ceil of a clamped coordinate still fit an int.
constexpr double kFar = 1e9;
// Wider strokes are cut to this width in hairline, so a width of 3 draws exactly like 2.5.
constexpr double kHairline = 2.5;

bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
int ifloor(double v) {
    return static_cast<int>(std::floor(v));
}
int iceil(double v) {
    return static_cast<int>(std::ceil(v));
}
Point clampFar(Point p) {
    return {std::clamp(p.x, -kFar, kFar), std::clamp(p.y, -kFar, kFar)};
}

// Hairlines into an alpha grid covering the whole bounds.
class Hair {
  public:
    explicit Hair(IRect b) : b_(b), W_(b.x1 - b.x0), H_(b.y1 - b.y0) {
        // Bounds with no width or height give an empty grid; the max calls keep a negative size
        // from becoming a huge one.
        px_.assign(static_cast<std::size_t>(std::max(W_, 0)) * std::max(H_, 0), 0);
    }

    // Steps along the longer axis one column at a time and gives the rows near the line an alpha
    // from their distance to it. Cells keep the largest alpha laid on them, so the order of
    // segments does not matter and overlaps never add up.
    void hairline(Point a, Point b, double width, End start, End end) {
        // The negated test also turns away a width that is not a number.
        if (!finite(a) || !finite(b) || b_.empty() || !(width > 0)) return;
        a = clampFar(a);
        b = clampFar(b);
        const Point d = b - a;
        const double len = std::sqrt(d.x * d.x + d.y * d.y);
        const double half = std::min(width, kHairline) / 2;
        // Too short to have a direction, and dividing by len would blow up. The point marks its
        // one pixel instead, with the width as coverage: 0.5 gives 0.5 * 255 + 0.5 = 128.
        if (len < 1e-9) {
            const int x = ifloor(a.x), y = ifloor(a.y);
            if (x < b_.x0 || x >= b_.x1 || y < b_.y0 || y >= b_.y1) return;
            auto& p = at(y - b_.y0, x - b_.x0);
            p = std::max(p, static_cast<std::uint8_t>(std::min(1.0, width) * 255 + 0.5));
            return;
        }
        const bool xMajor = std::abs(d.x) >= std::abs(d.y);
        const Point o{static_cast<double>(b_.x0), static_cast<double>(b_.y0)};
        Point p = a - o, q = b - o;
        // From here on x is the longer axis and y the shorter. Only the limits hi and mhi and the
        // final cell lookup need to know that the two were exchanged.
        if (!xMajor) {
            p = {p.y, p.x};
            q = {q.y, q.x};
        }
        End e0 = start, e1 = end;
        // The end kinds must travel with their points, or an open end would be trimmed at the
        // wrong side.
        if (p.x > q.x) {
            std::swap(p, q);
            std::swap(e0, e1);
        }
        const double slope = (q.y - p.y) / (q.x - p.x);
        const double cosA = std::abs(q.x - p.x) / len;
        // Half the width plus half a pixel is measured square to the line; dividing by cosA turns
        // it into a distance along the shorter axis. As x is the longer axis, cosA is at least
        // about 0.707, so this stays small.
        const double reach = (half + 0.5) / cosA;
        const int hi = xMajor ? W_ : H_, mhi = xMajor ? H_ : W_;
        const double from = std::max(p.x, -1.0), to = std::min(q.x, static_cast<double>(hi));
        // A shared end takes only the columns whose centres lie on the segment's own side, so two
        // segments meeting there split the columns between them. With a join at 5.5 the first
        // stops at ceil(5.0) - 1 = 4 and the next starts at ceil(5.0) = 5. Other ends take each
        // column they touch.
        const int cFirst = std::max(e0 == End::Shared ? iceil(from - 0.5) : ifloor(from), 0);
        const int cLast = std::min(e1 == End::Shared ? iceil(to - 0.5) - 1 : ifloor(to), hi - 1);
        const float h = static_cast<float>(half), ca = static_cast<float>(cosA);
        for (int c = cFirst; c <= cLast; ++c) {
            // Only an open end covers part of its column: a start at 2.25 leaves column 2 a span
            // of 0.75. Shared and joined ends count the column as whole.
            const double s0 = e0 == End::Open ? std::max(p.x, static_cast<double>(c)) : c;
            const double s1 = e1 == End::Open ? std::min(q.x, c + 1.0) : c + 1.0;
            const float span = static_cast<float>(std::min(1.0, s1 - s0));
            // An open end exactly on a pixel edge reaches into the next column by nothing, and
            // that column is skipped here.
            if (!(span > 0)) continue;
            // The column centre is held within the segment, so the line is not carried on past its
            // end points in the first and last columns.
            const double yc = p.y + (std::clamp(c + 0.5, p.x, q.x) - p.x) * slope;
            // Rows whose centres lie strictly within reach of the line. For a level line at yc 5.0
            // with half 0.5, reach is 1 and the rows are 4 and 5, each half covered with alpha
            // 128.
            const int r0 = std::max(ifloor(yc - reach - 0.5) + 1, 0);
            const int r1 = std::min(iceil(yc + reach - 0.5) - 1, mhi - 1);
            // Signed distance from the line to the row's centre, square to the line, growing by ca
            // per row. The results are compared byte for byte, so the float type and the repeated
            // addition are part of the result; computing t afresh for each row could round
            // differently.
            float t = static_cast<float>((r0 + 0.5 - yc) * cosA);
            for (int r = r0; r <= r1; ++r, t += ca) {
                const float cov =
                    std::max(0.0f, std::min(0.5f, t + h) - std::max(-0.5f, t - h)) * span;
                const auto v = static_cast<std::uint8_t>(std::min(1.0f, cov) * 255 + 0.5f);
                auto& px = xMajor ? at(r, c) : at(c, r);
                px = std::max(px, v);
            }
        }
    }

    // Spans of each row: covered stretches, blank gaps up to 16 kept as zeros.
    Coverage sweep() const {
        // Reads the grid without clearing it, so it can be called again with the same result.
        Coverage out;
        for (int r = 0; r < H_; ++r) {
            const std::uint8_t* m = &px_[static_cast<std::size_t>(r) * W_];
            int i = 0;
            while (i < W_) {
                while (i < W_ && m[i] == 0) ++i;
                if (i == W_) break;
                int last = i, e = i;
                for (;;) {
                    while (e < W_ && m[e]) last = e++;
                    while (e < W_ && m[e] == 0) ++e;
                    // The next covered cell joins the span if it is at most 16 cells past the last
                    // covered one: after cell 9, cell 25 joins and cell 26 starts a new span.
                    // Blanks at the end of a row are never included, since the span stops at last.
                    if (e == W_ || e - last > 16) break;
                }
                // The offset is the size of alphas before this span's bytes go in, so the span has
                // to be pushed first.
                out.spans.push_back({r + b_.y0, i + b_.x0, last + 1 - i,
                                     static_cast<std::uint32_t>(out.alphas.size())});
                out.alphas.insert(out.alphas.end(), m + i, m + last + 1);
                i = e;
            }
        }
        return out;
    }

  private:
    // Does no range check; callers clip row and column to the grid first.
    std::uint8_t& at(int r, int c) { return px_[static_cast<std::size_t>(r) * W_ + c]; }
    IRect b_;
    int W_, H_;
    std::vector<std::uint8_t> px_;
};

using raster_reference::flatten;

// The on stretches of a dash pattern along a polyline.
template <class Piece>
void dashes(std::vector<double> dash, double offset, const std::vector<Point>& pts, bool closed,
            Piece&& piece) {
    // Even entries are on and odd ones off, which only holds across a wrap if the count is even.
    // So {4, 2, 1} becomes 4 on, 2 off, 1 on, 4 off, 2 on, 1 off. The caller must pass a pattern
    // with a positive sum and at least two points.
    if (dash.size() % 2 == 1) {
        const auto copy = dash;
        dash.insert(dash.end(), copy.begin(), copy.end());
    }
    double period = 0;
    for (double d : dash) period += d;
    // Brings the offset into one period, negative ones included: -3 with a period of 10 becomes 7.
    offset = std::fmod(offset, period);
    if (offset < 0) offset += period;
    std::size_t i = 0;
    double rem = offset;
    // Finds the entry the path starts in. With {4, 2} and offset 5, the 4 is used up and 1 is
    // left, so the path starts inside the gap with 2 - 1 = 1 still to go.
    while (rem >= dash[i]) {
        rem -= dash[i];
        i = (i + 1) % dash.size();
    }
    rem = dash[i] - rem;
    bool on = i % 2 == 0;
    std::vector<Point> cur;
    if (on) cur.push_back(pts[0]);
    const std::size_t n = pts.size(), segs = closed ? n : n - 1;
    for (std::size_t s = 0; s < segs; ++s) {
        const Point a = pts[s], b = pts[(s + 1) % n];
        const double len = geometry::length(b - a);
        double done = 0;
        while (len - done > rem) {
            done += rem;
            // This point either ends the current piece or, coming out of a gap, is the first point
            // of the next one.
            cur.push_back(a + (done / len) * (b - a));
            if (on) {
                piece(cur);
                cur.clear();
            }
            on = !on;
            i = (i + 1) % dash.size();
            rem = dash[i];
        }
        // What is left of the entry carries over to the next segment; pushing the corner point
        // lets a dash bend round it.
        rem -= len - done;
        if (on) cur.push_back(b);
    }
    // A dash still running at the end is handed over as it is. On a closed path it is not merged
    // with the piece that began at the start.
    if (on && !cur.empty()) piece(cur);
}

// A thin stroke (one the stroker draws as hairlines) under an even map of scale
// lu; false, having drawn nothing, for a dash pattern too fine for the path.
bool stroke(Hair& hair, const IRect& bounds, const Path& path, const Affine& m, double lu,
            const StrokeStyle& style, double tol) {
    using geometry::length;
    const double h = style.width * lu / 2;
    // A width of zero or one that is not finite counts as handled with nothing drawn, so the
    // answer is true, not false.
    if (!(h > 0) || !std::isfinite(h)) return true;
    struct Sub {
        std::vector<Point> pts;
        bool closed = false, drawn = false;
    };
    std::vector<Sub> subs;
    auto to = [&](Point p) {
        // A path that draws before any move starts at the first point it hands over.
        if (subs.empty()) subs.push_back({{p}, false, false});
        subs.back().pts.push_back(p);
        subs.back().drawn = true;
    };
    const auto& pts = path.points();
    std::size_t k = 0;
    Point cur{0, 0};
    for (Path::Op op : path.ops()) {
        switch (op) {
            case Path::Op::Move:
                cur = clampFar(apply(m, pts[k++]));
                subs.push_back({{cur}, false, false});
                break;
            case Path::Op::Line:
                cur = clampFar(apply(m, pts[k++]));
                to(cur);
                break;
            case Path::Op::Curve: {
                const Point c1 = clampFar(apply(m, pts[k])), c2 = clampFar(apply(m, pts[k + 1])),
                            p = clampFar(apply(m, pts[k + 2]));
                k += 3;
                flatten(cur, c1, c2, p, tol, bounds, to);
                cur = p;
                break;
            }
            case Path::Op::Close:
                // Closing a sub-path with nothing drawn has no effect. Otherwise a new one starts
                // at the same first point, so lines after a close go on from there.
                if (subs.empty() || !subs.back().drawn) break;
                subs.back().closed = true;
                subs.push_back({{subs.back().pts.front()}, false, false});
                break;
        }
    }
    // Drops lone moves and the sub-paths opened after a close that nothing followed.
    std::erase_if(subs, [](const Sub& s) { return !s.drawn; });
    bool dashed = !style.dash.empty();
    double period = 0;
    for (double d : style.dash) {
        // One negative or non-finite entry, or a sum of zero, makes the whole stroke solid.
        if (!(d >= 0) || !std::isfinite(d)) dashed = false;
        period += d;
    }
    if (!(period > 0)) dashed = false;
    auto draw = [&](std::vector<Point> pts, bool closed) {
        const std::size_t n = pts.size();
        // A sub-path or dash without length shows as a dot, and only when the cap reaches beyond
        // its ends; butt caps leave nothing.
        if (n == 1 || (n == 2 && length(pts[1] - pts[0]) < 1e-9)) {
            if (style.cap != LineCap::Butt)
                hair.hairline(pts[0], pts[0], 2 * h, End::Open, End::Open);
            return;
        }
        // Drops points nearer than 0.4 pixel to the last one kept, but never the final point.
        // Along x, 0, 0.3, 0.5, 0.6 becomes 0, 0.5, 0.6.
        std::size_t m = 1;
        for (std::size_t i = 1; i < n; ++i)
            if (i + 1 == n || length(pts[i] - pts[m - 1]) >= 0.4) pts[m++] = pts[i];
        pts.resize(m);
        const std::size_t segs = closed ? m : m - 1;
        const End outer = style.cap != LineCap::Butt ? End::Joined : End::Open;
        // The main direction of a segment as 1, -1, 2 or -2, with ties going to x as in hairline.
        // Zero stands for no neighbour and so never matches.
        auto heading = [&](std::size_t i) {
            const Point d = pts[(i + 1) % m] - pts[i];
            return std::abs(d.x) >= std::abs(d.y) ? (d.x >= 0 ? 1 : -1) : (d.y >= 0 ? 2 : -2);
        };
        for (std::size_t i = 0; i < segs; ++i) {
            const bool first = i == 0, last = i + 1 == segs;
            const int cur = heading(i);
            const int prev = first ? (closed ? heading(segs - 1) : 0) : heading(i - 1);
            const int next = last ? (closed ? heading(0) : 0) : heading(i + 1);
            // Neighbours running the same way share the columns at their join. Where the path
            // turns or doubles back, both cover their end columns whole, so the corner has no gap.
            const End e0 = !closed && first ? outer : prev == cur ? End::Shared : End::Joined;
            const End e1 = !closed && last ? outer : next == cur ? End::Shared : End::Joined;
            hair.hairline(pts[i], pts[(i + 1) % m], 2 * h, e0, e1);
        }
    };
    if (dashed) {
        double total = 0, period = 0;
        for (double d : style.dash) period += d * lu;
        if (style.dash.size() % 2 == 1) period *= 2;
        for (const auto& s : subs)
            for (std::size_t i = 0; i + 1 < s.pts.size(); ++i)
                total += length(s.pts[i + 1] - s.pts[i]);
        // Refused before anything is drawn, so the grid stays blank. The negated test also refuses
        // a ratio that is not a number.
        if (!(total / period < 1e6)) return false;
    }
    for (auto& s : subs) {
        if (!dashed || s.pts.size() < 2) {
            draw(s.pts, dashed ? false : s.closed);
            continue;
        }
        std::vector<double> dash;
        // The points are already in pixels, so the dash lengths and offset, given in user units,
        // are scaled to match.
        for (double d : style.dash) dash.push_back(d * lu);
        dashes(dash, style.dashOffset * lu, s.pts, s.closed,
               [&](const std::vector<Point>& piece) { draw(piece, false); });
    }
    return true;
}

}  // namespace model

// The same check for both sides, with where they first differ.
void expectSame(const Coverage& got, const Coverage& want, const char* what) {
    // A failed ASSERT here leaves only this function; the calling test goes on to its next round.
    // Equal counts are needed before spans are compared by index.
    ASSERT_EQ(got.spans.size(), want.spans.size()) << what;
    for (std::size_t i = 0; i < want.spans.size(); ++i) {
        const auto &g = got.spans[i], &w = want.spans[i];
        ASSERT_TRUE(g.y == w.y && g.x == w.x && g.n == w.n && g.solid == w.solid)
            << what << ": span " << i << " at " << g.x << "," << g.y << " n " << g.n
            << " wanted at " << w.x << "," << w.y << " n " << w.n;
        // Alphas are read through each side's own coverage, so the two may store their bytes at
        // different offsets.
        for (int k = 0; k < w.n; ++k)
            ASSERT_EQ(g.alphaAt(got, w.x + k), w.alphaAt(want, w.x + k))
                << what << ": pixel " << w.x + k << "," << w.y;
    }
}

// Coordinates to draw with: mostly near or inside the bounds, some on pixel
// edges and centres, some far off, a few not numbers at all.
class Wild {
  public:
    // The seed is fixed, so a failing round comes back on the next run. Adding, removing or
    // reordering a draw changes all the input after it.
    explicit Wild(unsigned seed) : rng_(seed) {}
    double uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng_);
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool calm = false;  // no numbers beyond the far limit
    double coord(double lo, double hi) {
        // When calm, the range moves from 0..39 to 3..42, which puts the first three cases out of
        // reach; the extra values fall to the default.
        switch (pick(40) + (calm ? 3 : 0)) {
            case 0:
                return std::numeric_limits<double>::quiet_NaN();
            case 1:
                return pick(2) ? 1e300 : -1e300;
            case 2:
                return pick(2) ? 3e9 : -2e9;
            case 3:
                return std::floor(uniform(lo, hi));
            case 4:
                return std::floor(uniform(lo, hi)) + 0.5;
            case 5:
                return lo - uniform(0, 40);
            case 6:
                return hi + uniform(0, 40);
            default:
                return uniform(lo, hi);
        }
    }
    // A step from p: mostly the short ones outlines are made of.
    Point step(Point p) {
        const double len = pick(4) == 0 ? uniform(0, 60) : uniform(0, 3);
        switch (pick(12)) {
            case 0:
                return {p.x + len, p.y};
            case 1:
                return {p.x, p.y - len};
            case 2:
                return {p.x + len, p.y + len};
            case 3:
                return p;
            default: {
                const double a = uniform(0, 2 * geometry::kPi);
                return {p.x + len * std::cos(a), p.y + len * std::sin(a)};
            }
        }
    }
    // Relies on the values of End being numbered from zero.
    End end() { return static_cast<End>(pick(3)); }
    double width() {
        static const double kWidths[] = {1, 0.5, 1.25, 2, 2.5, 3, 0.05};
        return pick(2) ? kWidths[pick(7)] : uniform(0.01, 3);
    }

  private:
    std::mt19937 rng_;
};

TEST(RasterHairline, SegmentsCoverWhatThePlainModelCovers) {
    // One rasterizer for every round, as the drawing threads keep theirs, so
    // what one round leaves must not show in the next.
    Rasterizer r;
    Wild w(7);
    for (int round = 0; round < 3000; ++round) {
        const IRect b{w.pick(60) - 30, w.pick(60) - 30, 0, 0};
        // At least one pixel each way and usually up to 40; each fourth round may be up to 200
        // wide and each fifth up to 200 high.
        const IRect bounds{b.x0, b.y0, b.x0 + 1 + w.pick(round % 4 ? 40 : 200),
                           b.y0 + 1 + w.pick(round % 5 ? 40 : 200)};
        r.reset(bounds);
        model::Hair want(bounds);
        const int n = 1 + w.pick(round % 3 ? 12 : 200);
        Point p{w.coord(bounds.x0 - 3, bounds.x1 + 3), w.coord(bounds.y0 - 3, bounds.y1 + 3)};
        for (int i = 0; i < n; ++i) {
            const Point q = w.pick(8) ? w.step(p)
                                      : Point{w.coord(bounds.x0 - 3, bounds.x1 + 3),
                                              w.coord(bounds.y0 - 3, bounds.y1 + 3)};
            const double width = w.width();
            const End e0 = w.end(), e1 = w.end();
            r.hairline(p, q, width, e0, e1);
            want.hairline(p, q, width, e0, e1);
            // A point that is not finite would spoil each step taken from it, so the chain starts
            // again just inside the bounds.
            p = std::isfinite(q.x) && std::isfinite(q.y) ? q
                                                         : Point{bounds.x0 + 0.3, bounds.y0 + 0.7};
        }
        Coverage got;
        r.sweep(FillRule::NonZero, got);
        SCOPED_TRACE(round);
        expectSame(got, want.sweep(), "segments");
        // Now and then the area is dropped without a sweep; the next must start clean.
        if (round % 7 == 0) {
            r.reset(bounds);
            // Runs from the first row to the last, so marks left behind could show up anywhere
            // down the next area.
            r.hairline({bounds.x0 + 0.5, bounds.y0 + 0.5}, {bounds.x1 - 0.5, bounds.y1 - 0.5}, 1,
                       End::Open, End::Open);
        }
    }
}

// A random path of the kind the stage strokes: short steps, curves, closes,
// dots, several sub-paths, sometimes wild numbers.
Path randomPath(Wild& w, const IRect& b) {
    Path path;
    const int subs = 1 + w.pick(4);
    for (int s = 0; s < subs; ++s) {
        Point p{w.coord(b.x0, b.x1), w.coord(b.y0, b.y1)};
        if (w.pick(10) == 0) {
            path.addDot(p);
            continue;
        }
        // One time in six there is no move, so the lines carry on from whatever came before, or
        // open the path.
        if (w.pick(6)) path.moveTo(p);
        const int n = w.pick(8) ? w.pick(60) : w.pick(400);
        for (int i = 0; i < n; ++i) {
            const Point q =
                w.pick(20) ? w.step(p) : Point{w.coord(b.x0, b.x1), w.coord(b.y0, b.y1)};
            switch (w.pick(8)) {
                case 0:
                    path.curveTo(w.step(p), w.step(q), q);
                    break;
                case 1:
                    if (w.pick(4) == 0) path.close();
                    // Falls through so that a line follows the close directly, with no move
                    // between them.
                    [[fallthrough]];
                default:
                    path.lineTo(q);
            }
            if (std::isfinite(q.x) && std::isfinite(q.y)) p = q;
        }
        if (w.pick(2)) path.close();
    }
    return path;
}

TEST(RasterHairline, ThinStrokesDrawWhatThePlainModelDraws) {
    Rasterizer r;
    Wild w(11);
    for (int round = 0; round < 2000; ++round) {
        // The far corner is given as a position, not a size; it is at least 40, 30 while the near
        // one is at most 19, so the bounds are never empty.
        const IRect bounds{w.pick(40) - 20, w.pick(40) - 20, 40 + w.pick(200), 30 + w.pick(160)};
        // A map that turns, and every fourth round scales, evenly.
        const double scale = round % 4 ? 1 : w.uniform(0.2, 5),
                     turn = w.uniform(0, 2 * geometry::kPi);
        const Affine m{scale * std::cos(turn),
                       scale * std::sin(turn),
                       -scale * std::sin(turn),
                       scale * std::cos(turn),
                       0,
                       0};
        // The length of the mapped x unit, which for this even map is the scale: at scale 2, a
        // stroke 1 px wide has a user width of 0.5.
        const double lu = geometry::length(Point{m.xx, m.yx});
        StrokeStyle st;
        st.cap = static_cast<LineCap>(w.pick(3));
        st.join = static_cast<LineJoin>(w.pick(3));
        // Thin: up to 1.25 px with any cap, up to 2.5 px with butt caps.
        const double px = st.cap == LineCap::Butt ? w.uniform(0.01, 2.5) : w.uniform(0.01, 1.25);
        st.width = w.pick(3) ? px / lu : 1 / lu;
        if (w.pick(4) == 0) {
            const int k = 1 + w.pick(4);
            // One entry in five is zero, giving dots or missing gaps; if all are zero the stroke
            // is solid.
            for (int i = 0; i < k; ++i) st.dash.push_back(w.pick(5) ? w.uniform(0.5, 12) / lu : 0);
            st.dashOffset = w.uniform(-20, 20) / lu;
        }
        // The path in user units, laid out so the map puts it over the bounds.
        w.calm = round % 4 != 0;
        Path path = randomPath(w, {-60, -60, 60, 60});
        // The same turn and scale, moved so that the path's origin lands in the middle of the
        // bounds.
        const Affine place{
            m.xx, m.yx, m.xy, m.yy, (bounds.x0 + bounds.x1) / 2.0, (bounds.y0 + bounds.y1) / 2.0};
        r.reset(bounds);
        const bool took = raster::addStroke(r, path, place, st, 0.1);
        Coverage got;
        r.sweep(FillRule::NonZero, got);
        model::Hair want(bounds);
        SCOPED_TRACE(round);
        // Both sides must agree on refusing a pattern. After a refusal the model's grid is blank,
        // so the check below also demands that the rasterizer left nothing behind.
        ASSERT_EQ(took, model::stroke(want, bounds, path, place, lu, st, 0.1));
        expectSame(got, want.sweep(), "stroke");
    }
}

}  // namespace
}  // namespace tw::views
