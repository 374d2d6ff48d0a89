// A numeric field's "–" or "+" stepper: a light widget styled and drawn as
// the theme's button. A real button in each of the two places of every field
// was as costly to make, style, place and map as the rest of the field (its
// bin, gestures and signals); this one has only its style node and an input
// window, steps on a click and drags the value on a sideways press, and reads
// to assistive tools as a push button with a click action.
#pragma once

#include <gdk/gdk.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace tw::views {
class FieldLogic;
}

namespace tw::gui {

class Stepper : public Glib::ExtraClassInit, public Gtk::Widget {
  public:
    /// Steps `logic` down (`dir` -1) or up (+1) and runs `changed` after each
    /// step or drag move; `name` is the field's: the button reads "{name} down"
    /// or "{name} up".
    Stepper(views::FieldLogic& logic, int dir, const std::string& name,
            std::function<void()> changed);
    ~Stepper() override;

    /// One step, as a click does.
    void step();
    const std::string& accessibleName() const { return name_; }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum,
                                              int& natural) const override;
    void on_realize() override;
    void on_unrealize() override;
    void on_map() override;
    void on_unmap() override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

  private:
    /// The size the theme gives a button without a child, in this widget's state.
    void measure(int& width, int& height) const;
    bool inside(double x, double y) const;
    void setPressed(bool on);
    void endPress();

    views::FieldLogic& logic_;
    int dir_;
    std::string name_;
    std::function<void()> changed_;
    GdkWindow* events_ = nullptr;  // the input window, ours from realize to unrealize
    bool pressed_ = false;         // a press began here and is held
};

}  // namespace tw::gui
