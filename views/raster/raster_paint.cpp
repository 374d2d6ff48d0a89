// Painting coverage onto premultiplied pixels, and laying one picture over
// another: a colour OVER the pixels through each span's alphas, four pixels at
// a time where SSE2 is there, with the same rounding as one at a time.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "views/raster/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw::views::raster {

namespace {

// Each byte of a premultiplied pixel times a / 255, rounded.
inline std::uint32_t mulPixel(std::uint32_t x, std::uint32_t a) {
    std::uint32_t rb = (x & 0xff00ffu) * a + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    std::uint32_t ag = ((x >> 8) & 0xff00ffu) * a + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// Rounded to the nearest byte, halves up, without a library call: painting
// works this out for every band of every drawing. (NaN is taken as zero.)
std::uint32_t premultiplied(const Colour& c) {
    const double a = c.a >= 0 ? std::min(c.a, 1.0) : 0.0;
    auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    auto ch = [a, byte](double v) { return byte((v >= 0 ? std::min(v, 1.0) : 0.0) * a); };
    return byte(a) << 24 | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

#if defined(__SSE2__)
// Sixteen-bit lanes of products of two bytes, divided by 255 and rounded
// exactly as mulPixel does: (v + 128) · 257 >> 16 equals
// (v + 128 + ((v + 128) >> 8)) >> 8 for every product of two bytes.
inline __m128i div255(__m128i v) {
    return _mm_mulhi_epu16(_mm_add_epi16(v, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
#endif

// s + d · inv / 255 for n pixels: a premultiplied colour s, already carrying
// its coverage, OVER the pixels (inv = 255 − the alpha of s).
inline void overSpan(std::uint32_t* d, int n, std::uint32_t s, std::uint32_t inv) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i vs = _mm_set1_epi32(static_cast<int>(s));
    const __m128i vinv = _mm_set1_epi16(static_cast<short>(inv));
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), vinv));
        const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), vinv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_add_epi8(_mm_packus_epi16(lo, hi), vs));
    }
#endif
    for (; i < n; ++i) d[i] = s + mulPixel(d[i], inv);
}

// One premultiplied colour OVER pixels through rows of coverage bytes (zero:
// pixel left alone), its constants worked out once for all the rows. The
// four-pixel steps give exactly what the one-pixel tail gives.
class MaskBlend {
  public:
    explicit MaskBlend(std::uint32_t src) : src_(src) {
#if defined(__SSE2__)
        s16_ = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(src)), _mm_setzero_si128());
        vs_ = _mm_set1_epi32(static_cast<int>(src));
        inv16_ = _mm_set1_epi16(static_cast<short>(255 - (src >> 24)));
#endif
    }

    // n pixels d through n coverage bytes m, of which `readable` (at least n)
    // may be read; `room` pixels past the n are the row's too.
    void row(std::uint32_t* d, const std::uint8_t* m, int n, int room, std::size_t readable) const {
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= n; i += 4) {
            std::uint32_t a4;
            std::memcpy(&a4, m + i, 4);
            if (a4 != 0) four(d + i, a4);
        }
        // A short end, where the row has room, goes as four pixels too: those past
        // it take no coverage, which leaves them exactly as they were.
        if (i < n && n - i + room >= 4) {
            const int left = n - i;
            std::uint32_t a4 = 0;
            if (readable >= static_cast<std::size_t>(i) + 4) {
                std::memcpy(&a4, m + i, 4);
                a4 &= 0xffffffffu >> (8 * (4 - left));
            } else {
                for (int k = 0; k < left; ++k)
                    a4 |= static_cast<std::uint32_t>(m[i + k]) << (8 * k);
            }
            if (a4 != 0) four(d + i, a4);
            return;
        }
#else
        (void)room;
        (void)readable;
#endif
        for (; i < n; ++i) {
            if (m[i] == 0) continue;
            const std::uint32_t s = m[i] == 255 ? src_ : mulPixel(src_, m[i]);
            d[i] = s + mulPixel(d[i], 255 - (s >> 24));
        }
    }

  private:
#if defined(__SSE2__)
    void four(std::uint32_t* p, std::uint32_t a4) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i dlo = _mm_unpacklo_epi8(px, zero), dhi = _mm_unpackhi_epi8(px, zero);
        __m128i out;
        if (a4 == 0xffffffffu) {
            dlo = div255(_mm_mullo_epi16(dlo, inv16_));
            dhi = div255(_mm_mullo_epi16(dhi, inv16_));
            out = _mm_add_epi8(_mm_packus_epi16(dlo, dhi), vs_);
        } else {
            const __m128i c255 = _mm_set1_epi16(255);
            // Each pixel's coverage in all four of its channels.
            __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
            a = _mm_unpacklo_epi8(a, a);
            a = _mm_unpacklo_epi16(a, a);
            const __m128i slo = div255(_mm_mullo_epi16(s16_, _mm_unpacklo_epi8(a, zero)));
            const __m128i shi = div255(_mm_mullo_epi16(s16_, _mm_unpackhi_epi8(a, zero)));
            // 255 less each pixel's alpha (lanes 3 and 7), spread over its lanes.
            const __m128i ilo =
                _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xff), 0xff));
            const __m128i ihi =
                _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xff), 0xff));
            dlo = _mm_add_epi16(slo, div255(_mm_mullo_epi16(dlo, ilo)));
            dhi = _mm_add_epi16(shi, div255(_mm_mullo_epi16(dhi, ihi)));
            out = _mm_packus_epi16(dlo, dhi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    }
    __m128i s16_, vs_, inv16_;
#endif
    std::uint32_t src_;
};

// Premultiplied pixels s, times an opacity (0 … 255), OVER n pixels d.
inline void overPixels(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t opacity) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i op = _mm_set1_epi16(static_cast<short>(opacity));
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xffff) continue;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i slo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), op));
        const __m128i shi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), op));
        const __m128i ilo =
            _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xff), 0xff));
        const __m128i ihi =
            _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xff), 0xff));
        const __m128i dlo =
            _mm_add_epi16(slo, div255(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), ilo)));
        const __m128i dhi =
            _mm_add_epi16(shi, div255(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), ihi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(dlo, dhi));
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == 0) continue;
        const std::uint32_t sp = opacity == 255 ? s[i] : mulPixel(s[i], opacity);
        d[i] = sp + mulPixel(d[i], 255 - (sp >> 24));
    }
}

// Paints one colour OVER premultiplied pixels through coverage, inside a clip.
class Painter {
  public:
    Painter(Pixels& target, const Colour& colour, const IRect& clip)
        : t_(target),
          box_(intersect(clip, {0, 0, target.width, target.height})),
          src_(premultiplied(colour)),
          blend_(src_) {}
    bool active() const { return !box_.empty() && src_ != 0 && t_.data; }
    // n pixels from x, all of one coverage.
    void solid(int y, int x, int n, std::uint8_t alpha) const {
        if (y < box_.y0 || y >= box_.y1) return;
        const int x0 = std::max(x, box_.x0), x1 = std::min(x + n, box_.x1);
        if (x0 >= x1) return;
        std::uint32_t* row = t_.data + static_cast<std::ptrdiff_t>(y) * t_.stride;
        const std::uint32_t s = alpha == 255 ? src_ : mulPixel(src_, alpha);
        const std::uint32_t inv = 255 - (s >> 24);
        if (inv == 0)
            std::fill(row + x0, row + x1, s);
        else
            overSpan(row + x0, x1 - x0, s, inv);
    }
    // One span of a coverage.
    void span(const Coverage& c, const Coverage::Span& s) const {
        if (s.solid)
            solid(s.y, s.x, s.n, s.solid);
        else
            mask(s.y, s.x, c.alphas.data() + s.at, s.n, c.alphas.size() - s.at);
    }
    // A row of coverage bytes, m[0] being pixel x, `readable` of them there.
    void mask(int y, int x, const std::uint8_t* m, int n, std::size_t readable) const {
        if (y < box_.y0 || y >= box_.y1) return;
        const int x0 = std::max(x, box_.x0), x1 = std::min(x + n, box_.x1);
        if (x0 >= x1) return;
        std::uint32_t* row = t_.data + static_cast<std::ptrdiff_t>(y) * t_.stride;
        blend_.row(row + x0, m + (x0 - x), x1 - x0, box_.x1 - x1,
                   readable - static_cast<std::size_t>(x0 - x));
    }

  private:
    Pixels& t_;
    IRect box_;
    std::uint32_t src_;
    MaskBlend blend_;
};

}  // namespace

std::size_t paintRows(Pixels& target, const Coverage& coverage, const Colour& colour,
                      const IRect& clip, std::size_t from) {
    const auto& spans = coverage.spans;
    // Bands come down the coverage in order, so stepping on from the last one
    // reads the spans once, in the order they lie in memory.
    std::size_t i = std::min(from, spans.size());
    while (i < spans.size() && spans[i].y < clip.y0) ++i;
    const Painter painter(target, colour, clip);
    if (!painter.active()) {
        while (i < spans.size() && spans[i].y < clip.y1) ++i;
        return i;
    }
    for (; i < spans.size() && spans[i].y < clip.y1; ++i) painter.span(coverage, spans[i]);
    return i;
}

void paint(Pixels& target, const Coverage& coverage, const Colour& colour, const IRect& clip) {
    paintRows(target, coverage, colour, clip, 0);
}

void composite(Pixels& target, const Pixels& source, int x, int y, double opacity,
               const IRect& clip) {
    if (!target.data || !source.data) return;
    const auto op = static_cast<std::uint32_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    if (op == 0) return;
    const IRect box = intersect(intersect(clip, {0, 0, target.width, target.height}),
                                {x, y, x + source.width, y + source.height});
    if (box.empty()) return;
    for (int ty = box.y0; ty < box.y1; ++ty)
        overPixels(target.data + static_cast<std::ptrdiff_t>(ty) * target.stride + box.x0,
                   source.data + static_cast<std::ptrdiff_t>(ty - y) * source.stride + (box.x0 - x),
                   box.x1 - box.x0, op);
}
}  // namespace tw::views::raster
