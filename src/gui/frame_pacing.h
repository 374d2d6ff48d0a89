// Frame pacing of the animated surfaces (the 2D stage and the 3D view). A
// frame that takes longer to draw than the screen shows it leaves GDK's frame
// clock due again at once, and the clock runs ahead of idle work (opening a
// document, saving the layout, a key's deferred action): a surface that sees
// its ticks fall behind gives up its tick and asks for the next frame from an
// idle handler, so what is pending runs first.
#pragma once

#include <glib.h>

namespace tw::gui {

class FramePacer {
  public:
    /// Notes a tick at frame-clock time `us` (microseconds); true when it came
    /// later after the last one than a refresh allows.
    bool behind(gint64 us) {
        const bool late = last_ != 0 && us - last_ > kBehindUs;
        last_ = us;
        return late;
    }
    /// The surface stopped ticking: the next tick starts afresh.
    void rest() { last_ = 0; }

  private:
    // Half again a 60 Hz refresh.
    static constexpr gint64 kBehindUs = 25'000;
    gint64 last_ = 0;  // the frame clock's time at the last tick, 0 when resting
};

}  // namespace tw::gui
