// GTK events to the view frame; the frame clock drives the animation.
#include "src/gui/stage_area.h"

#include <atkmm/object.h>
#include <gdkmm/cursor.h>
#include <gdkmm/frameclock.h>
#include <glibmm/main.h>

#include "src/gui/pointer.h"
#include "src/gui/startup_trace.h"

namespace tw::gui {

StageArea::StageArea() {
    // A window of its own: the cursor is set on it, and the GL area, which
    // asks for no events, passes the pointer's up to it. Nothing is drawn
    // under the surface.
    set_visible_window(true);
    set_app_paintable(true);
    takePointer(*this);
    // Whichever surface draws, it is the stage to a reader of the screen.
    get_accessible()->set_role(Atk::ROLE_DRAWING_AREA);
}

StageArea::~StageArea() {
    useGl(false);
}

void StageArea::useGl(bool on) {
    if (on == usesGl()) return;
    if (!on) {
        remove();  // unrealizes the area: what was made in its context goes first
        gl_.reset();
        queue_draw();
        return;
    }
    gl_ = std::make_unique<Gtk::GLArea>();
    Gtk::GLArea* area = gl_.get();
    area->set_required_version(3, 3);
    // No depth or stencil of the area's own: the canvas draws into a
    // multisampled framebuffer with its stencil and resolves into the area's.
    area->signal_realize().connect(sigc::mem_fun(*this, &StageArea::onGlRealize));
    area->signal_unrealize().connect(
        [this, area] {
            if (!area->get_context()) return;
            area->make_current();
            if (glUnrealizing) glUnrealizing();
        },
        false);  // before the area lets go of its context
    area->signal_render().connect(sigc::mem_fun(*this, &StageArea::onGlRender), false);
    add(*area);
    area->show();
    queue_draw();
}

bool StageArea::makeGlCurrent() {
    if (!gl_ || !gl_->get_realized() || !gl_->get_context()) return false;
    gl_->make_current();
    return true;
}

void StageArea::onGlRealize() {
    std::string why;
    if (const GError* e = gtk_gl_area_get_error(gl_->gobj()))
        why = e->message;
    else if (!gl_->get_context())
        why = "no OpenGL context";
    else {
        gl_->make_current();
        if (glRealized) why = glRealized();
    }
    if (why.empty()) return;
    if (glFailed) glFailed(why);
    // Not while the area is being realized.
    Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &StageArea::useGl), false));
}

bool StageArea::onGlRender(const Glib::RefPtr<Gdk::GLContext>&) {
    if (paint) paint(nullptr, gl_->get_allocated_width(), gl_->get_allocated_height());
    return true;
}

void StageArea::wake() {
    // A nonzero id means a callback is running, so repeated calls never register a second one.
    if (tickId_ == 0) tickId_ = add_tick_callback(sigc::mem_fun(*this, &StageArea::onTick));
}

void StageArea::changed() {
    queue_draw();
    if (frame_.animating()) wake();
}

bool StageArea::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    const bool behind = pacer_.behind(now);
    const double ms = static_cast<double>(now) / 1000.0;
    const bool viewMoving = frame_.animating();
    frame_.step(ms);
    const bool moved = tick ? tick(ms) : false;
    if (moved || viewMoving) queue_draw();
    if (!moved && !frame_.animating()) {
        tickId_ = 0;  // idle until something wakes the stage again
        pacer_.rest();
        return false;
    }
    if (!behind) return true;
    // The next frame waits until the main loop has run what is pending; the
    // animation's clock picks up from there.
    tickId_ = 0;
    Glib::signal_idle().connect(sigc::mem_fun(*this, &StageArea::resume));
    return false;
}

bool StageArea::resume() {
    wake();
    return false;
}

void StageArea::on_realize() {
    Gtk::EventBox::on_realize();
    cursorName_.clear();
    updateCursor();
}

void StageArea::updateCursor() {
    const char* name = "grab";
    if (frame_.turning() || frame_.grabbing())
        name = "grabbing";
    else if (inside_ && handleAt && handleAt(pointerX_, pointerY_))
        name = "pointer";
    if (cursorName_ == name) return;
    auto window = get_window();
    if (!window) return;
    cursorName_ = name;
    window->set_cursor(Gdk::Cursor::create(get_display(), cursorName_));
}

bool StageArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (gl_)
        Gtk::EventBox::on_draw(cr);  // the GL area renders in it
    else if (paint)
        paint(cr->cobj(), get_allocated_width(), get_allocated_height());
    traceFirstFrame();
    return true;
}

void StageArea::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::EventBox::on_size_allocate(allocation);
    frame_.setSurfaceSize(allocation.get_width(), allocation.get_height());
    if (firstSize && allocation.get_width() > 1 && allocation.get_height() > 1) {
        auto once = std::move(firstSize);
        firstSize = nullptr;
        once();
    }
}

bool StageArea::on_button_press_event(GdkEventButton* event) {
    grab_focus();
    const views::PointerEvent e{event->x, event->y, static_cast<int>(event->button)};
    if (event->type == GDK_2BUTTON_PRESS) {
        frame_.doubleClick();
        changed();
        return true;
    }
    if (event->type != GDK_BUTTON_PRESS) return true;
    // Without a hitTest the press counts as one on empty ground, 0.
    frame_.press(e, hitTest ? hitTest(event->x, event->y) : 0);
    updateCursor();
    changed();
    return true;
}

bool StageArea::on_button_release_event(GdkEventButton* event) {
    frame_.release({event->x, event->y, static_cast<int>(event->button)});
    updateCursor();
    changed();
    return true;
}

bool StageArea::on_motion_notify_event(GdkEventMotion* event) {
    inside_ = true;
    pointerX_ = event->x;
    pointerY_ = event->y;
    frame_.move({event->x, event->y, 1});
    // After the move, which may have turned the press into a grab.
    updateCursor();
    if (frame_.grabbing()) {
        changed();
    } else if (hover && (event->state & GDK_BUTTON1_MASK) == 0) {
        if (hover(event->x, event->y)) queue_draw();
    }
    return true;
}

bool StageArea::on_leave_notify_event(GdkEventCrossing* event) {
    // Into the GL area's own window, which lies over all of ours: still inside.
    if (event->detail == GDK_NOTIFY_INFERIOR) return false;
    inside_ = false;
    if (leave && leave()) queue_draw();
    return false;
}

bool StageArea::on_scroll_event(GdkEventScroll* event) {
    const std::optional<double> dy = wheelStep(*event);
    if (!dy) return false;
    frame_.wheel(event->x, event->y, *dy, (event->state & GDK_CONTROL_MASK) != 0);
    changed();
    return true;
}

}  // namespace tw::gui
