// The face of a selection list: a button showing the chosen caption and a
// down arrow, whose menu of captions opens on a click, Space, Enter or
// Alt+Down. GTK's own list button is a tree model, a cell area and view, an
// inner button, box and arrow, and a menu made with it, which made each list
// of a section cost three field rows; this draws its caption and arrow itself
// and makes its menu only when first opened. Assistive tools read it as a
// combo box whose child is that menu.
#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm/button.h>
#include <gtkmm/menu.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/gui/widgets.h"

namespace tw::gui {

class ListButton : public Glib::ExtraClassInit, public Named<Gtk::Button> {
  public:
    struct Item {
        std::string value;
        std::string caption;
    };
    ListButton(std::vector<Item> items, std::function<void(const std::string&)> choose);
    ~ListButton() override;

    /// Shows `value` as the chosen item (no item when it is none of them).
    void show(const std::string& value);
    const std::string& shown() const;
    /// The menu of captions, made when first asked for.
    Gtk::Menu& menu();

  protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum,
                                              int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;
    void on_clicked() override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;

  private:
    void popup(const GdkEvent* trigger);
    /// Chooses the item at `index` as a person does: the owner hears of it if it is another.
    void choose(int index);
    /// The first enabled item past the chosen one in `dir`, or -1.
    int next(int dir) const;
    const Glib::RefPtr<Pango::Layout>& layout() const;
    /// Width of the widest caption and height of a line, px.
    std::pair<int, int> textSize() const;
    int least(const char* property) const;

    std::vector<Item> items_;
    std::function<void(const std::string&)> choose_;
    int chosen_ = -1;
    std::unique_ptr<Gtk::Menu> menu_;
    mutable Glib::RefPtr<Pango::Layout> layout_;
    mutable std::string font_;    // the font `layout_` and `size_` were made in
    mutable int widest_ = -1;     // of the captions, px; -1 until measured
    mutable int lineHeight_ = 0;  // px
};

}  // namespace tw::gui
