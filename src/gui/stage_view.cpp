// The scene kept in step with the controller and painted with Cairo.
#include "src/gui/stage_view.h"

#include <cairo.h>

namespace tw::gui {

StageView::StageView(StageArea& area) : area_(area) {}

views::DisplayContext StageView::context(const app::DisplayContext& c) {
    return {c.unitSystem, c.pxPerMm, c.labels, c.lineOfAction};
}

void StageView::sync(const app::SceneState& s) {
    scene_.sync(s.doc, s.geo, s.kin, context(s.ctx));
    scene_.frame(s.doc, s.geo, s.kin, s.thetas, context(s.ctx), area_.frame().pxPerUnit());
    bounds_ = views::designBounds(s.geo, s.kin);
    if (fitPending_ && bounds_) {
        fitPending_ = false;
        area_.frame().setView(*bounds_, false);
    }
    area_.queue_draw();
    area_.wake();
}

void StageView::step(double nowMs) {
    if (area_.frame().animating()) {
        area_.frame().step(nowMs);
        area_.queue_draw();
    }
}

void StageView::frame(const app::SceneState& s) {
    scene_.frame(s.doc, s.geo, s.kin, s.thetas, context(s.ctx), area_.frame().pxPerUnit());
    area_.queue_draw();
}

void StageView::setUnitSystem(bool imperial) { area_.frame().setUnitSystem(imperial); }

std::array<double, 3> StageView::pose() const {
    const views::WorldRect r = area_.frame().visibleWorld();
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, area_.frame().pxPerUnit()};
}

bool StageView::restore(double cx, double cy, double k) { return area_.frame().restore(cx, cy, k); }

void StageView::fitAll(bool animate) {
    // Before the first layout there is nothing to fit; fit once it arrives.
    if (!bounds_) {
        fitPending_ = true;
        return;
    }
    area_.frame().setView(*bounds_, animate);
    area_.queue_draw();
    if (animate) area_.wake();
}

std::optional<views::Hit> StageView::hitAt(double cx, double cy) const {
    double wx = 0, wy = 0;
    area_.frame().clientToWorld(cx, cy, wx, wy);
    return scene_.hitTest({wx, wy}, area_.frame().pxPerUnit());
}

void StageView::paint(cairo_t* cr, int width, int height) const {
    if (width <= 0 || height <= 0) return;
    if (!image_ || image_->width() != width || image_->height() != height)
        image_ = std::make_unique<views::ImageCanvas>(width, height);
    scene_.draw(image_->canvas(), views::stageView(area_.frame(), width, height));
    cairo_save(cr);
    cairo_set_source_surface(cr, image_->surface(), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace tw::gui
