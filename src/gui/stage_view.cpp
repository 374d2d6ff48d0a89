// The scene kept in step with the controller and painted by the scan
// converter with Cairo, or by GL in the stage's GL area.
#include "src/gui/stage_view.h"

#include <cairo.h>
#include <gdkmm/glcontext.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "views/gl/gl_context.h"

namespace tw::gui {

StageView::StageView(StageArea& area)
    : area_(area), choice_(stageChoice(std::getenv("TOOTHWRIGHT_STAGE"))) {
    area_.glRealized = [this] { return glRealized(); };
    area_.glUnrealizing = [this] {
        gl_.reset();
        path_ = StagePath::Cpu;
    };
    area_.glFailed = [this](const std::string& why) {
        gl_.reset();
        path_ = StagePath::Cpu;
        std::cerr << "stage: no GL (" << why << "), drawn by the scan converter\n";
    };
    if (choice_ != StageChoice::Gl) return;
    if (!stageMayUseGl("gl", std::getenv("TOOTHWRIGHT_NO_GL"))) {
        std::cerr << "stage: no GL (OpenGL is switched off (TOOTHWRIGHT_NO_GL=1)), drawn by the "
                     "scan converter\n";
        return;
    }
    area_.useGl(true);
}

StageView::~StageView() {
    area_.glRealized = nullptr;
    area_.glUnrealizing = nullptr;
    area_.glFailed = nullptr;
    // The canvas's buffers live in the area's context, which outlives us.
    if (gl_ && area_.makeGlCurrent()) gl_.reset();
    (void)gl_.release();  // no context to free them in: they go with it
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
    if (!cr) {
        // The GL area's frame; none while a failed area waits to go.
        if (gl_) paintGl(view);
        return;
    }
    paintCpu(cr, view);
    if ((choice_ == StageChoice::Best || choice_ == StageChoice::Probe) && !probed_) {
        // GL is looked at once the window shows, so a start without a GPU
        // costs no more than it did.
        probed_ = true;
        Glib::signal_idle().connect_once([this] { probe(); });
    }
}

std::string StageView::glRealized() {
    std::string why;
    gl_ = views::gl::GlCanvas::inCurrentContext(&why);
    if (!gl_) return why;
    std::cerr << "stage: drawn by GL (" << gl_->rendererName() << ") on screen\n";
    path_ = StagePath::Gl;
    image_.reset();
    return {};
}

void StageView::probe() {
    const bool anyRenderer = choice_ == StageChoice::Probe;
    if (!stageMayUseGl(anyRenderer ? "probe" : nullptr, std::getenv("TOOTHWRIGHT_NO_GL"))) return;
    // The renderer is looked at in a context of our own rather than in a GL
    // area's: once a window has held a GL area, GDK composes all of it by GL
    // at every frame, which on a software renderer costs more than the
    // stage saves. A thread holds one window system's context at a time, so
    // GDK's (with GDK_GL=always) goes first, and ours before the area comes.
    bool gpu = false;
    {
        Gdk::GLContext::clear_current();
        views::gl::Context probe;
        std::string why;
        // On a software renderer our scan converter is the faster way.
        gpu = probe.open(why) &&
              (anyRenderer || !views::gl::isSoftwareRenderer(probe.rendererName()));
    }
    if (gpu) area_.useGl(true);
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

void StageView::paintGl(const views::StageView& view) {
    const int k = static_cast<int>(view.scale);
    if (!glShown_) {
        glShown_ = true;
        std::cerr << "stage: " << view.width * k << "x" << view.height * k
                  << " device pixels by GL\n";
    }
    // Into the framebuffer the area has bound, which the frame ends in.
    gl_->begin(view.width * k, view.height * k);
    scene_.draw(*gl_, view);
}

}  // namespace tw::gui
