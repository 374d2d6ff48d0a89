// The input widgets' GTK side: entries, buttons and their signals, the bad
// mark and its shake, the steppers' drags.
#include "src/gui/widgets.h"

#include <atkmm/object.h>
#include <gdkmm/cursor.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "src/gui/field_text.h"
#include "src/gui/list_button.h"
#include "src/gui/stepper.h"
#include "views/panel_texts.h"

namespace tw::gui {

namespace {

// A label "Speed:" names its control "Speed".
std::string nameOf(std::string label) {
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    // "Speed : " gives "Speed" too, and a label of colons and spaces alone gives an empty name.
    return label;
}

// An entry that shows its text never draws the character that would hide it,
// but GTK picks one by laying out candidates in the entry's font whenever the
// entry is placed or restyled, unless one is given.
void quietInvisibleChar(Gtk::Entry& entry) {
    entry.set_invisible_char(0x25cf);  // ●, GTK's first choice
}

// The font a widget's text is laid out in now.
std::string fontOf(Gtk::Widget& w) {
    return w.get_pango_context()->get_font_description().to_string();
}

// The entry that takes a drawn value's place, as wide and named as it.
Named<Gtk::Entry>* entryFor(const FieldText& face, int width) {
    auto* entry = Gtk::manage(new Named<Gtk::Entry>());
    entry->set_size_request(width, -1);
    quietInvisibleChar(*entry);
    entry->setAccessibleName(face.accessibleName());
    return entry;
}

// Puts a row's entry where its drawn value was and hides the value.
void placeInstead(Gtk::Box& row, FieldText& face, Gtk::Entry& entry) {
    int position = 0;
    for (Gtk::Widget* child : row.get_children()) {
        if (child == &face) break;
        ++position;
    }
    row.pack_start(entry, Gtk::PACK_SHRINK);
    row.reorder_child(entry, position);
    const Gtk::Allocation place = face.get_allocation();
    face.set_no_show_all(true);
    face.hide();
    entry.show();
    // Where the value was, before the next layout: a scrolled panel brings its
    // focused widget into view by its allocation, which a new one lacks.
    if (face.get_realized() && place.get_width() > 1) {
        int least = 0, natural = 0;
        entry.get_preferred_width(least, natural);
        entry.get_preferred_height(least, natural);
        Gtk::Allocation a = place;
        entry.size_allocate(a);
    }
}

bool shiftHeld(guint state) {
    return (state & GDK_SHIFT_MASK) != 0;
}

// A button that draws its caption itself. A label inside every button of
// every row was a widget of its own to make, style, measure and map, as
// costly as the button; drawn here, it takes the size and place GTK gives such
// a label, in the button's own colours.
template <class B>
class CaptionButton : public Named<B> {
  public:
    explicit CaptionButton(std::string caption) : caption_(std::move(caption)) {
        // What the label would have named it by.
        this->setAccessibleName(caption_);
    }
    const std::string& caption() const { return caption_; }

  protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        B::get_preferred_width_vfunc(minimum, natural);
        if (caption_.empty() || B::get_child()) return;
        // The content box is at least the style's least width; the caption widens it past that.
        const int grow = std::max(0, textSize().get_width() - least("min-width"));
        minimum += grow;
        natural += grow;
    }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        B::get_preferred_height_vfunc(minimum, natural);
        if (caption_.empty() || B::get_child()) return;
        const int grow = std::max(0, textSize().get_height() - least("min-height"));
        minimum += grow;
        natural += grow;
    }
    void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_height_vfunc(minimum, natural);
    }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_width_vfunc(minimum, natural);
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        B::on_draw(cr);
        if (caption_.empty() || B::get_child()) return true;
        auto style = B::get_style_context();
        const Gtk::StateFlags state = B::get_state_flags();
        const Gtk::Border pad = style->get_padding(state), border = style->get_border(state);
        const int left = pad.get_left() + border.get_left(), top = pad.get_top() + border.get_top();
        const int width = B::get_allocated_width() - left - pad.get_right() - border.get_right();
        const int height = B::get_allocated_height() - top - pad.get_bottom() - border.get_bottom();
        Pango::Rectangle ink, logical;
        layout()->get_pixel_extents(ink, logical);
        const double x = std::floor(left + 0.5 * (width - logical.get_width()) - logical.get_x());
        const double y = std::floor(top + 0.5 * (height - logical.get_height()) - logical.get_y());
        // A label inside a disabled button is itself disabled, and its own
        // opacity falls on top of the button's.
        double opacity = 1;
        if (state & Gtk::STATE_FLAG_INSENSITIVE) {
            GValue v = G_VALUE_INIT;
            gtk_style_context_get_property(style->gobj(), "opacity",
                                           static_cast<GtkStateFlags>(state), &v);
            opacity = g_value_get_double(&v);
            g_value_unset(&v);
        }
        if (opacity < 1) cr->push_group();
        style->render_layout(cr, x, y, layout());
        if (opacity < 1) {
            cr->pop_group_to_source();
            cr->paint_with_alpha(opacity);
        }
        return true;
    }
    void on_style_updated() override {
        Named<B>::on_style_updated();
        // A change of state (hover, checked, the window's focus) keeps the font and the layout.
        if (layout_ && fontOf(*this) != font_) layout_.reset();
    }

  private:
    const Glib::RefPtr<Pango::Layout>& layout() const {
        if (!layout_) {
            auto* self = const_cast<CaptionButton*>(this);
            layout_ = self->create_pango_layout(caption_);
            font_ = fontOf(*self);
        }
        return layout_;
    }
    Gdk::Rectangle textSize() const {
        Pango::Rectangle ink, logical;
        layout()->get_extents(ink, logical);
        return Gdk::Rectangle(0, 0, PANGO_PIXELS_CEIL(logical.get_width()),
                              PANGO_PIXELS_CEIL(logical.get_height()));
    }
    int least(const char* property) const {
        GValue v = G_VALUE_INIT;
        gtk_style_context_get_property(B::get_style_context()->gobj(), property,
                                       static_cast<GtkStateFlags>(B::get_state_flags()), &v);
        const int px = G_VALUE_HOLDS_INT(&v) ? g_value_get_int(&v) : 0;
        g_value_unset(&v);
        return px;
    }

    std::string caption_;
    mutable Glib::RefPtr<Pango::Layout> layout_;
    mutable std::string font_;  // the font `layout_` was made in
};

}  // namespace

NoteLabel* rowLabel(const std::string& text) {
    auto* l = Gtk::manage(new NoteLabel(text, false));
    l->set_size_request(kLabelWidth, -1);
    l->get_style_context()->add_class("row-label");
    return l;
}

Gtk::Button* toolButton(const std::string& text, const std::string& tooltip,
                        std::function<void()> onClick) {
    auto* b = Gtk::manage(new CaptionButton<Gtk::Button>(text));
    b->set_focus_on_click(false);
    if (!tooltip.empty()) b->set_tooltip_text(tooltip);
    b->signal_clicked().connect(std::move(onClick));
    return b;
}

// ---------------------------------------------------------------------------
// Numeric field

NumberField::NumberField(views::FieldOptions options, std::vector<ExtraButton> buttons,
                         std::vector<Gtk::Widget*> lead)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), logic_(std::move(options)) {
    // The 4 px between the parts are margins, the steppers touching: the
    // entry's own margins are the shake's.
    get_style_context()->add_class("field-row");
    const std::string& label = logic_.options().label;
    if (!label.empty()) {
        NoteLabel* shown = rowLabel(label);
        shown->set_margin_end(4);
        pack_start(*shown, Gtk::PACK_SHRINK);
    }
    for (Gtk::Widget* w : lead) {
        w->set_margin_end(4);
        pack_start(*w, Gtk::PACK_SHRINK);
    }
    // A row with buttons of its own (Rev, No undercut, Auto) gives them room
    // from its entry, so its steppers stay inside the panel.
    const int narrower = 48 * static_cast<int>(buttons.size());
    entryWidth_ = std::max(kFieldWidth - narrower, 64);
    face_ = Gtk::manage(new FieldText(kEntryChars, nameOf(label)));
    face_->set_size_request(entryWidth_, -1);
    face_->set_tooltip_text(logic_.tooltip());
    face_->setEditable(!logic_.options().readOnly);
    face_->wantsEntry = [this](bool byPointer) {
        ensureEntry();
        // A click hides the tooltip until the pointer moves on; the entry that
        // comes under the pointer in its place keeps it hidden until it leaves.
        if (byPointer) {
            quietTip_ = true;
            entry_->set_has_tooltip(false);
        }
        entry_->grab_focus();
    };
    pack_start(*face_, Gtk::PACK_SHRINK);

    for (ExtraButton& b : buttons) {
        Gtk::Button* button = toolButton(b.text, b.tooltip, std::move(b.action));
        button->set_margin_start(4);
        pack_start(*button, Gtk::PACK_SHRINK);
    }
    if (!logic_.options().noSteps && !logic_.options().readOnly) {
        // Both steppers are one widget: one style node fewer in every field of every section made.
        auto* steps = Gtk::manage(new Steppers(logic_, nameOf(label), [this] { update(true); }));
        steps->set_margin_start(4);
        pack_start(*steps, Gtk::PACK_SHRINK);
    }
    update(true);
}

// Both callbacks capture this object and would otherwise run on a destroyed field.
NumberField::~NumberField() {
    shakeTimer_.disconnect();
    focusIdle_.disconnect();
}

Gtk::Entry& NumberField::entry() {
    ensureEntry();
    return *entry_;
}

Gtk::Widget& NumberField::textWidget() {
    if (entry_) return *entry_;
    return *face_;
}

void NumberField::ensureEntry() {
    if (entry_) return;
    entry_ = entryFor(*face_, entryWidth_);
    entry_->set_width_chars(kEntryChars);
    entry_->set_tooltip_text(logic_.tooltip());
    if (logic_.options().readOnly) entry_->set_editable(false);
    // In the drawn value's place, with its look (a bad mark, the shake's margins).
    auto from = face_->get_style_context();
    if (from->has_class("bad")) entry_->get_style_context()->add_class("bad");
    entry_->set_margin_start(face_->get_margin_start());
    entry_->set_margin_end(face_->get_margin_end());

    entry_->signal_key_press_event().connect(
        [this](GdkEventKey* e) {
            if (logic_.options().readOnly) return false;
            switch (e->keyval) {
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                case GDK_KEY_ISO_Enter:
                    commit(shiftHeld(e->state));
                    entry_->select_region(0, -1);
                    return true;
                case GDK_KEY_Escape: {
                    update(true);
                    // Leaving the entry commits nothing: the text is the value again.
                    if (auto* w = dynamic_cast<Gtk::Window*>(get_toplevel())) w->unset_focus();
                    return true;
                }
                case GDK_KEY_Up:
                case GDK_KEY_KP_Up:
                case GDK_KEY_Down:
                case GDK_KEY_KP_Down:
                    logic_.stepBy(e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up ? 1 : -1,
                                  shiftHeld(e->state));
                    update(true);
                    entry_->select_region(0, -1);
                    return true;
                default:
                    return false;
            }
        },
        false);
    entry_->signal_changed().connect([this] {
        if (!rewriting_) typed_ = true;
    });
    entry_->signal_leave_notify_event().connect([this](GdkEventCrossing*) {
        if (quietTip_) {
            quietTip_ = false;
            entry_->set_has_tooltip(true);
        }
        return false;
    });
    entry_->signal_focus_out_event().connect([this](GdkEventFocus*) {
        // Only what was typed is committed: a text left from before an undo is not.
        if (!logic_.options().readOnly && typed_ && entry_->get_text() != logic_.text())
            commit(false);
        typed_ = false;
        return false;
    });
    entry_->signal_focus_in_event().connect([this](GdkEventFocus*) {
        // After GTK has placed the cursor for the click that gave the focus.
        focusIdle_.disconnect();
        focusIdle_ = Glib::signal_idle().connect([this] {
            entry_->select_region(0, -1);
            return false;
        });
        return false;
    });

    rewriting_ = true;
    entry_->set_text(logic_.text());
    rewriting_ = false;
    typed_ = false;
    placeInstead(*this, *face_, *entry_);
}

void NumberField::commit(bool shift) {
    const std::string typed = entry_ ? std::string(entry_->get_text()) : face_->text();
    const bool ok = logic_.commit(typed, shift);
    auto style = textWidget().get_style_context();
    if (ok) {
        style->remove_class("bad");
    } else {
        style->add_class("bad");
        shake();
    }
    const std::string tip = logic_.tooltip();
    face_->set_tooltip_text(tip);
    if (entry_) {
        entry_->set_tooltip_text(tip);
        if (quietTip_) entry_->set_has_tooltip(false);
    }
    update(true);
}

void NumberField::shake() {
    // 0.25 s: 3 px to the left at a quarter, 3 px to the right at three quarters.
    shakeTimer_.disconnect();
    shakePhase_ = 0;
    shakeTimer_ = Glib::signal_timeout().connect(
        [this] {
            ++shakePhase_;
            const int offset = shakePhase_ == 1 ? -3 : shakePhase_ == 2 ? 3 : 0;
            textWidget().set_margin_start(3 + offset);
            textWidget().set_margin_end(3 - offset);
            return shakePhase_ < 3;
        },
        62);
    textWidget().set_margin_start(3);
    textWidget().set_margin_end(3);
}

bool NumberField::undoTyping() {
    const std::string text = logic_.text();
    if (!entry_ || !typed_ || entry_->get_text() == text) return false;
    update(true);
    entry_->select_region(0, -1);
    return true;
}

void NumberField::update(bool force) {
    // The drawn value takes a new text at no cost, in a window or not; once
    // the entry stands in its place it still reads the value to a tool that
    // held on to it.
    const std::string text = logic_.text();
    face_->setText(text);
    if (entry_ && (force || !entry_->has_focus() || !typed_)) {
        if (entry_->get_text() != text) {
            rewriting_ = true;
            entry_->set_text(text);
            rewriting_ = false;
            if (entry_->has_focus() && !force) entry_->select_region(0, -1);
        }
        typed_ = false;
    }
    const auto reason = logic_.disabledReason();
    const bool enabled = !reason;
    if (get_sensitive() != enabled) set_sensitive(enabled);
    if (reason && !reason->empty()) set_tooltip_text(*reason);
}

// ---------------------------------------------------------------------------
// Radio group

RadioGroup::RadioGroup(std::string label, std::vector<Choice> choices,
                       std::function<std::string()> get,
                       std::function<void(const std::string&)> set,
                       std::function<std::optional<std::string>(const std::string&)> disabled)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4),
      choices_(std::move(choices)),
      get_(std::move(get)),
      set_(std::move(set)),
      disabled_(std::move(disabled)) {
    if (!label.empty()) pack_start(*rowLabel(label), Gtk::PACK_SHRINK);
    auto* bar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    bar->get_style_context()->add_class("linked");
    bar->get_style_context()->add_class("choice-bar");
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        const Choice& c = choices_[i];
        auto* b = Gtk::manage(new CaptionButton<Gtk::ToggleButton>(c.caption));
        b->set_focus_on_click(false);
        if (!c.tooltip.empty()) b->set_tooltip_text(c.tooltip);
        b->setAccessibleName(c.caption.empty() ? c.tooltip : c.caption);
        auto style = b->get_style_context();
        style->add_class("choice");
        if (choices_.size() == 1)
            style->add_class("single");
        else
            style->add_class(i == 0 ? "first" : i + 1 == choices_.size() ? "last" : "middle");
        b->signal_toggled().connect([this, i] {
            if (updating_) return;
            const std::string value = choices_[i].value;
            if (value != get_()) set_(value);
            update();
        });
        bar->pack_start(*b, Gtk::PACK_SHRINK);
        buttons_.push_back(b);
    }
    pack_start(*bar, Gtk::PACK_SHRINK);
    update(true);
}

// Null when no choice has this value; the first match wins.
Gtk::ToggleButton* RadioGroup::button(const std::string& value) {
    for (std::size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].value == value) return buttons_[i];
    return nullptr;
}

void RadioGroup::setFace(const std::string& value, Gtk::Widget* face) {
    if (Gtk::ToggleButton* b = button(value)) {
        if (b->get_child()) b->remove();
        b->add(*face);
        face->show();
    }
}

// Ignores its argument, as there is no typed text to protect. A current value that matches no
// choice leaves every button released.
void RadioGroup::update(bool) {
    updating_ = true;
    const std::string current = get_();
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        Gtk::ToggleButton* b = buttons_[i];
        const bool chosen = choices_[i].value == current;
        if (b->get_active() != chosen) b->set_active(chosen);
        // A reason, even an empty one, disables the choice. A non-empty one replaces its tooltip,
        // which comes back once the choice is allowed again.
        std::optional<std::string> reason = disabled_ ? disabled_(choices_[i].value) : std::nullopt;
        if (b->get_sensitive() != !reason) b->set_sensitive(!reason);
        const std::string& tip = reason && !reason->empty() ? *reason : choices_[i].tooltip;
        if (b->get_tooltip_text() != tip) b->set_tooltip_text(tip);
    }
    updating_ = false;
}

// ---------------------------------------------------------------------------
// Checkbox, selection list, text row

CheckRow::CheckRow(std::string label, std::function<bool()> get, std::function<void(bool)> set)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), get_(std::move(get)), set_(std::move(set)) {
    pack_start(*rowLabel(label), Gtk::PACK_SHRINK);
    check_.setAccessibleName(nameOf(label));
    check_.set_focus_on_click(false);
    pack_start(check_, Gtk::PACK_SHRINK);
    check_.signal_toggled().connect([this] {
        if (!updating_) set_(check_.get_active());
    });
    update(true);
}

void CheckRow::update(bool) {
    updating_ = true;
    // Compared first, so a box already right emits no signal.
    if (check_.get_active() != get_()) check_.set_active(get_());
    updating_ = false;
}

ChoiceRow::ChoiceRow(std::string label, std::vector<std::pair<std::string, std::string>> items,
                     std::function<std::string()> get, std::function<void(const std::string&)> set)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), get_(std::move(get)), set_(std::move(set)) {
    pack_start(*rowLabel(label), Gtk::PACK_SHRINK);
    std::vector<ListButton::Item> list;
    for (auto& [value, text] : items) list.push_back({std::move(value), std::move(text)});
    list_ = Gtk::manage(new ListButton(std::move(list), [this](const std::string& v) {
        if (!updating_) set_(v);
    }));
    list_->setAccessibleName(nameOf(label));
    pack_start(*list_, Gtk::PACK_SHRINK);
    update(true);
}

void ChoiceRow::update(bool) {
    updating_ = true;
    list_->show(get_());
    updating_ = false;
}

TextRow::TextRow(std::string label, std::function<std::string()> get,
                 std::function<void(const std::string&)> set)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), get_(std::move(get)), set_(std::move(set)) {
    pack_start(*rowLabel(label), Gtk::PACK_SHRINK);
    // As a numeric field: the text drawn until it is first edited.
    face_ = Gtk::manage(new FieldText(-1, nameOf(label)));
    face_->set_size_request(kTextWidth, -1);
    face_->wantsEntry = [this](bool) {
        ensureEntry();
        entry_->grab_focus();
    };
    pack_start(*face_, Gtk::PACK_SHRINK);
    update(true);
}

void TextRow::ensureEntry() {
    if (entry_) return;
    entry_ = entryFor(*face_, kTextWidth);
    entry_->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
    entry_->set_text(get_());
    entry_->signal_activate().connect([this] {
        set_(entry_->get_text());
        if (auto* w = dynamic_cast<Gtk::Window*>(get_toplevel())) w->unset_focus();
    });
    entry_->signal_focus_out_event().connect([this](GdkEventFocus*) {
        if (entry_->get_text() != get_()) set_(entry_->get_text());
        return false;
    });
    placeInstead(*this, *face_, *entry_);
}

void TextRow::update(bool force) {
    const std::string text = get_();
    face_->setText(text);
    if (entry_ && (force || !entry_->has_focus()) && entry_->get_text() != text)
        entry_->set_text(text);
}

// ---------------------------------------------------------------------------
// List line

ListLine::ListLine() {
    get_style_context()->add_class("list-line");
}

void ListLine::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    laidAt_ = -1;
    if (layout_) layout_->set_text(text_);
    queue_draw();
}

Gtk::SizeRequestMode ListLine::get_request_mode_vfunc() const {
    // The height does not depend on the width, which spares GTK from asking for one by the other.
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void ListLine::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // Whatever room the row gives; the text is cut to it.
    minimum = natural = 0;
}

void ListLine::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = lineHeight();
}

void ListLine::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = lineHeight();
}

// Measured on first use and kept; a negative height_ means not yet measured. on_style_updated()
// resets it when the font may have changed.
int ListLine::lineHeight() const {
    if (height_ < 0) {
        // The font's line, not this text's: an empty or accent-free text is no lower.
        auto probe = const_cast<ListLine*>(this)->create_pango_layout("Ág");
        int w = 0;
        probe->get_pixel_size(w, height_);
    }
    return height_;
}

bool ListLine::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (!layout_) {
        layout_ = create_pango_layout(text_);
        layout_->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    // A new text is laid out once, at the width it has. A text that fits keeps
    // its layout while the width stays as large (the panel's scroll bar comes
    // and goes); a text cut short is laid out again for another width.
    const int width = get_allocated_width();
    if (laidAt_ < 0 || width < laidAt_ || (cut_ && width != laidAt_)) {
        layout_->set_width(width * PANGO_SCALE);
        laidAt_ = width;
        cut_ = layout_->is_ellipsized();
    }
    int w = 0, h = 0;
    layout_->get_pixel_size(w, h);
    get_style_context()->render_layout(cr, 0, (get_allocated_height() - h) / 2.0, layout_);
    return true;
}

void ListLine::on_style_updated() {
    Gtk::DrawingArea::on_style_updated();
    // A new font (the chosen row is bold) needs a new layout and may need another height.
    layout_.reset();
    laidAt_ = -1;
    const int before = height_;
    height_ = -1;
    if (before >= 0 && lineHeight() != before) queue_resize();
    queue_draw();
}

// ---------------------------------------------------------------------------
// Note label

namespace {

void noteClassInit(void* klass, void*) {
    // Styled as a label ("label" rules of the sheet), read as one by assistive tools.
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "label");
}

}  // namespace

NoteLabel::NoteLabel(std::string text, bool wrap)
    : Glib::ObjectBase("twNoteLabel"),
      Glib::ExtraClassInit(noteClassInit),
      Gtk::Widget(),
      text_(std::move(text)),
      wrap_(wrap) {
    set_has_window(false);
}

void NoteLabel::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    if (layout_) layout_->set_text(text_);
    layoutWidth_ = layout_ ? -3 : -2;  // the old breaks say nothing about the new text
    if (named_) get_accessible()->set_name(text_);
    queue_resize();
}

const Glib::RefPtr<Pango::Layout>& NoteLabel::layoutAt(int width) const {
    if (!layout_) {
        auto* self = const_cast<NoteLabel*>(this);
        layout_ = self->create_pango_layout(text_);
        layout_->set_wrap(Pango::WRAP_WORD);
        font_ = fontOf(*self);
    }
    if (!wrap_) width = -1;
    if (layoutWidth_ != width) {
        layout_->set_width(width < 0 ? -1 : width * PANGO_SCALE);
        layoutWidth_ = width;
    }
    return layout_;
}

Gtk::SizeRequestMode NoteLabel::get_request_mode_vfunc() const {
    return wrap_ ? Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH : Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void NoteLabel::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // The column of rows gives every note its whole width; a note never asks
    // for more, so it never widens the panel's content past its view. A row's
    // label is as wide as its text, at least its column (the size request).
    minimum = natural = 0;
    if (wrap_ || text_.empty()) return;
    Pango::Rectangle ink, logical;
    layoutAt(-1)->get_extents(ink, logical);
    minimum = natural = PANGO_PIXELS_CEIL(logical.get_width());
}

void NoteLabel::get_preferred_height_vfunc(int& minimum, int& natural) const {
    get_preferred_height_for_width_vfunc(std::max(get_allocated_width(), 1), minimum, natural);
}

void NoteLabel::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    if (text_.empty()) {
        minimum = natural = 0;
        return;
    }
    if (!wrap_) {
        Pango::Rectangle ink, logical;
        layoutAt(-1)->get_extents(ink, logical);
        minimum = natural = PANGO_PIXELS_CEIL(logical.get_height());
        return;
    }
    int w = 0, h = 0;
    layoutAt(std::max(width, 1))->get_pixel_size(w, h);
    minimum = natural = h;
}

void NoteLabel::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

bool NoteLabel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (text_.empty()) return true;
    const auto& layout = layoutAt(std::max(get_allocated_width(), 1));
    // Where a label puts its text: at the start of its line, centred in its height.
    Pango::Rectangle ink, logical;
    layout->get_pixel_extents(ink, logical);
    const double x = -logical.get_x();
    const double y =
        std::floor((get_allocated_height() - logical.get_height()) * 0.5) - logical.get_y();
    get_style_context()->render_layout(cr, x, y, layout);
    return true;
}

void NoteLabel::on_style_updated() {
    // GTK asks for a new size itself when the change can alter it.
    Gtk::Widget::on_style_updated();
    // Another font: the text is laid out anew. A change of state (the window's
    // focus) keeps the layout and the breaks worked out for it.
    if (layout_ && fontOf(*this) != font_) {
        layout_.reset();
        layoutWidth_ = -2;
    }
}

void NoteLabel::on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) {
    Gtk::Widget::on_screen_changed(previous);
    layout_.reset();
    layoutWidth_ = -2;
}

Glib::RefPtr<Atk::Object> NoteLabel::get_accessible_vfunc() {
    Glib::RefPtr<Atk::Object> a = Gtk::Widget::get_accessible_vfunc();
    if (a && !named_) {
        named_ = true;
        a->set_role(Atk::ROLE_LABEL);
        a->set_name(text_);
    }
    return a;
}

// ---------------------------------------------------------------------------
// Info list

InfoList::InfoList() {
    set_column_spacing(12);
    set_row_spacing(2);
    get_style_context()->add_class("info-list");
}

void InfoList::setRows(const std::vector<Row>& rows) {
    const bool same =
        rows.size() == shown_.size() &&
        std::equal(rows.begin(), rows.end(), shown_.begin(), [](const Row& a, const Row& b) {
            return a.heading == b.heading && a.term == b.term && a.value == b.value &&
                   a.mark == b.mark;
        });
    if (same) return;
    // Managed children die as they leave the grid.
    for (Gtk::Widget* w : get_children()) remove(*w);
    int y = 0;
    for (const Row& r : rows) {
        auto* term = Gtk::manage(new Gtk::Label(r.term));
        term->set_xalign(0);
        if (r.heading) {
            term->get_style_context()->add_class("info-heading");
            attach(*term, 0, y, 2, 1);
        } else {
            attach(*term, 0, y, 1, 1);
            auto* value = Gtk::manage(new Gtk::Label(r.value));
            value->set_xalign(1);
            value->set_hexpand(true);
            value->set_selectable(false);
            if (!r.mark.empty()) value->get_style_context()->add_class(r.mark);
            attach(*value, 1, y, 1, 1);
        }
        ++y;
    }
    show_all_children();
    shown_ = rows;
}

std::string controlName(const Gtk::Widget& widget) {
    auto* w = const_cast<Gtk::Widget*>(&widget);
    if (auto* b = dynamic_cast<Named<Gtk::Button>*>(w)) return b->accessibleName();
    if (auto* e = dynamic_cast<Named<Gtk::Entry>*>(w)) return e->accessibleName();
    if (auto* c = dynamic_cast<Named<Gtk::CheckButton>*>(w)) return c->accessibleName();
    if (auto* f = dynamic_cast<FieldText*>(w)) return f->accessibleName();
    return {};
}

Gtk::Widget* findControl(Gtk::Widget& root, const std::type_info& kind, const std::string& name) {
    if (!root.is_visible()) return nullptr;
    // A field not edited yet shows its value drawn; focused, it becomes its entry.
    const bool same = typeid(root) == kind ||
                      (kind == typeid(Named<Gtk::Entry>) && typeid(root) == typeid(FieldText));
    if (same && root.get_can_focus() && controlName(root) == name) return &root;
    auto* box = dynamic_cast<Gtk::Container*>(&root);
    if (!box) return nullptr;
    for (Gtk::Widget* child : box->get_children())
        if (Gtk::Widget* found = findControl(*child, kind, name)) return found;
    return nullptr;
}

}  // namespace tw::gui
