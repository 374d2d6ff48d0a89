// The scene kept in step with the controller and painted with Cairo.
#include "src/gui/stage_view.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace tw::gui {

StageView::StageView(StageArea& area)
    : area_(area), path_(stagePath(std::getenv("TOOTHWRIGHT_STAGE"))) {}

void StageView::sync(const app::SceneState& s) {
    scene_.sync(s.doc, s.geo, s.kin, s.ctx);
    scene_.frame(s.doc, s.geo, s.kin, s.thetas, s.ctx, area_.frame().pxPerUnit());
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
    scene_.frame(s.doc, s.geo, s.kin, s.thetas, s.ctx, area_.frame().pxPerUnit());
    area_.queue_draw();
}

void StageView::setUnitSystem(bool imperial) {
    area_.frame().setUnitSystem(imperial);
}

std::array<double, 3> StageView::pose() const {
    const views::WorldRect r = area_.frame().visibleWorld();
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, area_.frame().pxPerUnit()};
}

bool StageView::restore(double cx, double cy, double k) {
    return area_.frame().restore(cx, cy, k);
}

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

void StageView::paint(cairo_t* cr, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // The picture is drawn at device pixels: on a HiDPI window (scale 2) the
    // image has twice the pixels each way, the scale folded into the map.
    const int k = std::max(1, area_.get_scale_factor());
    const int dw = width * k, dh = height * k;
    if (!image_ || image_->width() != dw || image_->height() != dh)
        image_ = std::make_unique<views::ImageCanvas>(dw, dh);
    views::StageView view = views::stageView(area_.frame(), width, height);
    view.scale = k;
    scene_.draw(image_->canvas(), view);
    cairo_save(cr);
    // One image pixel to one device pixel, whatever scale the window's surface has.
    cairo_scale(cr, 1.0 / k, 1.0 / k);
    cairo_set_source_surface(cr, image_->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

namespace {

// Whether this build has a GL stage to offer; until it has, every choice
// falls back to the scan converter.
constexpr bool kGlStage = false;

}  // namespace

StagePath stagePath(const char* choice) {
    const std::string_view c = choice ? choice : "";
    if (c == "cpu") return StagePath::Cpu;
    // "gl", or the best there is.
    return kGlStage ? StagePath::Gl : StagePath::Cpu;
}

}  // namespace tw::gui
