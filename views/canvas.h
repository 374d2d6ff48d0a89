// The canvas the 2D scene draws on: paths of lines and cubic Béziers, fills by
// either rule, strokes with width and dash, colours with alpha, linear
// gradients, a transform stack, rectangular clips and groups drawn at an
// opacity. It names no toolkit: the Cairo backend draws the window and renders
// pictures off-screen, and a test may count or record the calls instead.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/path.h"

namespace tw::views {

using geometry::Point;

/// A colour with straight (not premultiplied) alpha, each channel 0 … 1.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Colour&, const Colour&) = default;
};

/// The colour with its alpha multiplied by k.
inline Colour withAlpha(Colour c, double k) {
    c.a *= k;
    return c;
}

/// An affine map: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    friend bool operator==(const Affine&, const Affine&) = default;
};

/// The image of p under m.
inline Point apply(const Affine& m, Point p) {
    return {m.xx * p.x + m.xy * p.y + m.x0, m.yx * p.x + m.yy * p.y + m.y0};
}
/// a after b: the map that applies b first, then a.
Affine compose(const Affine& a, const Affine& b);
/// The inverse map; the identity for a singular one.
Affine inverse(const Affine& m);
/// A translation by (x, y).
Affine translation(double x, double y);
/// A turn by `angle` radians about the origin followed by a translation to (x, y).
Affine placement(double x, double y, double angle);

enum class FillRule { EvenOdd, NonZero };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct GradientStop {
    double offset = 0;
    Colour colour;
};

/// A linear gradient between two points of the user space it is used in.
struct LinearGradient {
    Point from, to;
    std::vector<GradientStop> stops;
};

/// What a fill or stroke paints with: a plain colour or a gradient.
struct Paint {
    Colour colour;
    std::optional<LinearGradient> gradient;
};

struct StrokeStyle {
    double width = 1;          // user units
    std::vector<double> dash;  // user units; empty: solid
    double dashOffset = 0;
    /// The dashes run along the path from frame to frame (the offset moves
    /// while the path holds): a backend may keep the stroke whole and cut
    /// its dashes as it draws.
    bool dashesMove = false;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
};

/// Names a path that the caller draws again frame after frame, so that a
/// backend may keep what it made of it (a flattening, coverage, GPU buffers)
/// and not make it again. The caller promises that while `id` and `version`
/// stay the same, so does the path drawn under them; it moves `version` on
/// whenever the path changes, and gives a new element a new `id`. One key may
/// be filled and stroked, under any map and style: a backend tells those
/// apart itself. A backend keeps at most one version of an id (a new version
/// replaces the old) and, when a frame ends (`Canvas::endFrame`), lets go of
/// whatever that frame did not draw. The default key, id 0, names nothing:
/// nothing is kept for it, and it is how callers without keys draw.
struct DrawKey {
    std::uint64_t id = 0;
    std::uint64_t version = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const DrawKey&, const DrawKey&) = default;
};

/// A path of sub-paths made of straight lines and cubic Béziers.
class Path {
  public:
    enum class Op : unsigned char { Move, Line, Curve, Close };

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point p);
    void close();
    /// A closed loop of segments; straight ones become lines.
    void addLoop(const geometry::Loop& loop);
    /// Segments as one open run starting with a move to the first segment's start.
    void addSegments(const std::vector<geometry::Segment>& segs);
    /// A full circle as four quarter arcs.
    void addCircle(Point centre, double r);
    /// A polyline, closed when asked.
    void addPolyline(const geometry::Polyline& pts, bool closed = false);
    /// An arc from angle a0 to a1 (radians, counter-clockwise when a1 > a0); starts a
    /// new sub-path unless `join` and a sub-path is open, in which case it draws a line to its
    /// start.
    void addArc(Point centre, double r, double a0, double a1, bool join = false);
    /// A zero-length segment at p, which a round-capped stroke shows as a dot.
    void addDot(Point p);

    bool empty() const { return ops_.empty(); }
    void clear();
    const std::vector<Op>& ops() const { return ops_; }
    /// One point per Move and Line, three per Curve, none per Close.
    const std::vector<Point>& points() const { return pts_; }

  private:
    std::vector<Op> ops_;
    std::vector<Point> pts_;
    bool open_ = false;
};

/// Appends a copy of `shape` mapped by m.
void appendTransformed(Path& out, const Path& shape, const Affine& m);

/// The drawing surface. Coordinates start as device pixels (y down) until transformed.
class Canvas {
  public:
    virtual ~Canvas() = default;
    /// Surface size in device pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    /// Paints the whole surface (within the clip) with a colour, ignoring the transform.
    virtual void clear(const Colour& c) = 0;
    virtual void save() = 0;
    virtual void restore() = 0;
    /// Multiplies the current transform by m (m applies first).
    virtual void transform(const Affine& m) = 0;
    /// Replaces the current transform.
    virtual void setMatrix(const Affine& m) = 0;
    /// The current user-to-device transform.
    virtual Affine matrix() const = 0;
    /// Narrows the clip to a rectangle of the current user space.
    virtual void clipRect(double x, double y, double w, double h) = 0;
    /// Fills or strokes a path; `key` names it for a backend that keeps what it
    /// made of it (see DrawKey). The forms without a key draw it unnamed.
    virtual void fill(const Path& path, const Paint& paint, FillRule rule, DrawKey key) = 0;
    virtual void stroke(const Path& path, const Paint& paint, const StrokeStyle& style,
                        DrawKey key) = 0;
    void fill(const Path& path, const Paint& paint, FillRule rule) {
        fill(path, paint, rule, DrawKey{});
    }
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
        stroke(path, paint, style, DrawKey{});
    }
    /// Starts drawing into a group that endGroup composes at an opacity.
    virtual void beginGroup() = 0;
    virtual void endGroup(double opacity) = 0;

    /// Copies of one path, each placed by a map of `at` (applied before the
    /// current transform), drawn as the one path of all copies would be:
    /// where copies overlap they paint once. A backend that keeps the path
    /// and places the copies itself says so; the others are given that one
    /// path, which the caller keeps while the copies stand still. `key`
    /// names the one path, not the copies (drawn here without it).
    virtual bool drawsCopies() const { return false; }
    /// Whether the backend keeps what it made of a keyed path in the path's
    /// own frame and places it by the transform each frame, so that drawing
    /// the same path under another transform costs it nothing: its callers
    /// then draw what moves in the frame it holds still in, rather than cut
    /// anew in device space.
    virtual bool placesKeptPaths() const { return false; }
    virtual void fillCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                            FillRule rule, DrawKey key);
    virtual void strokeCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                              const StrokeStyle& style, DrawKey key);

    /// The backdrop is what the whole surface shows before anything else is
    /// drawn on it (background, grid). A backend may keep one: restoreBackdrop
    /// puts back the one kept under `key` and says whether it could;
    /// keepBackdrop keeps what the surface shows now under `key`. A backend that
    /// keeps none has its caller draw the backdrop every time.
    virtual bool restoreBackdrop(std::uint64_t key) {
        (void)key;
        return false;
    }
    virtual void keepBackdrop(std::uint64_t key) { (void)key; }
    /// Completes every drawing asked for so far. A backend may put drawings
    /// off until then (deferred), or until something else must be drawn after them.
    virtual void finish() {}
    /// The frame is complete: what it asked for is drawn, as by `finish`, and a
    /// backend lets go of what it kept for keys the frame did not draw. Drawing
    /// on afterwards starts the next frame.
    virtual void endFrame() { finish(); }
};

}  // namespace tw::views
