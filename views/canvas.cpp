// Paths and affine maps of the canvas interface: plain value code shared by
// every backend.
#include "views/canvas.h"

#include <cmath>

namespace tw::views {

// The offset of b passes through a's linear part, so order matters: with a scaling by 2 and b
// moving by (5, 0), x0 is 10; swapped, it is 5.
Affine compose(const Affine& a, const Affine& b) {
    Affine r;
    r.xx = a.xx * b.xx + a.xy * b.yx;
    r.xy = a.xx * b.xy + a.xy * b.yy;
    r.yx = a.yx * b.xx + a.yy * b.yx;
    r.yy = a.yx * b.xy + a.yy * b.yy;
    r.x0 = a.xx * b.x0 + a.xy * b.y0 + a.x0;
    r.y0 = a.yx * b.x0 + a.yy * b.y0 + a.y0;
    return r;
}

Affine inverse(const Affine& m) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    // The finite test also catches NaN, which would pass a comparison with zero alone; both cases
    // return the default map, the identity.
    if (!std::isfinite(det) || det == 0) return {};
    Affine r;
    r.xx = m.yy / det;
    r.xy = -m.xy / det;
    r.yx = -m.yx / det;
    r.yy = m.xx / det;
    // The offset is worked out from the already inverted linear part, so it must come last: x' =
    // 2x + 6 gives xx = 0.5, then x0 = -3.
    r.x0 = -(r.xx * m.x0 + r.xy * m.y0);
    r.y0 = -(r.yx * m.x0 + r.yy * m.y0);
    return r;
}

Affine translation(double x, double y) {
    return Affine{1, 0, 0, 1, x, y};
}

Affine placement(double x, double y, double angle) {
    const double c = geometry::exactCos(angle), s = geometry::exactSin(angle);
    return Affine{c, s, -s, c, x, y};
}

void Path::moveTo(Point p) {
    ops_.push_back(Op::Move);
    pts_.push_back(p);
    open_ = true;
}

void Path::lineTo(Point p) {
    // With no open sub-path (a new path, or after close or addDot) the point becomes a start and
    // no line is recorded.
    if (!open_) return moveTo(p);
    ops_.push_back(Op::Line);
    pts_.push_back(p);
}

void Path::curveTo(Point c1, Point c2, Point p) {
    // Unlike lineTo, this goes on to record the curve, which then starts at its own first control
    // point.
    if (!open_) moveTo(c1);
    ops_.push_back(Op::Curve);
    pts_.push_back(c1);
    pts_.push_back(c2);
    pts_.push_back(p);
}

void Path::close() {
    if (!open_) return;
    ops_.push_back(Op::Close);
    open_ = false;
}

void Path::addSegments(const std::vector<geometry::Segment>& segs) {
    if (segs.empty()) return;
    // Only the first segment's start is used; each later one is taken to begin where the one
    // before ended.
    moveTo(segs.front().p0);
    for (const auto& s : segs) {
        if (geometry::isStraight(s))
            lineTo(s.p3);
        else
            curveTo(s.p1, s.p2, s.p3);
    }
}

void Path::addLoop(const geometry::Loop& loop) {
    if (loop.empty()) return;
    addSegments(loop);
    close();
}

void Path::addCircle(Point centre, double r) {
    if (!(r > 0)) return;
    addLoop(geometry::circleSegments(r, centre));
}

void Path::addPolyline(const geometry::Polyline& pts, bool closed) {
    if (pts.empty()) return;
    moveTo(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) lineTo(pts[i]);
    if (closed) close();
}

void Path::addArc(Point centre, double r, double a0, double a1, bool join) {
    const auto segs = geometry::arcSegments(r, a0, a1, centre);
    if (segs.empty()) return;
    if (join && open_)
        lineTo(segs.front().p0);
    else
        moveTo(segs.front().p0);
    for (const auto& s : segs) curveTo(s.p1, s.p2, s.p3);
}

void Path::addDot(Point p) {
    moveTo(p);
    // Recorded directly and then marked not open, so a following lineTo starts a new sub-path
    // instead of lengthening the dot.
    ops_.push_back(Op::Line);
    pts_.push_back(p);
    open_ = false;
}

void Path::clear() {
    ops_.clear();
    pts_.clear();
    open_ = false;
}

// Replays the operations through the public methods, with k stepping through the points in their
// recorded order. `out` must not be `shape` itself: appending would invalidate the references and
// iterators being read.
void appendTransformed(Path& out, const Path& shape, const Affine& m) {
    const auto& pts = shape.points();
    std::size_t k = 0;
    for (Path::Op op : shape.ops()) {
        switch (op) {
            case Path::Op::Move:
                out.moveTo(apply(m, pts[k++]));
                break;
            case Path::Op::Line:
                out.lineTo(apply(m, pts[k++]));
                break;
            case Path::Op::Curve:
                out.curveTo(apply(m, pts[k]), apply(m, pts[k + 1]), apply(m, pts[k + 2]));
                k += 3;
                break;
            case Path::Op::Close:
                out.close();
                break;
        }
    }
}

namespace {

Path allCopies(const Path& shape, const std::vector<Affine>& at) {
    Path out;
    for (const Affine& m : at) appendTransformed(out, shape, m);
    return out;
}

}  // namespace

void Canvas::fillCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                        FillRule rule, DrawKey) {
    // The key is dropped because the joined path changes with the placements, while the key
    // promises only that the single path stays the same.
    fill(allCopies(path, at), paint, rule);
}

void Canvas::strokeCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                          const StrokeStyle& style, DrawKey) {
    // The maps are already applied to the points, so the width is not scaled by them: a copy
    // enlarged twice keeps a stroke of style.width.
    stroke(allCopies(path, at), paint, style);
}

}  // namespace tw::views
