// Our own scan conversion for the 2D stage: paths and strokes become exact-area
// antialiased coverage, kept as runs along pixel rows, and painted OVER onto
// premultiplied 32-bit pixels. A general 2D library spends most of a frame of a
// busy design stroking and rasterizing hundreds of tiny tooth curves; this does
// only what the stage needs (solid colours, rectangular clips, strokes under a
// turn-and-scale map) and leaves the rest to the backend's general path.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/check.h"
#include "views/canvas.h"

namespace tw::views::raster {

/// A pixel rectangle: x0, y0 included, x1, y1 excluded.
struct IRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const IRect&, const IRect&) = default;
};
IRect intersect(const IRect& a, const IRect& b);

/// An allocator whose growing leaves new elements unset (for buffers that are
/// written right after they grow), rather than zeroing them.
template <class T>
struct Uninitialized : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Uninitialized<U>;
    };
    Uninitialized() = default;
    template <class U>
    Uninitialized(const Uninitialized<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(*this, p, std::forward<Args>(args)...);
    }
};

/// Coverage as spans along pixel rows, in row order and left to right within
/// a row: a long stretch of one alpha (the inside of a shape) as a solid span,
/// anything else with an alpha (0 … 255) for each pixel, a short gap inside
/// such a span holding zeros.
struct Coverage {
    struct Span {
        int y = 0, x = 0, n = 0;
        std::uint32_t at = 0;    // its first pixel's alpha in `alphas` (none if solid)
        std::uint8_t solid = 0;  // a solid span's alpha; 0: alphas of its own
        std::uint8_t alphaAt(const Coverage& c, int px) const {
            return solid ? solid : c.alphas[at + static_cast<std::uint32_t>(px - x)];
        }
    };
    std::vector<Span> spans;
    std::vector<std::uint8_t, Uninitialized<std::uint8_t>> alphas;
    void clear() {
        spans.clear();
        alphas.clear();
    }
    /// Appends n pixels of one alpha from (x, y), right of everything before.
    void add(int y, int x, int n, std::uint8_t alpha);
    /// Appends a span, which must lie below or to the right of the last one:
    /// painting walks the spans band by band on that order, and would leave
    /// out any that broke it.
    void push(const Span& s) {
        TW_CHECK(spans.empty() || s.y > spans.back().y ||
                     (s.y == spans.back().y && s.x >= spans.back().x + spans.back().n),
                 "coverage spans come in row order, left to right");
        spans.push_back(s);
    }
};

/// Premultiplied 32-bit pixels, alpha in the top byte (Cairo's ARGB32 layout).
struct Pixels {
    std::uint32_t* data = nullptr;
    int stride = 0;  // pixels from one row to the next
    int width = 0, height = 0;
};

struct Flattened;

/// Scan conversion of straight edges into exact-area coverage (each pixel gets
/// the signed area the edges enclose in it), limited to a pixel rectangle.
class Rasterizer {
  public:
    /// Starts a new area; only pixels inside `bounds` are kept.
    void reset(const IRect& bounds);
    const IRect& bounds() const { return bounds_; }
    /// One directed edge in pixel coordinates (y down). Non-finite ends are dropped.
    void line(Point a, Point b);
    /// A closed polygon.
    void polygon(const Point* pts, std::size_t n);
    /// How a thin line ends: open, it stops where the line does; joined, it
    /// covers its whole last pixel column (or row), so the next line through it
    /// leaves no notch; shared, the next line runs on along the same axis the
    /// same way, and the pixel columns are split between them by their centres.
    enum class End { Open, Joined, Shared };
    /// A thin line (up to two and a half pixels wide) laid straight into
    /// the coverage, each pixel taking the most any line gives it. Not to be
    /// mixed with edges before a sweep.
    void hairline(Point a, Point b, double width, End start, End end);
    /// The coverage of the edges added since reset under a fill rule (or of the
    /// hairlines, the rule then not mattering); `out` is replaced. Leaves the
    /// rasterizer ready for the next reset.
    void sweep(FillRule rule, Coverage& out);

  private:
    friend void addFill(Rasterizer& r, const Path& path, const Affine& m, double tolerance);
    friend void addFill(Rasterizer& r, const Flattened& path);
    void edge(Point a, Point b);
    void rowPiece(float* acc, std::uint64_t* blocks, double xa, double ya, double xb, double yb,
                  float dir);
    void edgeRows(Point c0, Point c1, float dir);
    template <bool evenOdd>
    void sweepFill(Coverage& out);
    // Hands each touched row of hairline coverage to row(y, x, alphas, n), then clears it.
    template <class Row>
    void hairlineRows(Row&& row);
    // A hairline walked along its major axis: x (XMajor) or y, the ends' coordinates
    // given major first.
    template <bool XMajor>
    void hairlineAlong(Point a, Point b, double len, double half, End e0, End e1);
    void hairDot(Point a, double width);
    void startHairlines();
    IRect bounds_;
    int width_ = 0;  // bounds_ width
    // Per row, width + 2 accumulators: a pixel's winding is the running sum of
    // its row up to it. Kept all zero between sweeps (a sweep zeroes what it reads).
    std::vector<float> acc_;
    // The accumulators go in blocks of this many, and each row keeps a bit per
    // block an edge touched, so a sweep visits only those: between them the
    // winding holds, and the wide empty middle of a ring costs nothing.
    static constexpr int kBlock = 32;
    int stride_ = 0;  // accumulators from one row to the next, whole blocks
    int words_ = 0;   // 64-bit words of block bits per row
    std::vector<std::uint64_t> blocks_;
    std::vector<std::uint8_t> hair_;  // per row, width alphas of hairlines (kept zero likewise)
    bool hairMode_ = false;
    std::vector<int> lo_, hi_;      // per row, the hairline alphas touched (hi_ < lo_: none)
    int minRow_ = 0, maxRow_ = -1;  // rows touched, relative to bounds_.y0
};

/// Edges of a path's filled area under map m (user to pixel), curves flattened
/// within `tolerance` pixels. Open sub-paths are closed, as a fill closes them.
void addFill(Rasterizer& r, const Path& path, const Affine& m, double tolerance);

/// Edges of a stroke's area, every piece turning the same way so the nonzero
/// rule unites them. False, having added nothing, when the map stretches one
/// direction more than another (a pen that is not round): the caller then needs
/// a general stroker. Widths and dashes are in user units, as the map scales them.
bool addStroke(Rasterizer& r, const Path& path, const Affine& m, const StrokeStyle& style,
               double tolerance);

/// A path's sub-paths flattened into pixels, as fills and strokes walk them:
/// made once, it serves both a fill and a stroke of one path under one map.
struct Flattened {
    struct Sub {
        std::size_t at = 0, n = 0;  // its points: pts[at … at + n)
        bool closed = false;
    };
    std::vector<Point> pts;
    std::vector<Sub> subs;
};
/// Flattens a path under map m within `tolerance` pixels; curves wholly
/// outside `bounds` become single lines.
void flatten(const Path& path, const Affine& m, double tolerance, const IRect& bounds,
             Flattened& out);
/// The edges `addFill` adds for the path this was flattened from, with the
/// rasterizer's bounds those it was flattened for.
void addFill(Rasterizer& r, const Flattened& path);
/// As `addStroke`, for the path this was flattened from under m, for the
/// rasterizer's bounds.
bool addStroke(Rasterizer& r, const Flattened& path, const Affine& m, const StrokeStyle& style,
               double tolerance);

/// Whether addStroke will take a stroke, told before any work: false where it
/// could refuse (a map that is not even, a dash pattern too fine for the path).
bool strokeTakes(const Path& path, const Affine& m, const StrokeStyle& style);

/// Paints a straight-alpha colour through a coverage, OVER, inside `clip`
/// (which is narrowed to the pixels).
void paint(Pixels& target, const Coverage& coverage, const Colour& colour, const IRect& clip);

/// Paints, as `paint` does, the spans from index `from` on whose rows lie
/// inside `clip` (rows above it are passed over); returns the index of the
/// first span below the clip, where painting the next band of rows goes on.
std::size_t paintRows(Pixels& target, const Coverage& coverage, const Colour& colour,
                      const IRect& clip, std::size_t from);

/// Lays premultiplied pixels, their pixel (0, 0) at (x, y) of the target, OVER
/// the target at an opacity (0 … 1), inside `clip`.
void composite(Pixels& target, const Pixels& source, int x, int y, double opacity,
               const IRect& clip);

}  // namespace tw::views::raster
