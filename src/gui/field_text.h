// The value of a numeric field as it shows until the field is first edited:
// drawn in the place, size, style and text position of the entry it stands
// for, and read by assistive tools as that entry's text. A real entry costs
// about as much to make, style and map as everything else in its row (its input
// method, buffer, text window and font metrics), and most fields of a section
// are only read; the field makes its entry when this one is first given the
// keyboard focus (a click, Tab, or an assistive tool's focus), and the entry
// takes the focus and stays in its place from then on.
#pragma once

#include <atkmm/object.h>
#include <gdk/gdk.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <functional>
#include <string>

#include "src/gui/input_widget.h"

namespace tw::gui {

class FieldText : public Glib::ExtraClassInit, public InputWidget {
  public:
    /// `widthChars` as an entry's width in characters (below 0: none given);
    /// `name` the entry's accessible name.
    FieldText(int widthChars, std::string name);
    ~FieldText() override;

    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    const std::string& accessibleName() const { return name_; }
    /// Whether a value typed here would be taken (an entry that is not read-only).
    void setEditable(bool editable) { editable_ = editable; }
    bool editable() const { return editable_; }

    /// Asked for when this is given the focus: makes the entry, which takes
    /// it; `byPointer` when a click on this gave the focus.
    std::function<void(bool byPointer)> wantsEntry;

  protected:
    int fixedWidth() const override;
    int fixedHeight() const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;
    void on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) override;
    void on_grab_focus() override;
    bool on_button_press_event(GdkEventButton* event) override;
    Glib::RefPtr<Atk::Object> get_accessible_vfunc() override;

  private:
    struct Metrics {
        int charPixels = 0;           // the widest of an average character and digit, px
        int ascent = 0, descent = 0;  // of the font, Pango units
    };
    const Metrics& metrics() const;
    const Glib::RefPtr<Pango::Layout>& layout() const;

    int widthChars_;
    std::string name_;
    std::string text_;
    bool editable_ = true;
    bool accessed_ = false;  // an accessible object was made, which hears of new texts
    bool pressing_ = false;  // the focus comes from a click here
    mutable Glib::RefPtr<Pango::Layout> layout_;
    mutable Metrics metrics_;
    mutable bool measured_ = false;
};

}  // namespace tw::gui
