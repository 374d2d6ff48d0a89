/*
 * Reports one fixed size to GTK and keeps an invisible input-only GDK window in step with the
 * widget's life. Subclasses give the size through fixedWidth and fixedHeight, and can build it
 * from the theme with around and least. Realizing creates the input window, mapping shows it,
 * allocation moves it, and unrealizing destroys it. The handlers for mapping and allocation test
 * input_ first, as it is null outside the realized span.
 */
#include "src/gui/input_widget.h"

#include <algorithm>

namespace tw::gui {

InputWidget::InputWidget(GdkEventMask events, const char* cursor)
    : Gtk::Widget(), events_(events), cursor_(cursor) {
    set_has_window(false);
}

InputWidget::~InputWidget() = default;

GtkBorder InputWidget::around() const {
    GtkStyleContext* style = gtk_widget_get_style_context(const_cast<GtkWidget*>(gobj()));
    const GtkStateFlags state = gtk_style_context_get_state(style);
    GtkBorder margin{}, border{}, padding{};
    gtk_style_context_get_margin(style, state, &margin);
    gtk_style_context_get_border(style, state, &border);
    gtk_style_context_get_padding(style, state, &padding);
    // The sums are int and GtkBorder holds gint16, so each needs a cast inside the braces. A left
    // margin of 2, border of 1 and padding of 4 gives 7.
    return {static_cast<gint16>(margin.left + border.left + padding.left),
            static_cast<gint16>(margin.right + border.right + padding.right),
            static_cast<gint16>(margin.top + border.top + padding.top),
            static_cast<gint16>(margin.bottom + border.bottom + padding.bottom)};
}

// The property must be an integer one, since its value is written straight into px; a negative
// value becomes 0.
int InputWidget::least(const char* property) const {
    GtkStyleContext* style = gtk_widget_get_style_context(const_cast<GtkWidget*>(gobj()));
    int px = 0;
    gtk_style_context_get(style, gtk_style_context_get_state(style), property, &px, nullptr);
    return std::max(px, 0);
}

Gtk::SizeRequestMode InputWidget::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void InputWidget::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = fixedWidth();
}

void InputWidget::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = fixedHeight();
}

void InputWidget::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = fixedHeight();
}

void InputWidget::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = fixedWidth();
}

// The base handler is not called, so the realized flag and the window are set here.
void InputWidget::on_realize() {
    set_realized(true);
    Glib::RefPtr<Gdk::Window> parent = get_parent_window();
    set_window(parent);
    const Gtk::Allocation a = get_allocation();
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.x = a.get_x();
    attributes.y = a.get_y();
    attributes.width = a.get_width();
    attributes.height = a.get_height();
    attributes.event_mask = gtk_widget_get_events(gobj()) | events_;
    attributes.cursor =
        cursor_ ? gdk_cursor_new_from_name(get_display()->gobj(), cursor_) : nullptr;
    // GDK reads x, y and the cursor only when their mask bits are set.
    input_ = gdk_window_new(parent->gobj(), &attributes,
                            GDK_WA_X | GDK_WA_Y | (attributes.cursor ? GDK_WA_CURSOR : 0));
    if (attributes.cursor) g_object_unref(attributes.cursor);
    // Registering makes GTK deliver this window's events to the widget; on_unrealize must undo it
    // before destroying the window.
    gtk_widget_register_window(gobj(), input_);
}

void InputWidget::on_unrealize() {
    if (input_) {
        gtk_widget_unregister_window(gobj(), input_);
        gdk_window_destroy(input_);
        input_ = nullptr;
    }
    Gtk::Widget::on_unrealize();
}

void InputWidget::on_map() {
    Gtk::Widget::on_map();
    if (input_) gdk_window_show(input_);
}

void InputWidget::on_unmap() {
    // The parent's window may stay on screen, so the input window must be hidden by itself or it
    // would go on taking the pointer.
    if (input_) gdk_window_hide(input_);
    Gtk::Widget::on_unmap();
}

void InputWidget::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    if (input_)
        gdk_window_move_resize(input_, allocation.get_x(), allocation.get_y(),
                               allocation.get_width(), allocation.get_height());
}

}  // namespace tw::gui
