// Any path, map and stroke style, however wild its numbers (huge, infinite,
// not a number, degenerate), scan-converts and paints without a crash or a
// hang, and the coverage stays inside its bounds in row order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "views/raster/raster.h"

namespace {

// Hands out the fuzz input front to back. Reading past the end gives zeros instead of failing, so
// a short input still fills in every setting.
class Bytes {
  public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool empty() const { return i_ >= n_; }
    std::uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
    // Mostly ordinary coordinates, sometimes any bit pattern at all.
    double number() {
        // 200 of the 256 kinds give a value from -64 to just under 192 in steps of 1/256: bytes 0,
        // 74, 128 make 10 + 0.5 = 10.5. Once the input has run out, the result is -64, not 0.
        const std::uint8_t kind = byte();
        if (kind < 200) return (static_cast<int>(byte()) - 64) + byte() / 256.0;
        double v = 0;
        // Copies raw bytes into the double, so NaN, infinities and denormals all turn up.
        for (std::size_t k = 0; k < sizeof v; ++k) reinterpret_cast<std::uint8_t*>(&v)[k] = byte();
        return v;
    }

  private:
    const std::uint8_t* d_;
    std::size_t n_, i_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::views;
    Bytes in(data, size);
    // Braces evaluate left to right, so the same input builds the same map under any compiler.
    Affine m{in.number() / 16, in.number() / 16, in.number() / 16,
             in.number() / 16, in.number(),      in.number()};
    if (in.byte() & 1) m = placement(in.number(), in.number(), in.number());
    StrokeStyle st;
    st.width = in.number() / 8;
    const int dashes = in.byte() % 5;
    for (int k = 0; k < dashes; ++k) st.dash.push_back(in.number());
    st.dashOffset = in.number();
    st.cap = static_cast<LineCap>(in.byte() % 3);
    st.join = static_cast<LineJoin>(in.byte() % 3);
    const std::uint8_t mode = in.byte();
    Path path;
    // Each pass uses up at least one byte, and the cap of 400 bounds the work on long inputs.
    for (int ops = 0; !in.empty() && ops < 400; ++ops) {
        switch (in.byte() % 6) {
            case 0:
                path.moveTo({in.number(), in.number()});
                break;
            case 1:
                path.lineTo({in.number(), in.number()});
                break;
            case 2:
                path.curveTo({in.number(), in.number()}, {in.number(), in.number()},
                             {in.number(), in.number()});
                break;
            case 3:
                path.close();
                break;
            case 4:
                path.addDot({in.number(), in.number()});
                break;
            case 5:
                path.addCircle({in.number(), in.number()}, in.number());
                break;
        }
    }
    // Starts left of and above the pixel buffer painted below, so spans can have negative
    // coordinates that painting must clip.
    const raster::IRect bounds{-8, -4, 56, 40};
    raster::Rasterizer r;
    r.reset(bounds);
    bool drawn = true;
    if (mode % 3 == 0)
        raster::addFill(r, path, m, 0.1);
    else
        drawn = raster::addStroke(r, path, m, st, 0.1);
    raster::Coverage c;
    r.sweep(mode & 4 ? FillRule::EvenOdd : FillRule::NonZero, c);
    // A stroke that reports failure must leave no coverage behind.
    if (!drawn && !c.spans.empty()) __builtin_trap();
    int lastY = bounds.y0, lastEnd = bounds.x0;
    std::size_t at = 0;
    for (const auto& span : c.spans) {
        // Spans run top to bottom, then left to right without overlap. Only non-solid ones own
        // alphas: lengths 3, 10 (solid) and 2 must start at 0, 3 and 3, with 5 alphas in total.
        if (span.y < lastY || (span.y == lastY && span.x < lastEnd) || span.y >= bounds.y1 ||
            span.x < bounds.x0 || span.n <= 0 || span.x + span.n > bounds.x1 || span.at != at)
            __builtin_trap();
        lastEnd = span.x + span.n;
        lastY = span.y;
        if (!span.solid) at += static_cast<std::size_t>(span.n);
    }
    if (at != c.alphas.size()) __builtin_trap();
    std::vector<std::uint32_t> pixels(64 * 48, 0xff102030u);
    raster::Pixels target{pixels.data(), 64, 64, 48};
    raster::paint(target, c, Colour{1, 0.5, 0.25, 0.75}, {0, 0, 64, 48});
    // The rasterizer is reused: a second area after the first starts clean.
    r.reset({0, 0, 16, 16});
    // The coverage object is reused as well, so the sweep must also clear its old spans and
    // alphas.
    r.sweep(FillRule::NonZero, c);
    if (!c.spans.empty() || !c.alphas.empty()) __builtin_trap();
    return 0;
}
