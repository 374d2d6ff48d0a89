// The scene kept in step with the controller and painted with Cairo.
#include "src/gui/stage_view.h"

#include <cairo.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace tw::gui {

StageView::StageView(StageArea& area)
    : area_(area), choice_(stageChoice(std::getenv("TOOTHWRIGHT_STAGE"))) {
    if (choice_ == StageChoice::Gl) path_ = StagePath::Gl;
}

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
    views::StageView view = views::stageView(area_.frame(), width, height);
    view.scale = k;
    if (path_ == StagePath::Gl && !gl_) {
        std::string why;
        if (!openGl(why)) {
            std::cerr << "stage: no GL (" << why << "), drawn by the scan converter\n";
            path_ = StagePath::Cpu;
        }
    }
    if (path_ == StagePath::Gl)
        paintGl(cr, view);
    else
        paintCpu(cr, view);
    if (choice_ == StageChoice::Best && !probed_) {
        // GL is looked at once the window shows, so a start without a GPU
        // costs no more than it did.
        probed_ = true;
        Glib::signal_idle().connect_once([this] { probe(); });
    }
}

bool StageView::openGl(std::string& why) {
    gl_ = views::gl::GlCanvas::create(&why);
    if (gl_) std::cerr << "stage: drawn by GL (" << gl_->rendererName() << ")\n";
    return gl_ != nullptr;
}

namespace {

// Whether the kernel offers a render node: without one there is no GPU to
// draw on, and looking further would load the software renderer for nothing.
bool hasRenderNode() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace

void StageView::probe() {
    if (!hasRenderNode()) return;
    std::string why;
    auto gl = views::gl::GlCanvas::create(&why);
    if (!gl) return;
    const std::string name = gl->rendererName();
    // On a software renderer our scan converter is the faster way.
    if (views::gl::isSoftwareRenderer(name)) return;
    gl_ = std::move(gl);
    std::cerr << "stage: drawn by GL (" << name << ")\n";
    path_ = StagePath::Gl;
    image_.reset();
    area_.queue_draw();
}

namespace {

// Lays premultiplied ARGB pixels of device size on 1:1, whatever scale the
// window's surface has.
void layOn(cairo_t* cr, cairo_surface_t* image, int k) {
    cairo_save(cr);
    cairo_scale(cr, 1.0 / k, 1.0 / k);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

void StageView::paintCpu(cairo_t* cr, const views::StageView& view) {
    const int k = static_cast<int>(view.scale);
    const int dw = view.width * k, dh = view.height * k;
    if (!image_ || image_->width() != dw || image_->height() != dh)
        image_ = std::make_unique<views::ImageCanvas>(dw, dh);
    scene_.draw(image_->canvas(), view);
    layOn(cr, image_->surface(), k);
}

void StageView::paintGl(cairo_t* cr, const views::StageView& view) {
    const int k = static_cast<int>(view.scale);
    if (!glShown_) {
        glShown_ = true;
        std::cerr << "stage: " << view.width * k << "x" << view.height * k
                  << " device pixels by GL\n";
    }
    gl_->begin(view.width * k, view.height * k);
    scene_.draw(*gl_, view);
    const auto& px = gl_->readPixels();
    cairo_surface_t* img = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, gl_->width(), gl_->height(),
        gl_->width() * 4);
    layOn(cr, img, k);
    cairo_surface_destroy(img);
}

StageChoice stageChoice(const char* choice) {
    const std::string_view c = choice ? choice : "";
    if (c == "cpu") return StageChoice::Cpu;
    if (c == "gl") return StageChoice::Gl;
    return StageChoice::Best;
}

}  // namespace tw::gui
