// The drawing surface of the stage: turns GTK's pointer, wheel and frame-clock
// events into calls on the view frame and the stage's owner, and hands Cairo
// to whoever paints the scene.
#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <string>

#include "src/gui/frame_pacing.h"
#include "views/view_frame.h"

namespace tw::gui {

class StageArea : public Gtk::DrawingArea {
  public:
    StageArea();

    views::ViewFrame& frame() { return frame_; }
    /// Asks for display frames: `tick` is called once a frame until neither
    /// it nor the view frame has anything moving. Between those runs a still
    /// stage costs nothing.
    void wake();

    /// Paints the scene; the surface is `w` by `h` pixels.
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
};

}  // namespace tw::gui
