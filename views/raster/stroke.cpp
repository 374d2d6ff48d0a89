// Strokes as areas for the rasterizer: a wide line is the band between its two
// offset lines, with joins and caps, every piece turning the same way so the
// nonzero rule unites them; a dash pattern cuts the path into its on stretches
// first; a line about a pixel wide goes to the hairlines instead.
#include "views/raster/raster.h"
#include "views/raster/raster_internal.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "model/work_budget.h"

namespace tw::views::raster {

using namespace detail;

namespace {

// The stroke's miter limit, as the common default.
constexpr double kMiterLimit = 10;

// Adds polygons to a rasterizer, each turned the same way (negative shoelace
// area), so overlapping pieces only ever add to the winding.
class Pieces {
  public:
    Pieces(Rasterizer& r, double tol) : r_(r), tol_(tol) {}

    void poly(std::initializer_list<Point> pts) { poly(pts.begin(), pts.size()); }
    void poly(const Point* pts, std::size_t n) {
        double a = 0;
        for (std::size_t i = 0; i < n; ++i) a += cross(pts[i], pts[(i + 1) % n]);
        if (a > 0) {
            for (std::size_t i = n; i-- > 0;) r_.line(pts[i], pts[i == 0 ? n - 1 : i - 1]);
        } else {
            r_.polygon(pts, n);
        }
    }

    void disc(Point c, double h) {
        const int n = std::clamp(static_cast<int>(std::ceil(2 * geometry::kPi / step(h))), 8, 256);
        // Corners a little outside the circle, so the polygon's area is the circle's.
        const double a1 = 2 * geometry::kPi / n, R = h * std::sqrt(a1 / std::sin(a1));
        buf_.clear();
        for (int i = 0; i < n; ++i) {
            const double a = a1 * i;
            buf_.push_back({c.x + R * std::cos(a), c.y + R * std::sin(a)});
        }
        poly(buf_.data(), buf_.size());
    }

    // The angle one chord of a circle of radius h may span within the tolerance.
    double step(double h) const {
        const double c = 1 - tol_ / std::max(h, 1e-9);
        return c <= -1 ? geometry::kPi : std::max(0.05, 2 * std::acos(std::max(-1.0, c)));
    }

  private:
    Rasterizer& r_;
    double tol_;
    std::vector<Point> buf_;
};

Point leftNormal(Point d) {
    return {-d.y, d.x};
}

double shoelace(const std::vector<Point>& pts) {
    double a = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) a += cross(pts[i], pts[(i + 1) % pts.size()]);
    return a;
}

// A stroke as the band between its two offset lines: each side a polyline of
// miter points where the path bends gently; where it turns sharply the outer
// side takes the join and the inner side passes through the vertex itself, so
// no part of the band ever winds the other way.
void strokePolyline(Pieces& out, Rasterizer& r, std::vector<Point>& pts, bool closed, double h,
                    const StrokeStyle& style, std::vector<Point>& left, std::vector<Point>& right) {
    // Drop repeated points: they have no direction.
    std::size_t n = 0;
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (n == 0 || length(pts[i] - pts[n - 1]) > 1e-9) pts[n++] = pts[i];
    pts.resize(n);
    if (closed && n > 1 && length(pts[0] - pts[n - 1]) <= 1e-9) pts.resize(--n);
    if (closed && n < 3) closed = false;
    if (n == 0) return;
    if (n == 1) {
        // A dot: only a round or square cap shows it.
        const Point p = pts[0];
        if (style.cap == LineCap::Round) out.disc(p, h);
        if (style.cap == LineCap::Square)
            out.poly(
                {{p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}});
        return;
    }
    const std::size_t segs = closed ? n : n - 1;
    auto dirOf = [&](std::size_t i) {
        const Point d = pts[(i + 1) % n] - pts[i];
        return (1 / length(d)) * d;
    };
    left.clear();
    right.clear();
    constexpr double kGentle = 0.98;  // cos of the largest bend drawn with plain miters (11.5°)
    // `room`: the shorter of the two segments meeting at the vertex.
    auto vertex = [&](Point p, Point d0, Point d1, double room) {
        const Point n0 = leftNormal(d0), n1 = leftNormal(d1);
        const double c = cross(d0, d1), dp = dot(d0, d1);
        if (dp > kGentle) {
            const Point sum = n0 + n1;
            const Point m = (h * 2 / dot(sum, sum)) * sum;
            left.push_back(p + m);
            right.push_back(p - m);
            return;
        }
        // +1: the left side is the outside of the turn.
        const double s = c > 0 ? -1 : 1;
        auto& outer = s > 0 ? left : right;
        auto& inner = s > 0 ? right : left;
        const Point o0 = p + s * h * n0, o1 = p + s * h * n1;
        outer.push_back(o0);
        switch (style.join) {
            case LineJoin::Round: {
                const double a0 = std::atan2(o0.y - p.y, o0.x - p.x);
                double sweep = std::atan2(o1.y - p.y, o1.x - p.x) - a0;
                while (sweep > geometry::kPi) sweep -= 2 * geometry::kPi;
                while (sweep < -geometry::kPi) sweep += 2 * geometry::kPi;
                const double step = out.step(h);
                const int k = static_cast<int>(std::ceil(std::abs(sweep) / step));
                for (int i = 1; i < k; ++i) {
                    const double a = a0 + sweep * i / k;
                    outer.push_back({p.x + h * std::cos(a), p.y + h * std::sin(a)});
                }
                break;
            }
            case LineJoin::Miter: {
                const Point sum = n0 + n1;
                const double len = length(sum);
                if (len > 2 / kMiterLimit) outer.push_back(p + (s * h * 2 / (len * len)) * sum);
                break;
            }
            case LineJoin::Bevel:
                break;
        }
        outer.push_back(o1);
        // The inner side meets at its own miter point when that lies within
        // both segments; otherwise it goes through the vertex.
        const double back = h * std::abs(c) / (1 + dp);
        if (dp > -0.9 && back <= 0.5 * room) {
            const Point sum = n0 + n1;
            inner.push_back(p - (s * h * 2 / dot(sum, sum)) * sum);
            return;
        }
        inner.push_back(p - s * h * n0);
        inner.push_back(p);
        inner.push_back(p - s * h * n1);
    };
    auto segLength = [&](std::size_t i) { return length(pts[(i + 1) % n] - pts[i]); };
    if (closed) {
        for (std::size_t i = 0; i < n; ++i)
            vertex(pts[i], dirOf((i + n - 1) % n), dirOf(i),
                   std::min(segLength((i + n - 1) % n), segLength(i)));
        // Two loops turning opposite ways; the outer one sets the band's sign,
        // which must be the pieces' (negative) so it unites with them.
        std::reverse(right.begin(), right.end());
        const double al = shoelace(left), ar = shoelace(right);
        if ((std::abs(al) >= std::abs(ar) ? al : ar) > 0) {
            std::reverse(left.begin(), left.end());
            std::reverse(right.begin(), right.end());
        }
        r.polygon(left.data(), left.size());
        r.polygon(right.data(), right.size());
        return;
    }
    Point d0 = dirOf(0), dl = dirOf(segs - 1);
    Point a = pts[0], b = pts[n - 1];
    if (style.cap == LineCap::Square) {
        a = a - h * d0;
        b = b + h * dl;
    }
    // A round cap is a half circle from the left side round the end to the
    // right side, part of the band's own outline.
    auto cap = [&](Point c, Point d) {
        if (style.cap != LineCap::Round) return;
        const double a0 = std::atan2(d.x, -d.y);  // the direction of leftNormal(d)
        const double step = out.step(h);
        const int k = std::max(2, static_cast<int>(std::ceil(geometry::kPi / step)));
        for (int i = 1; i < k; ++i) {
            const double a = a0 - geometry::kPi * i / k;
            left.push_back({c.x + h * std::cos(a), c.y + h * std::sin(a)});
        }
    };
    left.push_back(a + h * leftNormal(d0));
    right.push_back(a - h * leftNormal(d0));
    for (std::size_t i = 1; i + 1 < n; ++i)
        vertex(pts[i], dirOf(i - 1), dirOf(i), std::min(segLength(i - 1), segLength(i)));
    left.push_back(b + h * leftNormal(dl));
    right.push_back(b - h * leftNormal(dl));
    cap(b, dl);
    left.insert(left.end(), right.rbegin(), right.rend());
    cap(a, Point{-d0.x, -d0.y});
    out.poly(left.data(), left.size());
}

// Cuts polylines into the "on" stretches of a dash pattern (pixel lengths).
class Dasher {
  public:
    Dasher(std::vector<double> dash, double offset) : dash_(std::move(dash)) {
        if (dash_.size() % 2 == 1) {
            const auto copy = dash_;
            dash_.insert(dash_.end(), copy.begin(), copy.end());
        }
        period_ = 0;
        for (double d : dash_) period_ += d;
        offset_ = std::fmod(offset, period_);
        if (offset_ < 0) offset_ += period_;
    }
    double period() const { return period_; }

    // Calls piece(points) for every on stretch of the polyline pts[0 … n); the
    // piece may change the points it is handed.
    template <class Piece>
    void cut(const Point* pts, std::size_t n, bool closed, Piece&& piece) {
        std::size_t i = 0;
        double rem = offset_;
        while (rem >= dash_[i]) {
            rem -= dash_[i];
            i = (i + 1) % dash_.size();
        }
        rem = dash_[i] - rem;
        bool on = i % 2 == 0;
        std::vector<Point>& cur = cur_;
        cur.clear();
        if (on) cur.push_back(pts[0]);
        const std::size_t segs = closed ? n : n - 1;
        for (std::size_t s = 0; s < segs; ++s) {
            const Point a = pts[s], b = pts[s + 1 < n ? s + 1 : 0];
            const double len = length(b - a);
            double done = 0;
            while (len - done > rem) {
                done += rem;
                const Point p = a + (done / len) * (b - a);
                if (on) {
                    cur.push_back(p);
                    piece(cur);
                    cur.clear();
                } else {
                    cur.push_back(p);
                }
                on = !on;
                i = (i + 1) % dash_.size();
                rem = dash_[i];
            }
            rem -= len - done;
            if (on) cur.push_back(b);
        }
        if (on && !cur.empty()) piece(cur);
    }

  private:
    std::vector<double> dash_;
    double period_ = 0, offset_ = 0;
    std::vector<Point> cur_;  // the stretch being cut
};

}  // namespace
namespace {

// The scale of a map that turns and scales alike in every direction; none
// (zero) for any other.
double evenScale(const Affine& m) {
    const Point u{m.xx, m.yx}, v{m.xy, m.yy};
    const double lu = length(u), lv = length(v);
    if (!(lu > 0) || !std::isfinite(lu) || std::abs(lu - lv) > 1e-6 * lu ||
        std::abs(dot(u, v)) > 1e-6 * lu * lv)
        return 0;
    return lu;
}

// More dashes than this along one path are left to the general stroker.
constexpr double kMaxDashes = 1e6;

}  // namespace

bool strokeTakes(const Path& path, const Affine& m, const StrokeStyle& style) {
    if (evenScale(m) == 0) return false;
    double period = 0;
    for (double d : style.dash) {
        if (!(d >= 0) || !std::isfinite(d)) return true;  // drawn undashed
        period += d;
    }
    if (style.dash.empty() || !(period > 0)) return true;
    if (style.dash.size() % 2 == 1) period *= 2;
    // The points' polygon is no shorter than the path.
    double total = 0;
    const auto& pts = path.points();
    for (std::size_t i = 1; i < pts.size(); ++i) total += length(pts[i] - pts[i - 1]);
    return total / period < kMaxDashes;
}

namespace {

// What addStroke keeps from one stroke to the next on its thread, so a frame
// of strokes allocates nothing: the path's points in pixels, one sub-path
// after another, and the drawn sub-paths among them.
struct StrokeScratch {
    Flattened flat;
    std::vector<Point> thinned;             // a thin stroke's points kept
    std::vector<Point> piece, left, right;  // a wide stroke's band
};

// A path's sub-paths in pixels, as a stroke draws them: a lone move draws
// nothing, a move and a line to the same point draws a dot, and drawing on
// after a close starts again from the sub-path's start. Curves are flattened
// into the same pieces as for a fill.
void strokeSubPaths(const Path& path, const Affine& m, double tol, const IRect& b, Flattened& out) {
    auto& pts = out.pts;
    pts.clear();
    out.subs.clear();
    std::size_t at = 0;                // the open sub-path's first point
    bool open = false, drawn = false;  // open: a sub-path has begun; drawn: past its start
    auto finish = [&](bool closed) {
        if (drawn)
            out.subs.push_back({at, pts.size() - at, closed});
        else if (open)
            pts.resize(at);
        open = drawn = false;
    };
    auto begin = [&](Point p) {
        finish(false);
        at = pts.size();
        pts.push_back(p);
        open = true;
    };
    auto to = [&](Point p) {
        if (!open) begin(p);
        pts.push_back(p);
        drawn = true;
    };
    walkPath(path, m, tol, b, begin, to, [&] {
        if (!drawn) return;
        const Point front = pts[at];
        finish(true);
        begin(front);
    });
    finish(false);
    model::budget::charge(model::budget::Work::FlattenedPoints, pts.size());
}

// Points closer than this to the last one kept add nothing a line about a
// pixel wide could show, only work.
constexpr double kMinStep = 0.4;
// The least squared distance whose root reaches kMinStep: comparing squares
// against it keeps exactly the points comparing roots would.
const double kMinStepSquared = [] {
    double s = kMinStep * kMinStep;
    while (std::sqrt(s) < kMinStep) s = std::nextafter(s, 1.0);
    while (std::sqrt(std::nextafter(s, 0.0)) >= kMinStep) s = std::nextafter(s, 0.0);
    return s;
}();

// A thin stroke's polyline in[0 … n) as hairlines of the given width,
// `outer` at its two ends unless closed; `kept` takes the points it keeps.
void thinPolyline(Rasterizer& r, const Point* in, std::size_t n, bool closed, double width,
                  Rasterizer::End outer, bool dots, std::vector<Point>& kept) {
    using End = Rasterizer::End;
    if (n == 1 || (n == 2 && length(in[1] - in[0]) < 1e-9)) {
        if (dots) r.hairline(in[0], in[0], width, End::Open, End::Open);
        return;
    }
    if (kept.size() < n) kept.resize(n);
    Point* const pts = kept.data();
    pts[0] = in[0];
    std::size_t m = 1;
    for (std::size_t i = 1; i < n; ++i) {
        const Point d = in[i] - pts[m - 1];
        if (i + 1 == n || d.x * d.x + d.y * d.y >= kMinStepSquared) pts[m++] = in[i];
    }
    const std::size_t segs = closed ? m : m - 1;
    // Which axis segment i runs along, and which way.
    auto heading = [pts, m](std::size_t i) {
        const Point d = pts[i + 1 < m ? i + 1 : 0] - pts[i];
        return std::abs(d.x) >= std::abs(d.y) ? (d.x >= 0 ? 1 : -1) : (d.y >= 0 ? 2 : -2);
    };
    int prev = closed ? heading(segs - 1) : 0, cur = heading(0);
    for (std::size_t i = 0; i < segs; ++i) {
        const bool last = i + 1 == segs;
        const int next = last ? (closed ? heading(0) : 0) : heading(i + 1);
        const End e0 = !closed && i == 0 ? outer : prev == cur ? End::Shared : End::Joined;
        const End e1 = !closed && last ? outer : next == cur ? End::Shared : End::Joined;
        r.hairline(pts[i], pts[i + 1 < m ? i + 1 : 0], width, e0, e1);
        prev = cur;
        cur = next;
    }
}

// This thread's scratch for strokes.
StrokeScratch& strokeScratch() {
    thread_local StrokeScratch scratch;
    return scratch;
}

// The stroke, half-width h pixels under a map of scale lu, of a flattened
// path (which may be another thread's to read as well).
bool strokeFlattened(Rasterizer& r, const Flattened& flat, StrokeScratch& s, double lu, double h,
                     const StrokeStyle& style, double tolerance) {
    bool dashed = !style.dash.empty();
    double period = 0;
    for (double d : style.dash) {
        if (!(d >= 0) || !std::isfinite(d)) dashed = false;
        period += d;
    }
    if (!(period > 0)) dashed = false;
    // Lines of about a pixel go straight into the coverage; wider ones as bands.
    // (Up to a pixel and a quarter caps do not show; wider, only plain ends.)
    const bool thin = 2 * h <= 1.25 || (2 * h <= kHairline && style.cap == LineCap::Butt);
    const Rasterizer::End outer =
        style.cap != LineCap::Butt ? Rasterizer::End::Joined : Rasterizer::End::Open;
    Pieces out(r, tolerance);
    auto draw = [&](const Point* pts, std::size_t n, bool closed) {
        if (thin)
            return thinPolyline(r, pts, n, closed, 2 * h, outer, style.cap != LineCap::Butt,
                                s.thinned);
        s.piece.assign(pts, pts + n);
        strokePolyline(out, r, s.piece, closed, h, style, s.left, s.right);
    };
    const auto& pts = flat.pts;
    const auto& subs = flat.subs;
    if (!dashed) {
        for (const auto& sub : subs) draw(pts.data() + sub.at, sub.n, sub.closed);
        return true;
    }
    std::vector<double> dash;
    for (double d : style.dash) dash.push_back(d * lu);
    Dasher dasher(dash, style.dashOffset * lu);
    // A pattern so fine against the path that it would make millions of dashes
    // is left to the general stroker.
    double total = 0;
    for (const auto& sub : subs)
        for (std::size_t i = sub.at; i + 1 < sub.at + sub.n; ++i)
            total += length(pts[i + 1] - pts[i]);
    if (!(total / dasher.period() < kMaxDashes)) return false;
    for (const auto& sub : subs)
        dasher.cut(pts.data() + sub.at, sub.n, sub.closed,
                   [&](std::vector<Point>& piece) { draw(piece.data(), piece.size(), false); });
    return true;
}

}  // namespace

bool addStroke(Rasterizer& r, const Path& path, const Affine& m, const StrokeStyle& style,
               double tolerance) {
    // (The stroke keeps its own scratch apart from the flattening.)
    Flattened& flat = strokeScratch().flat;
    strokeSubPaths(path, m, tolerance, r.bounds(), flat);
    return addStroke(r, flat, m, style, tolerance);
}

bool addStroke(Rasterizer& r, const Flattened& path, const Affine& m, const StrokeStyle& style,
               double tolerance) {
    const double lu = evenScale(m);
    if (lu == 0) return false;
    const double h = style.width * lu / 2;
    if (!(h > 0) || !std::isfinite(h)) return true;
    return strokeFlattened(r, path, strokeScratch(), lu, h, style, tolerance);
}

void flatten(const Path& path, const Affine& m, double tolerance, const IRect& bounds,
             Flattened& out) {
    strokeSubPaths(path, m, tolerance, bounds, out);
}

}  // namespace tw::views::raster
