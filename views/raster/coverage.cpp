// Coverage out of the rasterizer: a sweep sums each row's accumulators left to
// right into alphas (a pixel's winding under the fill rule), or reads the
// hairlines' alpha rows, and keeps them as spans; the accumulators and rows
// are zeroed as they are read, ready for the next area.
#include "views/raster/raster.h"
#include "views/raster/raster_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw::views::raster {

using namespace detail;

void Coverage::add(int y, int x, int n, std::uint8_t alpha) {
    if (n <= 0) return;
    if (n >= kSolidRun && alpha != 0) {
        push({y, x, n, static_cast<std::uint32_t>(alphas.size()), alpha});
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
    push({y, x, n, static_cast<std::uint32_t>(alphas.size())});
    alphas.insert(alphas.end(), static_cast<std::size_t>(n), alpha);
}

IRect intersect(const IRect& a, const IRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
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
                out.push({y, x + bounds_.x0, n, at(), alpha});
                return;
            }
            if (open != npos && x - openEnd < kBridgeGap) {
                std::memset(put, 0, 8);
                put += x - openEnd;
            } else {
                close();
                open = out.spans.size();
                openAt = put;
                out.push({y, x + bounds_.x0, 0, at()});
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
                const bool last = x0 + kBlock > width_;
                if (last) {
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
                // The next area starts from zero accumulators, and every one
                // found set above is cleared; the bits masked off past the
                // bound are not, which holds as long as no edge writes
                // further right than the bound itself.
                if (last) TW_CHECK(touchedIn(a) == 0, "a swept row leaves its accumulators zero");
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
        if (Blank)
            w = ~(((w & 0x7f7f7f7f7f7f7f7fu) + 0x7f7f7f7f7f7f7f7fu) | w) & 0x8080808080808080u;
        if (w) return k + firstByteSet(w);
    }
    while (k < n && (m[k] == 0) != Blank) ++k;
    return k;
}

inline int firstCovered(const std::uint8_t* m, int k, int n) {
    return firstOf<false>(m, k, n);
}
inline int firstBlank(const std::uint8_t* m, int k, int n) {
    return firstOf<true>(m, k, n);
}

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
                out.push({y, x + i, len, static_cast<std::uint32_t>(put - alphas)});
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

}  // namespace tw::views::raster
