// What the 2D stage and the 3D view share in taking the pointer: the events a
// drawing surface asks for, and a wheel step as one signed amount.
#pragma once

#include <gtkmm/widget.h>

#include <optional>

namespace tw::gui {

/// Asks for presses, releases, motion, leaving and both kinds of scrolling,
/// and lets the surface take the keyboard focus.
inline void takePointer(Gtk::Widget& surface) {
    surface.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
                       Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::SCROLL_MASK |
                       Gdk::SMOOTH_SCROLL_MASK);
    surface.set_can_focus(true);
}

/// A wheel step as 100 per notch, up negative; none for a sideways scroll.
inline std::optional<double> wheelStep(const GdkEventScroll& event) {
    switch (event.direction) {
        case GDK_SCROLL_UP:
            return -100;
        case GDK_SCROLL_DOWN:
            return 100;
        case GDK_SCROLL_SMOOTH:
            return event.delta_y * 100;
        case GDK_SCROLL_LEFT:
        case GDK_SCROLL_RIGHT:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tw::gui
