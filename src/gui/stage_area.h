// The drawing surface of the stage: turns GTK's pointer, wheel and frame-clock
// events into calls on the view frame and the stage's owner, and hands the
// frame to whoever paints the scene: Cairo on a surface of its own, or a GL
// area that it holds and that lets every pointer event through to it, so the
// handling is one for both.
#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/glarea.h>

#include <functional>
#include <memory>
#include <string>

#include "src/gui/frame_pacing.h"
#include "views/view_frame.h"

namespace tw::gui {

class StageArea : public Gtk::EventBox {
  public:
    StageArea();
    ~StageArea() override;

    views::ViewFrame& frame() { return frame_; }
    /// Asks for display frames: `tick` is called once a frame until neither
    /// it nor the view frame has anything moving. Between those runs a still
    /// stage costs nothing.
    void wake();

    /// Paints the scene; the surface is `w` by `h` pixels. On the GL surface
    /// `cr` is null, the GL area's context is current and the framebuffer to
    /// draw into bound.
    std::function<void(cairo_t*, int w, int h)> paint;
    /// Called once per display frame with the frame clock's time in milliseconds;
    /// returns true when something moved and the stage must be drawn again.
    std::function<bool(double timeMs)> tick;
    /// The object under a client point (0 for none), for clicks and drags.
    std::function<int(double cx, double cy)> hitTest;
    /// The pointer moved over the surface without a button held; true when
    /// what it hovers changed and the stage must be drawn again.
    std::function<bool(double cx, double cy)> hover;
    /// The pointer left the surface: nothing is hovered any more; true when
    /// that changed what is drawn.
    std::function<bool()> leave;
    /// Called once, when the surface first has a size.
    std::function<void()> firstSize;
    /// Whether a press at a client point would grab a marker and turn the train.
    std::function<bool(double cx, double cy)> handleAt;
    /// Shows the cursor for what the pointer would do where it is: an open
    /// hand at rest, a closed hand while panning or turning, a pointing hand
    /// over a marker that can be grabbed.
    void updateCursor();
    /// The name of the cursor shown ("grab", "grabbing" or "pointer").
    const std::string& cursorName() const { return cursorName_; }

    /// Draws on a GL area (OpenGL 3.3 core, at device pixels) or on our own
    /// surface with Cairo.
    void useGl(bool on);
    bool usesGl() const { return gl_ != nullptr; }
    /// The GL area's context was made and is current: returns why the stage
    /// cannot draw with it, or nothing when it can.
    std::function<std::string()> glRealized;
    /// The GL area's context, current, is about to go with everything in it.
    std::function<void()> glUnrealizing;
    /// The GL area could not be had, for the reason given; the stage goes
    /// back to Cairo right after.
    std::function<void(const std::string& why)> glFailed;
    /// Makes the GL area's context current; false without one.
    bool makeGlCurrent();

  protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    void on_realize() override;

  private:
    void onGlRealize();
    bool onGlRender(const Glib::RefPtr<Gdk::GLContext>& context);
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    /// Draws again, and keeps frames coming while the view glides.
    void changed();

    /// Frames again once the main loop has run what waited behind a slow one.
    bool resume();

    views::ViewFrame frame_;
    guint tickId_ = 0;
    FramePacer pacer_;
    std::string cursorName_;
    bool inside_ = false;
    double pointerX_ = 0, pointerY_ = 0;
    std::unique_ptr<Gtk::GLArea> gl_;
};

}  // namespace tw::gui
