// A numeric field's "–" and "+" steppers: one light widget styled and drawn as
// the two joined buttons of the theme. Two real buttons in every field were as
// costly to make, style, place and map as the rest of the field (their bins,
// gestures, signals, style nodes); this has one style node and one input
// window, steps on a click and drags the value on a sideways press as they
// did, and reads to assistive tools as two push buttons with a click action.
#pragma once

#include <atkmm/object.h>
#include <gdk/gdk.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "src/gui/input_widget.h"

namespace tw::views {
class FieldLogic;
}

namespace tw::gui {

class Steppers : public Glib::ExtraClassInit, public InputWidget {
  public:
    /// Steps `logic` and runs `changed` after each step or drag move; `name`
    /// is the field's: the buttons read "{name} down" and "{name} up".
    Steppers(views::FieldLogic& logic, std::string name, std::function<void()> changed);
    ~Steppers() override;

    /// One step down (`dir` -1) or up (+1), as a click on that button.
    void step(int dir);
    const std::string& fieldName() const { return name_; }
    /// The button's rectangle in the widget: 0 the "–", 1 the "+".
    Gdk::Rectangle button(int which) const;

  protected:
    int fixedWidth() const override;
    int fixedHeight() const override;
    void on_unmap() override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

  private:
    struct Measure {
        int down = 0, up = 0, height = 0;  // px
    };
    /// The buttons' sizes as the theme gives a button without a child.
    const Measure& measure() const;
    /// Which button lies under the widget's point, or -1.
    int at(double x, double y) const;
    void setHover(int which);
    /// Lets go of the press; true when it had become a drag.
    bool endPress();

    views::FieldLogic& logic_;
    std::string name_;
    std::function<void()> changed_;
    mutable Measure measure_;
    mutable bool measured_ = false;
    int hover_ = -1;    // the button under the pointer
    int pressed_ = -1;  // the button a press began on, while it is held
};

}  // namespace tw::gui
