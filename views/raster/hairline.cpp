// Thin lines laid straight into the coverage: each line walks its major axis a
// pixel at a time, and every pixel across takes the part of the line's
// cross-section that falls inside it, the most any line gives it.
#include "views/raster/raster.h"
#include "views/raster/raster_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw::views::raster {

using namespace detail;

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
        : h_(_mm_set1_ps(h)),
          step1_(_mm_setr_ps(0, ca, ca, ca)),
          step2_(_mm_setr_ps(0, 0, ca, ca)),
          step3_(_mm_setr_ps(0, 0, 0, ca)),
          ca_(ca) {}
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
            out |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(cov * span * 255 + 0.5f))
                   << (8 * i);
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
        for (int c = cFirst; c <= cLast; ++c, cd += 1)
            column.template operator()<true>(c, cd, 1.0f);
        return;
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double spanFrom = e0 == End::Open ? p.x : -kInf, spanTo = e1 == End::Open ? q.x : kInf;
    for (int c = cFirst; c <= cLast; ++c) {
        const double cd = c;
        const float span =
            static_cast<float>(std::min(1.0, std::min(spanTo, cd + 1.0) - std::max(spanFrom, cd)));
        if (span > 0) column.template operator()<false>(c, cd, span);
    }
}

}  // namespace tw::views::raster
