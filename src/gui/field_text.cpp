// A field's drawn value: measured, placed and drawn as an entry is, and its
// accessible object, a text with the value.
#include "src/gui/field_text.h"

#include <gdkmm/cursor.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <string>

// ---------------------------------------------------------------------------
// The accessible object: a widget's, with the role of a text and the value as
// its text, a GObject type of its own as ATK asks.

extern "C" {
struct TwFieldTextAccessible {
    GtkWidgetAccessible parent;
};
struct TwFieldTextAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};
}

namespace {

void fieldTextInit(AtkTextIface* iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TwFieldTextAccessible, tw_field_text_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, fieldTextInit))

namespace {

tw::gui::FieldText* fieldOf(void* accessible) {
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    return w ? dynamic_cast<tw::gui::FieldText*>(Glib::wrap(w)) : nullptr;
}

const std::string& textOf(void* accessible) {
    static const std::string none;
    const tw::gui::FieldText* f = fieldOf(accessible);
    return f ? f->text() : none;
}

gchar* fieldGetText(AtkText* text, gint start, gint end) {
    const std::string& s = textOf(text);
    const glong length = g_utf8_strlen(s.c_str(), -1);
    if (end < 0 || end > length) end = static_cast<gint>(length);
    start = std::clamp(start, 0, end);
    return g_utf8_substring(s.c_str(), start, end);
}

gint fieldCharacterCount(AtkText* text) {
    return static_cast<gint>(g_utf8_strlen(textOf(text).c_str(), -1));
}

gunichar fieldCharacterAt(AtkText* text, gint offset) {
    const std::string& s = textOf(text);
    if (offset < 0 || offset >= g_utf8_strlen(s.c_str(), -1)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

gint fieldCaret(AtkText*) {
    return 0;
}

gint fieldSelections(AtkText*) {
    return 0;
}

void fieldTextInit(AtkTextIface* iface) {
    iface->get_text = fieldGetText;
    iface->get_character_count = fieldCharacterCount;
    iface->get_character_at_offset = fieldCharacterAt;
    iface->get_caret_offset = fieldCaret;
    iface->get_n_selections = fieldSelections;
}

void fieldInitialize(AtkObject* o, gpointer widget) {
    ATK_OBJECT_CLASS(tw_field_text_accessible_parent_class)->initialize(o, widget);
    atk_object_set_role(o, ATK_ROLE_TEXT);
    if (tw::gui::FieldText* f = fieldOf(o)) atk_object_set_name(o, f->accessibleName().c_str());
}

AtkStateSet* fieldStates(AtkObject* o) {
    AtkStateSet* set = ATK_OBJECT_CLASS(tw_field_text_accessible_parent_class)->ref_state_set(o);
    if (tw::gui::FieldText* f = fieldOf(o)) {
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
        if (f->editable()) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    }
    return set;
}

}  // namespace

static void tw_field_text_accessible_init(TwFieldTextAccessible*) {}

static void tw_field_text_accessible_class_init(TwFieldTextAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->initialize = fieldInitialize;
    ATK_OBJECT_CLASS(klass)->ref_state_set = fieldStates;
}

namespace tw::gui {

namespace {

void fieldClassInit(void* klass, void*) {
    // Measured, styled and drawn by the rules of the theme's entries.
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "entry");
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                         tw_field_text_accessible_get_type());
}

}  // namespace

FieldText::FieldText(int widthChars, std::string name)
    : Glib::ObjectBase("twFieldText"),
      Glib::ExtraClassInit(fieldClassInit),
      // The pointer's text cursor over it, and the click that edits.
      InputWidget(GDK_BUTTON_PRESS_MASK, "text"),
      widthChars_(widthChars),
      name_(std::move(name)) {
    set_can_focus(true);
}

FieldText::~FieldText() = default;

void FieldText::setText(const std::string& text) {
    if (text == text_) return;
    const std::string before = std::move(text_);
    text_ = text;
    if (layout_) layout_->set_text(text_);
    queue_draw();
    // Told only to an accessible object that exists: asking for it would make it.
    if (accessed_) {
        AtkObject* a = gtk_widget_get_accessible(gobj());
        if (!before.empty())
            g_signal_emit_by_name(a, "text-remove", 0,
                                  static_cast<gint>(g_utf8_strlen(before.c_str(), -1)),
                                  before.c_str());
        if (!text_.empty())
            g_signal_emit_by_name(a, "text-insert", 0,
                                  static_cast<gint>(g_utf8_strlen(text_.c_str(), -1)),
                                  text_.c_str());
    }
}

const FieldText::Metrics& FieldText::metrics() const {
    if (!measured_) {
        // As an entry measures its font: the wider of an average character and
        // an average digit, and the font's ascent and descent. Looking them up
        // costs as much as the rest of the widget, and every field of the panel
        // has the same font: they are kept by font and language.
        static std::map<std::string, Metrics> known;
        auto* self = const_cast<FieldText*>(this);
        Glib::RefPtr<Pango::Context> context = self->get_pango_context();
        const Pango::FontDescription font = context->get_font_description();
        const Pango::Language language = context->get_language();
        const std::string key = font.to_string() + "|" + language.get_string() + "|" +
                                std::to_string(pango_cairo_context_get_resolution(context->gobj()));
        auto it = known.find(key);
        if (it == known.end()) {
            const Pango::FontMetrics m = context->get_metrics(font, language);
            const int widest =
                std::max(m.get_approximate_char_width(), m.get_approximate_digit_width());
            Metrics made;
            made.charPixels = (widest + PANGO_SCALE - 1) / PANGO_SCALE;
            made.ascent = m.get_ascent();
            made.descent = m.get_descent();
            it = known.emplace(key, made).first;
        }
        metrics_ = it->second;
        measured_ = true;
    }
    return metrics_;
}

const Glib::RefPtr<Pango::Layout>& FieldText::layout() const {
    if (!layout_) layout_ = const_cast<FieldText*>(this)->create_pango_layout(text_);
    return layout_;
}

int FieldText::fixedWidth() const {
    // The content is as wide as its characters, at least the theme's least
    // width; then the padding, border and margin around it. An entry told no
    // width in characters asks for 150 px.
    const int content = widthChars_ < 0 ? 150 : metrics().charPixels * widthChars_;
    const GtkBorder a = around();
    return std::max(content, least("min-width")) + a.left + a.right;
}

int FieldText::fixedHeight() const {
    int w = 0, h = 0;
    layout()->get_pixel_size(w, h);
    const Metrics& m = metrics();
    const int line = std::max(h, PANGO_PIXELS(m.ascent + m.descent));
    const GtkBorder a = around();
    return std::max(line, least("min-height")) + a.top + a.bottom;
}

bool FieldText::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    GtkStyleContext* style = gtk_widget_get_style_context(gobj());
    cairo_t* c = cr->cobj();
    const int width = get_allocated_width(), height = get_allocated_height();
    const GtkBorder margin = [&] {
        GtkBorder m{};
        gtk_style_context_get_margin(style, gtk_style_context_get_state(style), &m);
        return m;
    }();
    gtk_render_background(style, c, margin.left, margin.top, width - margin.left - margin.right,
                          height - margin.top - margin.bottom);
    gtk_render_frame(style, c, margin.left, margin.top, width - margin.left - margin.right,
                     height - margin.top - margin.bottom);
    if (text_.empty()) return true;

    // Where an entry puts its text: at the start of its text area, its line
    // placed by the font's ascent and descent, centred in the area's height.
    const GtkBorder inside = around();
    const int areaWidth = std::max(width - inside.left - inside.right, 0);
    const int areaHeight = std::max(height - inside.top - inside.bottom, 0);
    const Glib::RefPtr<Pango::Layout>& lay = layout();
    Pango::Rectangle ink, logical;
    lay->get_line(0)->get_extents(ink, logical);
    const Metrics& m = metrics();
    const int area = areaHeight * PANGO_SCALE;
    int y = (area - m.ascent - m.descent) / 2 + m.ascent + logical.get_y();
    if (logical.get_height() > area)
        y = (area - logical.get_height()) / 2;
    else if (y < 0)
        y = 0;
    else if (y + logical.get_height() > area)
        y = area - logical.get_height();
    y /= PANGO_SCALE;
    cairo_save(c);
    cairo_rectangle(c, inside.left, inside.top, areaWidth, areaHeight);
    cairo_clip(c);
    gtk_render_layout(style, c, inside.left, inside.top + y, lay->gobj());
    cairo_restore(c);
    return true;
}

void FieldText::on_style_updated() {
    Gtk::Widget::on_style_updated();
    measured_ = false;
    layout_.reset();
}

void FieldText::on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) {
    Gtk::Widget::on_screen_changed(previous);
    measured_ = false;
    layout_.reset();
}

void FieldText::on_grab_focus() {
    // The entry takes the focus given here; without one this keeps it.
    if (wantsEntry)
        wantsEntry(pressing_);
    else
        Gtk::Widget::on_grab_focus();
}

Glib::RefPtr<Atk::Object> FieldText::get_accessible_vfunc() {
    accessed_ = true;
    return Gtk::Widget::get_accessible_vfunc();
}

bool FieldText::on_button_press_event(GdkEventButton* e) {
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return false;
    pressing_ = true;
    grab_focus();
    pressing_ = false;
    return true;
}

}  // namespace tw::gui
