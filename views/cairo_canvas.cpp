// Cairo under the canvas interface. Paths are replayed into the context for
// each fill or stroke; gradients become Cairo linear patterns in the user
// space of the moment they are used.
#include "views/cairo_canvas.h"

#include <cairo.h>

namespace tw::views {

// The context is borrowed: ImageCanvas, for one, creates and destroys its own around this object.
CairoCanvas::CairoCanvas(cairo_t* cr, int width, int height)
    : cr_(cr), width_(width), height_(height) {
    // A quarter pixel of flattening error is below what antialiasing shows, and
    // it spares Cairo most of the line pieces of every tooth curve.
    cairo_set_tolerance(cr_, 0.25);
}

// SOURCE makes a translucent colour replace what is there instead of tinting it. The save and
// restore keep the operator, source and matrix changes from reaching later drawing.
void CairoCanvas::clear(const Colour& c) {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::save() { cairo_save(cr_); }
void CairoCanvas::restore() { cairo_restore(cr_); }

void CairoCanvas::transform(const Affine& m) {
    // Cairo's matrix fields run xx, yx, xy, yy, x0, y0, the same order as Affine; swapping the
    // middle two would reverse rotations.
    cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_transform(cr_, &cm);
}

void CairoCanvas::setMatrix(const Affine& m) {
    cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_set_matrix(cr_, &cm);
}

Affine CairoCanvas::matrix() const {
    cairo_matrix_t cm;
    cairo_get_matrix(cr_, &cm);
    return Affine{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
}

// cairo_clip intersects with the clip in force, so the area can only shrink until a restore brings
// the earlier one back.
void CairoCanvas::clipRect(double x, double y, double w, double h) {
    cairo_rectangle(cr_, x, y, w, h);
    cairo_clip(cr_);
}

void CairoCanvas::setPath(const Path& path) {
    // Drops whatever path the context still holds, so that it is not drawn along with this one.
    cairo_new_path(cr_);
    const auto& pts = path.points();
    // k walks the points separately from the ops, because each op takes a different number: Move,
    // Curve, Close uses 1 + 3 + 0 = 4.
    std::size_t k = 0;
    for (Path::Op op : path.ops()) {
        switch (op) {
            case Path::Op::Move:
                cairo_move_to(cr_, pts[k].x, pts[k].y);
                k += 1;
                break;
            case Path::Op::Line:
                cairo_line_to(cr_, pts[k].x, pts[k].y);
                k += 1;
                break;
            case Path::Op::Curve:
                cairo_curve_to(cr_, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y, pts[k + 2].x,
                               pts[k + 2].y);
                k += 3;
                break;
            case Path::Op::Close: cairo_close_path(cr_); break;
        }
    }
}

void CairoCanvas::setPaint(const Paint& paint) {
    // A gradient, when present, wins and the plain colour is ignored.
    if (!paint.gradient) {
        const Colour& c = paint.colour;
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
        return;
    }
    const LinearGradient& g = *paint.gradient;
    cairo_pattern_t* p = cairo_pattern_create_linear(g.from.x, g.from.y, g.to.x, g.to.y);
    for (const auto& s : g.stops)
        cairo_pattern_add_color_stop_rgba(p, s.offset, s.colour.r, s.colour.g, s.colour.b,
                                          s.colour.a);
    // The context takes its own reference, so the destroy below only gives up ours. Cairo ties the
    // pattern to the matrix in force at this call, so the transform must be set before painting.
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
}

void CairoCanvas::fill(const Path& path, const Paint& paint, FillRule rule) {
    setPath(path);
    setPaint(paint);
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                       : CAIRO_FILL_RULE_WINDING);
    // Filling uses up the context's path, as stroking does, which is why both methods rebuild it
    // first.
    cairo_fill(cr_);
}

void CairoCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    setPath(path);
    setPaint(paint);
    cairo_set_line_width(cr_, style.width);
    // The dash stays in the context between strokes, so it is set each time; a count of 0 turns it
    // off for a solid line.
    cairo_set_dash(cr_, style.dash.empty() ? nullptr : style.dash.data(),
                   static_cast<int>(style.dash.size()), style.dashOffset);
    cairo_set_line_cap(cr_, style.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, style.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr_);
}

// Pushing a group also saves the graphics state and popping restores it, so the calls must pair up
// and saves made inside a group must be restored before endGroup.
void CairoCanvas::beginGroup() { cairo_push_group(cr_); }

// The group is painted as one picture: at opacity 0.5, overlapping shapes inside it fade together
// and do not show through one another.
void CairoCanvas::endGroup(double opacity) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, opacity);
}

}  // namespace tw::views
