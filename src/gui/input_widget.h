// A widget of one size that draws on its parent's window and takes the pointer
// through an input window of its own over its allocation, as a button does:
// the light widgets of the panel's rows.
#pragma once

#include <gdk/gdk.h>
#include <gtkmm/widget.h>

namespace tw::gui {

class InputWidget : public Gtk::Widget {
  protected:
    /// `events`: the pointer events it takes; `cursor`: the pointer's shape
    /// over it by name, or null for its parent's.
    explicit InputWidget(GdkEventMask events, const char* cursor = nullptr);
    ~InputWidget() override;

    /// Its one size, px, whatever room it is offered.
    virtual int fixedWidth() const = 0;
    virtual int fixedHeight() const = 0;
    /// Its margin, border and padding added up, side by side: what its content sits inside.
    GtkBorder around() const;
    /// One of the theme's least content sizes, "min-width" or "min-height", px.
    int least(const char* property) const;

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

  private:
    GdkEventMask events_;
    const char* cursor_;
    GdkWindow* input_ = nullptr;  // ours from realize to unrealize
};

}  // namespace tw::gui
