/*
 * Shows the 3D scene in a GTK drawing area by rendering it in a separate GL context, reading the
 * pixels back and painting them with cairo. The owner hands in the document state through sync()
 * or frame(), which keep pointers to it, and on_draw() reads through those pointers later. Mouse
 * handlers move the camera, turn a part through the controller or select an object, then ask for a
 * redraw or call wake(). A tick callback runs only while something moves: it adds up elapsed time,
 * which the next draw passes to the scene and sets back to zero.
 */
#include "src/gui/solid_area.h"

#include <gdkmm/cursor.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/glcontext.h>
#include <glibmm/main.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "src/gui/pointer.h"

namespace tw::gui {

namespace {

constexpr double kDragThreshold = 4;  // pixels before a press becomes a drag

// The 3D view draws in an EGL context of its own and the 2D stage's GL area
// in GDK's (GLX on X11), and a thread can hold only one window system's
// context at a time: each use of ours lets go of GDK's first (through GDK,
// which keeps track of what it made current) and of ours after.
class OwnContext {
  public:
    // Holds a reference to the owning pointer, not the renderer itself, so a renderer created
    // while the guard is alive is also released at the end of the scope.
    explicit OwnContext(std::unique_ptr<views::gl::Renderer>& gl) : gl_(gl) {
        Gdk::GLContext::clear_current();
    }
    ~OwnContext() {
        if (gl_) gl_->release();
    }
    // A copy would release the context a second time, possibly while the first guard still needs
    // it.
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

  private:
    std::unique_ptr<views::gl::Renderer>& gl_;
};

}  // namespace

SolidArea::SolidArea() {
    takePointer(*this);
}

SolidArea::~SolidArea() {
    if (tickId_) remove_tick_callback(tickId_);
    // The scene's buffers go after this, and the renderer's context last:
    // it must be current for them.
    if (!gl_) return;
    Gdk::GLContext::clear_current();
    gl_->current();
}

bool SolidArea::switchedOff() {
    const char* off = std::getenv("TOOTHWRIGHT_NO_GL");
    return off && std::strcmp(off, "1") == 0;
}

// Creation is tried once, at the first draw that needs it. A failure is remembered, so the reason
// is printed once and later draws stop at the background.
bool SolidArea::ensureRenderer() {
    if (!tried_) {
        tried_ = true;
        std::string why;
        const OwnContext turn(gl_);
        gl_ = views::gl::Renderer::create(&why);
        if (!gl_) std::cerr << "3D view: " << why << "\n";
    }
    return gl_ != nullptr;
}

// Dereferences four pointers that are set together, so a non-null doc_ vouches for the others.
// Call it only after sync() or frame().
views::SceneInput SolidArea::input() const {
    return {*doc_, *geo_, *kin_, *thetas_};
}

// Limits the pixel count: on a display with scale 3 the scene is still drawn at 2.
double SolidArea::pixelRatio() const {
    return std::clamp(get_scale_factor(), 1, 2);
}

// Stores addresses, not copies: the objects must stay alive until the next sync() or frame(),
// since draws in between read them.
void SolidArea::sync(const app::SceneState& s) {
    doc_ = &s.doc;
    geo_ = &s.geo;
    kin_ = &s.kin;
    thetas_ = &s.thetas;
    scene_.sync(input());
    if (controller_) scene_.setStopped(controller_->isStopped());
    queue_draw();
}

void SolidArea::enter() {
    scene_.fit(false);
    queue_draw();
}

void SolidArea::fit(bool animate) {
    scene_.fit(animate);
    queue_draw();
    wake();
}

void SolidArea::setStopped(bool stopped) {
    scene_.setStopped(stopped);
    queue_draw();
}

// The light counterpart of sync() for running frames: it swaps the pointers and redraws but does
// not sync the scene.
void SolidArea::frame(double, const app::SceneState& s) {
    doc_ = &s.doc;
    geo_ = &s.geo;
    kin_ = &s.kin;
    thetas_ = &s.thetas;
    queue_draw();
}

model::SavedView::View3 SolidArea::camera() const {
    const views::Camera& c = scene_.orbit.cam;
    return {{c.target.x, c.target.y, c.target.z}, c.yaw, c.pitch, c.dist};
}

void SolidArea::restore(const model::SavedView::View3& v) {
    views::Camera c = scene_.orbit.cam;
    c.target = {v.t[0], v.t[1], v.t[2]};
    c.yaw = v.y;
    c.pitch = std::clamp(v.p, -1.5, 1.5);
    // A distance that is zero, negative or not finite leaves the current one in place; 0.5 is
    // raised to 1.
    if (std::isfinite(v.d) && v.d > 0) c.dist = std::clamp(v.d, 1.0, 100000.0);
    // The projection comes from the document's settings, not from the saved view.
    if (doc_) c.ortho = doc_->settings.projection != model::Projection::Perspective;
    scene_.setCamera(c);
    queue_draw();
}

void SolidArea::wake() {
    // An id of 0 means no callback is registered, so repeated calls do not stack up callbacks.
    if (tickId_ == 0) tickId_ = add_tick_callback(sigc::mem_fun(*this, &SolidArea::onTick));
}

bool SolidArea::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    const bool behind = pacer_.behind(now);
    const double ms = static_cast<double>(now) / 1000.0;
    // Frame time is in microseconds, ms in milliseconds and pendingDt_ in seconds. A step of 16 ms
    // adds 0.016, while a stall of 250 ms adds only 0.1, so the animation does not leap.
    if (lastTickMs_) pendingDt_ += std::clamp((ms - *lastTickMs_) / 1000, 0.0, 0.1);
    lastTickMs_ = ms;
    const bool moved = tick ? tick(ms) : false;
    const bool camera = scene_.moving();
    queue_draw();
    if (!moved && !camera) {
        // Forgetting the last time keeps the idle period out of the first step after the next
        // wake(). The id is cleared because returning false removes the callback, and wake() would
        // otherwise take it for a live one.
        lastTickMs_.reset();
        pacer_.rest();
        tickId_ = 0;
        return false;
    }
    if (!behind) return true;
    // A software renderer can take longer than a refresh: the next frame
    // waits until the main loop has run what is pending.
    tickId_ = 0;
    Glib::signal_idle().connect(sigc::mem_fun(*this, &SolidArea::resume));
    return false;
}

// Returning false makes the idle handler run once; wake() has by then registered a tick callback
// again.
bool SolidArea::resume() {
    wake();
    return false;
}

bool SolidArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const int w = get_allocated_width(), h = get_allocated_height();
    cairo_t* c = cr->cobj();
    const views::Theme theme = doc_ ? doc_->settings.theme : views::Theme::Blueprint;
    const views::Colour bg = views::themeColour(theme, views::Role::Screen);
    cairo_set_source_rgba(c, bg.r, bg.g, bg.b, bg.a);
    cairo_paint(c);
    // The theme's background is already painted, so without a document or renderer the area still
    // shows a plain surface.
    if (!doc_ || w <= 0 || h <= 0 || !ensureRenderer()) return true;
    const double ratio = pixelRatio();
    const views::DrawList& list = scene_.frame(input(), pendingDt_, w, h, ratio);
    // The scene has taken this time; keeping it would count it again in the next draw.
    pendingDt_ = 0;
    if (scene_.moving()) wake();
    const OwnContext turn(gl_);
    gl_->draw(list);
    const auto& px = gl_->readPixels();
    if (px.empty()) return true;
    // The surface wraps the renderer's pixel buffer without copying, so it is used up and
    // destroyed here, before another draw can change the buffer. Four bytes per pixel give the row
    // length.
    cairo_surface_t* img = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, gl_->width(), gl_->height(),
        gl_->width() * 4);
    // Maps device pixels back to widget units: at ratio 2, 800 pixels cover 400 units.
    cairo_surface_set_device_scale(img, ratio, ratio);
    cairo_set_source_surface(c, img, 0, 0);
    cairo_paint(c);
    cairo_surface_destroy(img);
    return true;
}

void SolidArea::on_realize() {
    Gtk::DrawingArea::on_realize();
    // A newly realized window has no cursor of ours yet, so the remembered name is dropped or the
    // comparison in updateCursor() would skip setting it. The negative position means no pointer
    // and skips the handle test.
    cursorName_.clear();
    updateCursor(-1, -1);
}

void SolidArea::updateCursor(double x, double y) {
    const char* name = "grab";
    if (drag_ != Drag::None && (moved_ || drag_ == Drag::Turn))
        name = "grabbing";
    else if (drag_ == Drag::None && x >= 0 && scene_.handleAt(x, y) && controller_ &&
             controller_->isStopped())
        name = "pointer";
    if (cursorName_ == name) return;
    auto window = get_window();
    if (!window) return;
    cursorName_ = name;
    window->set_cursor(Gdk::Cursor::create(get_display(), cursorName_));
}

bool SolidArea::on_button_press_event(GdkEventButton* event) {
    grab_focus();
    // GTK delivers the second plain press before this event, so a drag has already begun by now;
    // the release ends it as usual.
    if (event->type == GDK_2BUTTON_PRESS) {
        if (event->button == 1) fit(true);
        return true;
    }
    if (event->type != GDK_BUTTON_PRESS || drag_ != Drag::None) return true;
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    if (event->button != 1 && event->button != 3 && event->button != 2) return true;
    button_ = static_cast<int>(event->button);
    pressX_ = lastX_ = event->x;
    pressY_ = lastY_ = event->y;
    moved_ = false;
    // Turning a part needs a plain left press, a stopped controller, a handle under the pointer
    // and the controller's consent. If one is missing, the press falls through to an orbit.
    if (event->button == 1 && !shift && controller_ && controller_->isStopped()) {
        if (auto h = scene_.handleAt(event->x, event->y)) {
            const auto at = scene_.onPlane(event->x, event->y, h->z);
            if (at && controller_->startTurn(h->id, h->member, (*at)[0], (*at)[1])) {
                drag_ = Drag::Turn;
                // The handle's height is kept so that later motion is projected onto the same
                // plane as the press.
                turnZ_ = h->z;
                updateCursor(event->x, event->y);
                wake();
                return true;
            }
        }
    }
    drag_ = event->button == 3 || event->button == 2 || shift ? Drag::Pan : Drag::Orbit;
    updateCursor(event->x, event->y);
    return true;  // no context menu on the 3D surface
}

bool SolidArea::on_motion_notify_event(GdkEventMotion* event) {
    if (drag_ == Drag::Turn) {
        if (auto at = scene_.onPlane(event->x, event->y, turnZ_))
            controller_->moveTurn((*at)[0], (*at)[1]);
        wake();
    } else if (drag_ != Drag::None) {
        if (!moved_) {
            // Steps that stay within the threshold are not applied; the step
            // that crosses it is, so the camera keeps up with the pointer.
            if (std::hypot(event->x - pressX_, event->y - pressY_) < kDragThreshold) {
                // Moving the reference point along drops these small steps. After a press at x =
                // 100, a move to 103 is ignored, and one to 106 starts the drag with dx = 3, not
                // 6.
                lastX_ = event->x;
                lastY_ = event->y;
                return true;
            }
            moved_ = true;
        }
        const double dx = event->x - lastX_, dy = event->y - lastY_;
        lastX_ = event->x;
        lastY_ = event->y;
        if (drag_ == Drag::Orbit)
            scene_.orbit.orbit(dx, dy);
        else
            scene_.orbit.pan(dx, dy, get_allocated_height());
        wake();
    } else if (scene_.setHover(scene_.pick(event->x, event->y))) {
        queue_draw();
    }
    updateCursor(event->x, event->y);
    return true;
}

bool SolidArea::on_button_release_event(GdkEventButton* event) {
    // Only the button that began the drag can end it; releasing another one in the meantime
    // changes nothing.
    if (static_cast<int>(event->button) != button_) return true;
    if (drag_ == Drag::Turn) {
        controller_->endTurn();
    } else if (drag_ != Drag::None && !moved_ && button_ == 1 && controller_) {
        // A click: the object under the pointer, or nothing.
        controller_->select(scene_.pick(event->x, event->y));
    }
    drag_ = Drag::None;
    button_ = 0;
    moved_ = false;
    updateCursor(event->x, event->y);
    wake();
    return true;
}

bool SolidArea::on_scroll_event(GdkEventScroll* event) {
    const std::optional<double> dy = wheelStep(*event);
    if (!dy) return true;
    // The camera takes the amount and whether Ctrl is held. One draw is enough to start with, as
    // on_draw() calls wake() if the scene is still moving.
    scene_.orbit.wheel(*dy, (event->state & GDK_CONTROL_MASK) != 0);
    queue_draw();
    return true;
}

bool SolidArea::on_leave_notify_event(GdkEventCrossing*) {
    if (scene_.setHover(std::nullopt)) queue_draw();
    updateCursor(-1, -1);
    return false;
}

}  // namespace tw::gui
