// Scan conversion by accumulation: every edge leaves, in each pixel it
// crosses, the height it spans there (cover) less the part of that pixel it
// leaves to its left (area), and that area in the next pixel. Summing a row
// left to right gives each pixel's winding; where nothing was left the sum
// stays as it was, so a sweep skips untouched stretches and a wide shape costs
// its outline plus its painted pixels. Thin strokes skip the edges and lay
// their coverage straight into an alpha row instead.
#include "views/raster/raster.h"

#include "model/work_budget.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw::views::raster {

namespace {

using geometry::cross;
using geometry::dot;
using geometry::length;

// Coordinates beyond this many pixels are pulled in to it before any
// arithmetic, so a stray huge number can neither overflow nor stall a loop.
constexpr double kFar = 1e9;
// More pieces than this for one curve is a curve far bigger than any surface.
constexpr int kMaxCurvePieces = 1000;
// The stroke's miter limit, as the common default.
constexpr double kMiterLimit = 10;
// Strokes up to this wide (px) may be drawn as hairlines.
constexpr double kHairline = 2.5;
// Coverage keeps stretches of one alpha this long as that alpha alone; gaps
// shorter than the bridge are cheaper painted through (as zeros) than started anew.
constexpr int kSolidRun = 32;
constexpr int kBridgeGap = 8;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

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

Point clampFar(Point p) {
    return {std::clamp(p.x, -kFar, kFar), std::clamp(p.y, -kFar, kFar)};
}

// The straight pieces of a cubic in pixel space, within `tol` of it. A curve
// wholly outside the kept rows or columns only needs its chord: what it
// encloses there is the same for every pixel inside.
template <class Emit>
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tol, const IRect& b,
                  Emit&& emit) {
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
void walkPath(const Path& path, const Affine& m, double tol, const IRect& b, Start&& start,
              To&& to, Close&& close) {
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
            case Path::Op::Close: close(); break;
        }
    }
}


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

Point leftNormal(Point d) { return {-d.y, d.x}; }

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
                    const StrokeStyle& style, std::vector<Point>& left,
                    std::vector<Point>& right) {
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
            out.poly({{p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}});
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
            case LineJoin::Bevel: break;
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

void Coverage::add(int y, int x, int n, std::uint8_t alpha) {
    if (n <= 0) return;
    if (n >= kSolidRun && alpha != 0) {
        spans.push_back({y, x, n, static_cast<std::uint32_t>(alphas.size()), alpha});
        return;
    }
    if (!spans.empty() && spans.back().y == y && !spans.back().solid) {
        Span& last = spans.back();
        const int gap = x - (last.x + last.n);
        if (gap == 0 && n == 1) {  // the usual case: the next pixel along an edge
            alphas.push_back(alpha);
            ++last.n;
            return;
        }
        if (gap >= 0 && gap < kBridgeGap) {
            alphas.insert(alphas.end(), static_cast<std::size_t>(gap), std::uint8_t{0});
            alphas.insert(alphas.end(), static_cast<std::size_t>(n), alpha);
            last.n += gap + n;
            return;
        }
    }
    spans.push_back({y, x, n, static_cast<std::uint32_t>(alphas.size())});
    alphas.insert(alphas.end(), static_cast<std::size_t>(n), alpha);
}

IRect intersect(const IRect& a, const IRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
            std::min(a.y1, b.y1)};
}

void Rasterizer::reset(const IRect& bounds) {
    // Leave the accumulators zero for the next area even if no sweep came.
    for (int r = minRow_; r <= maxRow_; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (hairMode_) {
            if (hi_[i] >= lo_[i]) {
                std::uint8_t* row = hair_.data() + i * static_cast<std::size_t>(width_);
                std::fill(row + lo_[i], row + std::min(hi_[i] + 1, width_), std::uint8_t{0});
            }
        } else {
            std::uint64_t* blocks = blocks_.data() + i * static_cast<std::size_t>(words_);
            float* row = acc_.data() + i * static_cast<std::size_t>(stride_);
            for (int w = 0; w < words_; ++w)
                for (; blocks[w] != 0; blocks[w] &= blocks[w] - 1) {
                    const int k = w * 64 + __builtin_ctzll(blocks[w]);
                    std::fill_n(row + k * kBlock, kBlock, 0.0f);
                }
        }
        lo_[i] = std::numeric_limits<int>::max();
        hi_[i] = -1;
    }
    bounds_ = bounds.empty() ? IRect{} : bounds;
    width_ = bounds_.x1 - bounds_.x0;
    stride_ = (width_ + 2 + kBlock - 1) / kBlock * kBlock;
    words_ = (stride_ / kBlock + 63) / 64;
    const auto h = static_cast<std::size_t>(bounds_.y1 - bounds_.y0);
    const std::size_t need = h * static_cast<std::size_t>(stride_);
    if (acc_.size() < need) acc_.resize(need, 0.0f);
    if (blocks_.size() < h * static_cast<std::size_t>(words_))
        blocks_.resize(h * static_cast<std::size_t>(words_), 0);
    if (lo_.size() < h) {
        lo_.resize(h, std::numeric_limits<int>::max());
        hi_.resize(h, -1);
    }
    minRow_ = 0;
    maxRow_ = -1;
    hairMode_ = false;
}

void Rasterizer::startHairlines() {
    hairMode_ = true;
    // No row touched yet: the bounds' far ends, so the first touch sets both.
    minRow_ = std::numeric_limits<int>::max();
    maxRow_ = -1;
    const std::size_t need =
        static_cast<std::size_t>(bounds_.y1 - bounds_.y0) * static_cast<std::size_t>(width_);
    // (Sixteen bytes more: a line along y rewrites up to three past its last
    // pixel, and a sweep reads its rows sixteen bytes at a time.)
    if (hair_.size() < need + 16) hair_.resize(need + 16, 0);
}

void Rasterizer::hairline(Point a, Point b, double width, End start, End end) {
    // (An empty area has no width.)
    if (!(width > 0) || width_ <= 0) return;
    // A coordinate within kFar is finite too (a NaN fails the test), so the
    // usual line needs neither check nor clamp.
    auto near = [](Point p) { return std::abs(p.x) <= kFar && std::abs(p.y) <= kFar; };
    if (!(near(a) && near(b))) {
        if (!finite(a) || !finite(b)) return;
        a = clampFar(a);
        b = clampFar(b);
    }
    if (!hairMode_) startHairlines();
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double half = std::min(width, kHairline) / 2;
    if (len < 1e-9) return hairDot(a, width);
    // Walk the major axis a pixel at a time; across it, the pixels within reach.
    if (std::abs(dx) >= std::abs(dy))
        hairlineAlong<true>(a, b, len, half, start, end);
    else
        hairlineAlong<false>({a.y, a.x}, {b.y, b.x}, len, half, start, end);
}

void Rasterizer::hairDot(Point a, double width) {
    const int x = ifloor(a.x), y = ifloor(a.y);
    if (x < bounds_.x0 || x >= bounds_.x1 || y < bounds_.y0 || y >= bounds_.y1) return;
    const int r = y - bounds_.y0, c = x - bounds_.x0;
    const auto ri = static_cast<std::size_t>(r);
    std::uint8_t& px = hair_[ri * static_cast<std::size_t>(width_) + static_cast<std::size_t>(c)];
    px = std::max(px, static_cast<std::uint8_t>(std::min(1.0, width) * 255 + 0.5));
    lo_[ri] = std::min(lo_[ri], c);
    hi_[ri] = std::max(hi_[ri], c);
    minRow_ = std::min(minRow_, r);
    maxRow_ = std::max(maxRow_, r);
}

namespace {

// The coverage of pixels across a thin line: a pixel whose centre lies t
// across from the line takes the part of the line's cross-section, [t - h,
// t + h], that falls inside it (never more than the whole pixel), times the
// part of its column the line spans.
#if defined(__SSE2__)
// Four pixels at a time, the next three at t + ca, t + 2 ca and t + 3 ca,
// each added in turn as a one-at-a-time walk adds them.
class CrossSection {
public:
    CrossSection(float h, float ca)
        : h_(_mm_set1_ps(h)), step1_(_mm_setr_ps(0, ca, ca, ca)), step2_(_mm_setr_ps(0, 0, ca, ca)),
          step3_(_mm_setr_ps(0, 0, 0, ca)), ca_(ca) {}
    // The alphas of four pixels from t on, the first in the lowest byte.
    // (minps and maxps give what std::min(0.5f, x) and the rest give.)
    template <bool Spanned>
    std::uint32_t four(float t, float span) const {
        __m128 tv = _mm_set1_ps(t);
        tv = _mm_add_ps(_mm_add_ps(_mm_add_ps(tv, step1_), step2_), step3_);
        const __m128 top = _mm_min_ps(_mm_add_ps(tv, h_), _mm_set1_ps(0.5f));
        const __m128 bottom = _mm_max_ps(_mm_sub_ps(tv, h_), _mm_set1_ps(-0.5f));
        __m128 cov = _mm_max_ps(_mm_sub_ps(top, bottom), _mm_setzero_ps());
        if (!Spanned) cov = _mm_mul_ps(cov, _mm_set1_ps(span));
        cov = _mm_add_ps(_mm_mul_ps(cov, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
        __m128i v = _mm_cvttps_epi32(cov);
        v = _mm_packs_epi32(v, v);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    }
    // t four pixels on.
    float next(float t) const {
        __m128 tv = _mm_set1_ps(t);
        tv = _mm_add_ps(_mm_add_ps(_mm_add_ps(tv, step1_), step2_), step3_);
        return _mm_cvtss_f32(_mm_shuffle_ps(tv, tv, 3)) + ca_;
    }

private:
    __m128 h_, step1_, step2_, step3_;
    float ca_;
};
#else
class CrossSection {
public:
    CrossSection(float h, float ca) : h_(h), ca_(ca) {}
    template <bool Spanned>
    std::uint32_t four(float t, float span) const {
        std::uint32_t out = 0;
        for (int i = 0; i < 4; ++i, t += ca_) {
            const float cov = std::max(0.0f, std::min(0.5f, t + h_) - std::max(-0.5f, t - h_));
            out |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(cov * span * 255 + 0.5f)) << (8 * i);
        }
        return out;
    }
    float next(float t) const {
        for (int i = 0; i < 4; ++i) t += ca_;
        return t;
    }

private:
    float h_, ca_;
};
#endif

// Each byte the larger of the same byte of a and of b.
inline std::uint32_t maxBytes(std::uint32_t a, std::uint32_t b) {
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_max_epu8(
        _mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))));
#else
    std::uint32_t out = 0;
    for (int i = 0; i < 32; i += 8) out |= std::max(a >> i & 0xffu, b >> i & 0xffu) << i;
    return out;
#endif
}

}  // namespace

template <bool XMajor>
void Rasterizer::hairlineAlong(Point a, Point b, double len, double half, End e0, End e1) {
    // From here on, positions are bounds-relative, major axis first.
    const double ox = XMajor ? bounds_.x0 : bounds_.y0, oy = XMajor ? bounds_.y0 : bounds_.x0;
    Point p{a.x - ox, a.y - oy}, q{b.x - ox, b.y - oy};
    if (p.x > q.x) {
        std::swap(p, q);
        std::swap(e0, e1);
    }
    const double slope = (q.y - p.y) / (q.x - p.x);
    const double cosA = std::abs(q.x - p.x) / len;  // across = along the minor axis × this
    const double reach = (half + 0.5) / cosA;
    // Pixels along (major) and across (minor) the walk.
    const int H = bounds_.y1 - bounds_.y0;
    const int hi = XMajor ? width_ : H, mhi = XMajor ? H : width_;
    // A shared end leaves the column whose centre lies past it to the next line.
    const double from = std::max(p.x, -1.0), to = std::min(q.x, static_cast<double>(hi));
    const int cFirst = std::max(e0 == End::Shared ? iceil(from - 0.5) : ifloor(from), 0);
    const int cLast = std::min(e1 == End::Shared ? iceil(to - 0.5) - 1 : ifloor(to), hi - 1);
    if (cFirst > cLast) return;
    // Across: the pixels whose centre lies within reach of the line, |m + 0.5 - yc| < reach.
    const double yLo = std::min(p.y, q.y), yHi = std::max(p.y, q.y);
    if (yHi + reach < 0 || yLo - reach > mhi) return;
    const int mFirst = std::max(ifloor(yLo - reach - 0.5) + 1, 0),
              mLast = std::min(iceil(yHi + reach - 0.5) - 1, mhi - 1);
    // Whether no pixel across can fall outside, with room to spare for the
    // rounding of each column's centre (the clamps below then change nothing).
    const bool inside = yLo - reach >= 0 && yHi + reach <= mhi;
    // A short line along x marks its rows once, with all the columns it may
    // touch; one along y marks each row (its columns) as it goes.
    const bool markOnce = XMajor && cLast - cFirst <= 8;
    if (markOnce) {
        for (int r = mFirst; r <= mLast; ++r) {
            lo_[static_cast<std::size_t>(r)] = std::min(lo_[static_cast<std::size_t>(r)], cFirst);
            hi_[static_cast<std::size_t>(r)] = std::max(hi_[static_cast<std::size_t>(r)], cLast);
        }
        minRow_ = std::min(minRow_, mFirst);
        maxRow_ = std::max(maxRow_, mLast);
    } else if (XMajor) {
        minRow_ = std::min(minRow_, mFirst);
        maxRow_ = std::max(maxRow_, mLast);
    } else {
        minRow_ = std::min(minRow_, cFirst);
        maxRow_ = std::max(maxRow_, cLast);
    }
    const std::ptrdiff_t W = width_;
    std::uint8_t* const hair = hair_.data();
    int* const rowLo = lo_.data();
    int* const rowHi = hi_.data();
    const CrossSection cross(static_cast<float>(half), static_cast<float>(cosA));
    // Column c (cd as a double), of which the line spans `span` (Spanned: all).
    auto column = [&]<bool Spanned>(int c, double cd, float span) __attribute__((always_inline)) {
        const double yc = p.y + (std::clamp(cd + 0.5, p.x, q.x) - p.x) * slope;
        int r0 = ifloor(yc - reach - 0.5) + 1, r1 = iceil(yc + reach - 0.5) - 1;
        if (!inside) {
            r0 = std::max(r0, 0);
            r1 = std::min(r1, mhi - 1);
            if (r0 > r1) return;
        }
        if (!XMajor) {
            rowLo[c] = std::min(rowLo[c], r0);
            rowHi[c] = std::max(rowHi[c], r1);
        } else if (!markOnce) {
            for (int r = r0; r <= r1; ++r) {
                rowLo[r] = std::min(rowLo[r], c);
                rowHi[r] = std::max(rowHi[r], c);
            }
        }
        // Pixel (c, r0), then on across, four at a time: the ones past r1 are
        // left as they are (along y, rewritten as they were).
        std::uint8_t* px = XMajor ? hair + r0 * W + c : hair + c * W + r0;
        float t = static_cast<float>((r0 + 0.5 - yc) * cosA);
        for (int n = r1 - r0 + 1;; n -= 4) {
            std::uint32_t v = cross.four<Spanned>(t, span);
            if (XMajor) {
                for (int i = 0; i < std::min(n, 4); ++i, v >>= 8)
                    px[i * W] = std::max(px[i * W], static_cast<std::uint8_t>(v));
            } else {
                if (n < 4) v &= (1u << (8 * n)) - 1;
                std::uint32_t old;
                std::memcpy(&old, px, 4);
                old = maxBytes(old, v);
                std::memcpy(px, &old, 4);
            }
            if (n <= 4) break;
            t = cross.next(t);
            px += XMajor ? 4 * W : 4;
        }
    };
    // How much of a column the line spans: all of it at a joined or shared
    // end (as along most of a path), up to the end itself at an open one.
    if (e0 != End::Open && e1 != End::Open) {
        double cd = cFirst;
        for (int c = cFirst; c <= cLast; ++c, cd += 1) column.template operator()<true>(c, cd, 1.0f);
        return;
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double spanFrom = e0 == End::Open ? p.x : -kInf, spanTo = e1 == End::Open ? q.x : kInf;
    for (int c = cFirst; c <= cLast; ++c) {
        const double cd = c;
        const float span = static_cast<float>(
            std::min(1.0, std::min(spanTo, cd + 1.0) - std::max(spanFrom, cd)));
        if (span > 0) column.template operator()<false>(c, cd, span);
    }
}

template <class Row>
void Rasterizer::hairlineRows(Row&& paintRow) {
    for (int r = minRow_; r <= maxRow_; ++r) {
        const auto ri = static_cast<std::size_t>(r);
        const int lo = lo_[ri], hi = std::min(hi_[ri], width_ - 1);
        lo_[ri] = std::numeric_limits<int>::max();
        hi_[ri] = -1;
        if (hi < lo) continue;
        std::uint8_t* row = hair_.data() + ri * static_cast<std::size_t>(width_);
        paintRow(r + bounds_.y0, lo + bounds_.x0, row + lo, hi - lo + 1);
        std::memset(row + lo, 0, static_cast<std::size_t>(hi - lo + 1));
    }
    minRow_ = 0;
    maxRow_ = -1;
    hairMode_ = false;
}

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
inline void Rasterizer::rowPiece(float* acc, std::uint64_t* blocks, double xa, double ya,
                                 double xb, double yb, float dir) {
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

namespace {

// Bit i set where acc[i] is not all zero bits, for 32 accumulators.
inline std::uint32_t touchedIn(const float* acc) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto zeros16 = [zero](const float* p) {
        auto eq = [zero](const float* q) {
            return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), zero);
        };
        const __m128i w = _mm_packs_epi16(_mm_packs_epi32(eq(p), eq(p + 4)),
                                          _mm_packs_epi32(eq(p + 8), eq(p + 12)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(w));
    };
    return ~(zeros16(acc) | zeros16(acc + 16) << 16);
#else
    std::uint32_t m = 0;
    for (int i = 0; i < 32; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, acc + i, 4);
        m |= static_cast<std::uint32_t>(bits != 0) << i;
    }
    return m;
#endif
}

}  // namespace

template <bool evenOdd>
void Rasterizer::sweepFill(Coverage& out) {
    static_assert(kBlock == 32, "touchedIn reads 32 accumulators");
    for (int r = minRow_; r <= maxRow_; ++r) {
        const auto ri = static_cast<std::size_t>(r);
        float* acc = acc_.data() + ri * static_cast<std::size_t>(stride_);
        std::uint64_t* blocks = blocks_.data() + ri * static_cast<std::size_t>(words_);
        const int y = r + bounds_.y0;
        // The row's alphas go straight onto the end of `out`, a pixel's alpha
        // one store rather than a call: room for the widest row (written
        // eight at a time, so a few more), cut back to what was written after.
        const std::size_t base = out.alphas.size();
        out.alphas.resize(base + static_cast<std::size_t>(width_) + 32);
        std::uint8_t* const alphas = out.alphas.data();
        std::uint8_t* put = alphas + base;
        auto at = [&] { return static_cast<std::uint32_t>(put - alphas); };
        // The row's span still taking alphas (none: npos), its first alpha, its end.
        constexpr std::size_t npos = static_cast<std::size_t>(-1);
        std::size_t open = npos;
        const std::uint8_t* openAt = put;
        int openEnd = 0;
        auto close = [&] {
            if (open == npos) return;
            out.spans[open].n = static_cast<int>(put - openAt);
            open = npos;
        };
        // A run of one alpha (not zero) from column x, as Coverage::add keeps it.
        auto run = [&](int x, int n, std::uint8_t alpha) {
            if (n >= kSolidRun) {
                close();
                out.spans.push_back({y, x + bounds_.x0, n, at(), alpha});
                return;
            }
            if (open != npos && x - openEnd < kBridgeGap) {
                std::memset(put, 0, 8);
                put += x - openEnd;
            } else {
                close();
                open = out.spans.size();
                openAt = put;
                out.spans.push_back({y, x + bounds_.x0, 0, at()});
            }
            const std::uint64_t eight = alpha * std::uint64_t{0x0101010101010101};
            for (int k = 0; k < n; k += 8) std::memcpy(put + k, &eight, 8);
            put += n;
            openEnd = x + n;
        };
        float sum = 0;
        int runStart = 0;
        std::uint8_t runAlpha = 0;
        for (int w = 0; w < words_; ++w) {
            std::uint64_t bits = blocks[w];
            if (bits == 0) continue;
            blocks[w] = 0;
            do {
                const int x0 = (w * 64 + __builtin_ctzll(bits)) * kBlock;
                bits &= bits - 1;
                float* a = acc + x0;
                std::uint32_t m = touchedIn(a);
                if (x0 + kBlock > width_) {
                    // The area just past the right bound is no pixel's.
                    acc[width_] = 0;
                    m &= (std::uint32_t{1} << (width_ - x0)) - 1;
                }
                // Zero accumulators start or end nothing: the run goes on. (A
                // -0 one is visited too, and adds nothing.)
                for (; m != 0; m &= m - 1) {
                    const int i = __builtin_ctz(m), x = x0 + i;
                    sum += a[i];
                    a[i] = 0;
                    float cov = std::abs(sum);
                    if constexpr (evenOdd) {
                        if (cov >= 2) cov = std::fmod(cov, 2.0f);  // rare: windings past two
                        if (cov > 1) cov = 2 - cov;
                    } else {
                        cov = std::min(cov, 1.0f);
                    }
                    const auto alpha = static_cast<std::uint8_t>(cov * 255 + 0.5f);
                    if (alpha != runAlpha) {
                        if (runAlpha != 0) run(runStart, x - runStart, runAlpha);
                        runAlpha = alpha;
                        runStart = x;
                    }
                }
            } while (bits != 0);
        }
        // Past the last edge the winding holds to the right bound (edges beyond
        // it were laid on the bound and left nothing inside).
        if (runAlpha != 0) run(runStart, width_ - runStart, runAlpha);
        close();
        out.alphas.resize(static_cast<std::size_t>(put - alphas));
    }
    minRow_ = 0;
    maxRow_ = -1;
}

namespace {

// The index of the first byte of w in memory order with a bit set (w not zero).
inline int firstByteSet(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(w) >> 3;
    else
        return std::countl_zero(w) >> 3;
}

// The first nonzero (zero, if Blank) byte of m[k … n), or n if none: sixteen
// bytes at a time, then eight, then one.
template <bool Blank>
inline int firstOf(const std::uint8_t* m, int k, int n) {
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + k));
        // A bit for each zero byte, the first byte's lowest.
        const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
        const int hits = Blank ? zeros : ~zeros & 0xffff;
        if (hits) return k + std::countr_zero(static_cast<unsigned>(hits));
    }
#endif
    for (; k + 8 <= n; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, m + k, 8);
        // For a zero byte: each zero byte's top bit set, the others clear.
        if (Blank) w = ~(((w & 0x7f7f7f7f7f7f7f7fu) + 0x7f7f7f7f7f7f7f7fu) | w) & 0x8080808080808080u;
        if (w) return k + firstByteSet(w);
    }
    while (k < n && (m[k] == 0) != Blank) ++k;
    return k;
}

inline int firstCovered(const std::uint8_t* m, int k, int n) { return firstOf<false>(m, k, n); }
inline int firstBlank(const std::uint8_t* m, int k, int n) { return firstOf<true>(m, k, n); }

// n bytes from `from` to `to`, sixteen at a time: up to fifteen more past
// either end must be there to read and to write.
inline void copy16(std::uint8_t* to, const std::uint8_t* from, int n) {
    for (int k = 0; k < n; k += 16) {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
#else
        std::memcpy(to + k, from + k, 16);
#endif
    }
}

}  // namespace

void Rasterizer::sweep(FillRule rule, Coverage& out) {
    out.clear();
    if (hairMode_) {
        hairlineRows([&out](int y, int x, const std::uint8_t* m, int n) {
            // A row of an outline is mostly blank between its two sides: a
            // blank stretch this long ends a span, shorter ones stay as zeros.
            constexpr int kGap = 16;
            // The spans' alphas go straight onto the end of `out`, sixteen
            // at a time (the rows read have as many more after them): room
            // for the whole row and a few, cut back to what was written after.
            const std::size_t base = out.alphas.size();
            out.alphas.resize(base + static_cast<std::size_t>(n) + 16);
            std::uint8_t* const alphas = out.alphas.data();
            std::uint8_t* put = alphas + base;
            int i = firstCovered(m, 0, n);
            while (i < n) {
                int e = firstBlank(m, i + 1, n);  // past the span's last covered pixel
                int last = e - 1;
                while (e < n) {
                    const int next = firstCovered(m, e, n);
                    e = next;
                    if (next >= n || next - last > kGap) break;
                    e = firstBlank(m, next + 1, n);
                    last = e - 1;
                }
                const int len = last + 1 - i;
                out.spans.push_back({y, x + i, len, static_cast<std::uint32_t>(put - alphas)});
                copy16(put, m + i, len);
                put += len;
                i = e;
            }
            out.alphas.resize(static_cast<std::size_t>(put - alphas));
        });
        return;
    }
    if (rule == FillRule::EvenOdd)
        sweepFill<true>(out);
    else
        sweepFill<false>(out);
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
void strokeSubPaths(const Path& path, const Affine& m, double tol, const IRect& b,
                    Flattened& out) {
    auto& pts = out.pts;
    pts.clear();
    out.subs.clear();
    std::size_t at = 0;             // the open sub-path's first point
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
