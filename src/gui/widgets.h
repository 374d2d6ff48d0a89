// The panel's input widgets in gtkmm: the numeric field, the joined radio
// group, the checkbox, the selection list, the text row and the info list.
// Each reads through a getter, writes through a setter the panel supplies,
// and shows the current value again on `update`. The numeric field's
// behaviour lives in views::FieldLogic; this is its face.
#pragma once

#include <atkmm/object.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "views/field.h"

namespace tw::gui {

/// Anything the panel refreshes after a change of the document.
class Updatable {
  public:
    virtual ~Updatable() = default;
    virtual void update(bool force = false) = 0;
};

/// A control whose accessible name is given when its accessible object is
/// first asked for. Making that object for every control of a section as the
/// section is built cost a good part of making a stepper, and most are never
/// asked for.
template <class W>
class Named : public W {
  public:
    using W::W;
    void setAccessibleName(std::string name) {
        name_ = std::move(name);
        if (named_) W::get_accessible()->set_name(name_);
    }
    const std::string& accessibleName() const { return name_; }

  protected:
    Glib::RefPtr<Atk::Object> get_accessible_vfunc() override {
        Glib::RefPtr<Atk::Object> a = W::get_accessible_vfunc();
        if (a && !named_ && !name_.empty()) {
            named_ = true;
            a->set_name(name_);
        }
        return a;
    }

  private:
    std::string name_;
    bool named_ = false;
};

/// The name a control of the panel is read by (its row's label, a button's
/// caption), or empty for a widget that is not one of the named controls.
std::string controlName(const Gtk::Widget& widget);
/// The first shown, focusable widget under `root` of the class `kind` and
/// named `name`: the control a rebuilt section put where one like it was.
Gtk::Widget* findControl(Gtk::Widget& root, const std::type_info& kind, const std::string& name);

/// Width of the row labels' column, px.
inline constexpr int kLabelWidth = 120;
inline constexpr int kFieldWidth = 124;

class NoteLabel;
class ListButton;
class FieldText;
/// A row label in the labels' column.
NoteLabel* rowLabel(const std::string& text);

/// A button the keyboard focus never lands on, with a tooltip and a handler.
Gtk::Button* toolButton(const std::string& text, const std::string& tooltip,
                        std::function<void()> onClick);

struct ExtraButton {
    std::string text;
    std::string tooltip;
    std::function<void()> action;
};

class NumberField : public Gtk::Box, public Updatable {
  public:
    NumberField(views::FieldOptions options, std::vector<ExtraButton> buttons = {},
                std::vector<Gtk::Widget*> lead = {});
    ~NumberField() override;

    void update(bool force = false) override;
    /// The field's entry, made now if the field was not edited before.
    Gtk::Entry& entry();
    views::FieldLogic& logic() { return logic_; }
    /// Commits the entry's text as Enter does (Shift+Enter with `shift`).
    void commit(bool shift);
    /// The field's own undo: typing not yet committed goes back to the value
    /// shown before it. False when there is no such typing.
    bool undoTyping();

  private:
    void shake();
    /// Puts the entry in the drawn value's place, the first time the field is edited.
    void ensureEntry();
    /// The entry once made, else the drawn value.
    Gtk::Widget& textWidget();

    static constexpr int kEntryChars = 8;
    views::FieldLogic logic_;
    FieldText* face_ = nullptr;
    Named<Gtk::Entry>* entry_ = nullptr;  // none until the field is first edited
    int entryWidth_ = 0;
    bool typed_ = false;      // the text was typed since it was last written
    bool rewriting_ = false;  // the text is being written, not typed
    bool quietTip_ = false;   // the entry's tooltip waits for the pointer to leave it
    sigc::connection shakeTimer_;
    sigc::connection focusIdle_;
    int shakePhase_ = 0;
};

/// A row of joined buttons, the chosen one marked.
class RadioGroup : public Gtk::Box, public Updatable {
  public:
    struct Choice {
        std::string value;
        std::string caption;
        std::string tooltip;
    };
    RadioGroup(std::string label, std::vector<Choice> choices, std::function<std::string()> get,
               std::function<void(const std::string&)> set,
               std::function<std::optional<std::string>(const std::string&)> disabled = {});
    void update(bool force = false) override;
    Gtk::ToggleButton* button(const std::string& value);
    /// Draws each button's face instead of its caption.
    void setFace(const std::string& value, Gtk::Widget* face);

  private:
    std::vector<Choice> choices_;
    std::vector<Gtk::ToggleButton*> buttons_;
    std::function<std::string()> get_;
    std::function<void(const std::string&)> set_;
    std::function<std::optional<std::string>(const std::string&)> disabled_;
    bool updating_ = false;
};

class CheckRow : public Gtk::Box, public Updatable {
  public:
    CheckRow(std::string label, std::function<bool()> get, std::function<void(bool)> set);
    void update(bool force = false) override;

  private:
    Named<Gtk::CheckButton> check_;
    std::function<bool()> get_;
    std::function<void(bool)> set_;
    bool updating_ = false;
};

class ChoiceRow : public Gtk::Box, public Updatable {
  public:
    ChoiceRow(std::string label, std::vector<std::pair<std::string, std::string>> items,
              std::function<std::string()> get, std::function<void(const std::string&)> set);
    void update(bool force = false) override;

  private:
    ListButton* list_ = nullptr;
    std::function<std::string()> get_;
    std::function<void(const std::string&)> set_;
    bool updating_ = false;
};

class TextRow : public Gtk::Box, public Updatable {
  public:
    TextRow(std::string label, std::function<std::string()> get,
            std::function<void(const std::string&)> set);
    void update(bool force = false) override;

  private:
    /// Puts the entry in the drawn text's place, the first time the row is edited.
    void ensureEntry();

    static constexpr int kTextWidth = 180;
    FieldText* face_ = nullptr;
    Named<Gtk::Entry>* entry_ = nullptr;  // none until the row is first edited
    std::function<std::string()> get_;
    std::function<void(const std::string&)> set_;
};

/// One line of text, cut with "…" when too long, whose height is that of a
/// line whatever the text. A new text only redraws it: a long list of these
/// whose texts all change (the object list after a change of speed) costs no
/// layout of the panel, and only the lines on screen are ever shaped.
class ListLine : public Gtk::DrawingArea {
  public:
    ListLine();
    void setText(const std::string& text);
    const std::string& text() const { return text_; }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;

  private:
    int lineHeight() const;

    std::string text_;
    mutable int height_ = -1;  // of one line in the current font; -1 until measured
    int laidAt_ = -1;   // the width `layout_` was laid out at, px; -1: not since the text came
    bool cut_ = false;  // the text did not fit that width
    Glib::RefPtr<Pango::Layout> layout_;
};

/// Text wrapped to the width the panel gives it: the notes, warnings and
/// sub-headings of the sections; or, unwrapped, the label of a row. GTK's own
/// wrapped label lays its text out again for each width it is asked about (the
/// longest word, a guess from its character count, the width it gets), shaping
/// it each time, which made one note of a section cost as much as a whole field
/// row; this one lays it out only for the width it is given, and is a lighter
/// widget to make than a label. Its style node and accessible role are a
/// label's, so it looks and reads as one.
class NoteLabel : public Glib::ExtraClassInit, public Gtk::Widget {
  public:
    explicit NoteLabel(std::string text, bool wrap = true);
    void setText(const std::string& text);
    const std::string& text() const { return text_; }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum,
                                              int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;
    void on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) override;
    Glib::RefPtr<Atk::Object> get_accessible_vfunc() override;

  private:
    /// The text laid out at `width` px (or unbroken, below 0), made when first needed.
    const Glib::RefPtr<Pango::Layout>& layoutAt(int width) const;

    std::string text_;
    bool wrap_;
    mutable Glib::RefPtr<Pango::Layout> layout_;
    mutable int layoutWidth_ = -2;  // the width `layout_` was broken at; -2: none yet
    mutable std::string font_;      // the font `layout_` was made in
    bool named_ = false;            // the accessible object exists and carries the text
};

/// Terms and values in two columns; headings span both, a mark styles the value.
class InfoList : public Gtk::Grid {
  public:
    struct Row {
        bool heading = false;
        std::string term;
        std::string value;
        std::string mark;  // "warn" or empty
    };
    InfoList();
    void setRows(const std::vector<Row>& rows);

  private:
    std::vector<Row> shown_;
};

}  // namespace tw::gui
