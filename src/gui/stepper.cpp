// The stepper drawn as the theme's button, and its accessible object.
#include "src/gui/stepper.h"

#include <gdkmm/cursor.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "views/field.h"
#include "views/panel_texts.h"

// ---------------------------------------------------------------------------
// The accessible object: a widget's, with the role of a push button and its
// click action, a GObject type of its own as ATK asks.

extern "C" {
struct TwStepperAccessible {
    GtkWidgetAccessible parent;
};
struct TwStepperAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};
}

namespace {

void stepperActionInit(AtkActionIface* iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TwStepperAccessible, tw_stepper_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, stepperActionInit))

namespace {

tw::gui::Stepper* stepperOf(void* accessible) {
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    return w ? dynamic_cast<tw::gui::Stepper*>(Glib::wrap(w)) : nullptr;
}

gint stepperActionCount(AtkAction*) {
    return 1;
}

gboolean stepperDoAction(AtkAction* action, gint i) {
    tw::gui::Stepper* s = stepperOf(action);
    if (i != 0 || !s || !s->is_sensitive() || !s->get_mapped()) return FALSE;
    s->step();
    return TRUE;
}

const gchar* stepperActionName(AtkAction*, gint i) {
    return i == 0 ? "click" : nullptr;
}

void stepperActionInit(AtkActionIface* iface) {
    iface->get_n_actions = stepperActionCount;
    iface->do_action = stepperDoAction;
    iface->get_name = stepperActionName;
}

void stepperInitialize(AtkObject* o, gpointer widget) {
    ATK_OBJECT_CLASS(tw_stepper_accessible_parent_class)->initialize(o, widget);
    atk_object_set_role(o, ATK_ROLE_PUSH_BUTTON);
    if (tw::gui::Stepper* s = stepperOf(o)) atk_object_set_name(o, s->accessibleName().c_str());
}

}  // namespace

static void tw_stepper_accessible_init(TwStepperAccessible*) {}

static void tw_stepper_accessible_class_init(TwStepperAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->initialize = stepperInitialize;
}

namespace tw::gui {

namespace {

constexpr int kGlyph = 7;  // px, the size of the glyphs of the 12 px text

void stepperClassInit(void* klass, void*) {
    // Measured, styled and drawn by the rules of the theme's buttons.
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "button");
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), tw_stepper_accessible_get_type());
}

}  // namespace

Stepper::Stepper(views::FieldLogic& logic, int dir, const std::string& name,
                 std::function<void()> changed)
    : Glib::ObjectBase("twStepper"),
      Glib::ExtraClassInit(stepperClassInit),
      Gtk::Widget(),
      logic_(logic),
      dir_(dir < 0 ? -1 : 1),
      name_(name + (dir_ < 0 ? " down" : " up")),
      changed_(std::move(changed)) {
    set_has_window(false);
    set_can_focus(false);
    auto style = get_style_context();
    style->add_class("stepper");
    style->add_class(dir_ < 0 ? "down" : "up");
    set_tooltip_text(std::string(views::texts::kStepperTip));
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        if (pressed_) endPress();
        return false;
    });
    signal_state_flags_changed().connect([this](Gtk::StateFlags) {
        if (!is_sensitive() && pressed_) endPress();
    });
}

Stepper::~Stepper() = default;

void Stepper::step() {
    logic_.stepBy(dir_, false);
    changed_();
}

void Stepper::measure(int& width, int& height) const {
    // As a button without a child measures: its least content size in its
    // padding, border and margin; and room for the glyph.
    GtkStyleContext* style = gtk_widget_get_style_context(const_cast<GtkWidget*>(gobj()));
    const GtkStateFlags state = gtk_style_context_get_state(style);
    GtkBorder margin{}, border{}, padding{};
    gtk_style_context_get_margin(style, state, &margin);
    gtk_style_context_get_border(style, state, &border);
    gtk_style_context_get_padding(style, state, &padding);
    int minWidth = 0, minHeight = 0;
    gtk_style_context_get(style, state, "min-width", &minWidth, "min-height", &minHeight, nullptr);
    width = std::max(std::max(minWidth, 0) + padding.left + padding.right + border.left +
                         border.right + margin.left + margin.right,
                     kGlyph + 12);
    height = std::max(minHeight, 0) + padding.top + padding.bottom + border.top + border.bottom +
             margin.top + margin.bottom;
}

Gtk::SizeRequestMode Stepper::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void Stepper::get_preferred_width_vfunc(int& minimum, int& natural) const {
    int height = 0;
    measure(minimum, height);
    natural = minimum;
}

void Stepper::get_preferred_height_vfunc(int& minimum, int& natural) const {
    int width = 0;
    measure(width, minimum);
    natural = minimum;
}

void Stepper::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    get_preferred_height_vfunc(minimum, natural);
}

void Stepper::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

void Stepper::on_realize() {
    // An input window over the button, as a button has, under a parent that draws.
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
    attributes.event_mask = gtk_widget_get_events(gobj()) | GDK_BUTTON_PRESS_MASK |
                            GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                            GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK;
    events_ = gdk_window_new(parent->gobj(), &attributes, GDK_WA_X | GDK_WA_Y);
    gtk_widget_register_window(gobj(), events_);
}

void Stepper::on_unrealize() {
    if (events_) {
        gtk_widget_unregister_window(gobj(), events_);
        gdk_window_destroy(events_);
        events_ = nullptr;
    }
    Gtk::Widget::on_unrealize();
}

void Stepper::on_map() {
    Gtk::Widget::on_map();
    if (events_) gdk_window_show(events_);
}

void Stepper::on_unmap() {
    if (pressed_) endPress();
    unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);
    if (events_) gdk_window_hide(events_);
    Gtk::Widget::on_unmap();
}

void Stepper::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    if (events_)
        gdk_window_move_resize(events_, allocation.get_x(), allocation.get_y(),
                               allocation.get_width(), allocation.get_height());
}

bool Stepper::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    GtkStyleContext* style = gtk_widget_get_style_context(gobj());
    cairo_t* c = cr->cobj();
    const GtkStateFlags state = gtk_style_context_get_state(style);
    GtkBorder margin{};
    gtk_style_context_get_margin(style, state, &margin);
    const int width = get_allocated_width(), height = get_allocated_height();
    const double x = margin.left, y = margin.top;
    const double w = width - margin.left - margin.right;
    const double h = height - margin.top - margin.bottom;
    gtk_render_background(style, c, x, y, w, h);
    gtk_render_frame(style, c, x, y, w, h);

    GdkRGBA ink{};
    gtk_style_context_get_color(style, state, &ink);
    const double cx = std::floor(width / 2.0);
    const double cy = std::floor(height / 2.0);
    const double half = kGlyph / 2.0;
    cairo_set_source_rgba(c, ink.red, ink.green, ink.blue, ink.alpha);
    cairo_set_line_width(c, 1);
    cairo_move_to(c, cx - half, cy + 0.5);
    cairo_line_to(c, cx + half, cy + 0.5);
    if (dir_ > 0) {
        cairo_move_to(c, cx + 0.5, cy - half + 0.5);
        cairo_line_to(c, cx + 0.5, cy + half + 0.5);
    }
    cairo_stroke(c);
    return true;
}

bool Stepper::inside(double x, double y) const {
    return x >= 0 && y >= 0 && x < get_allocated_width() && y < get_allocated_height();
}

void Stepper::setPressed(bool on) {
    pressed_ = on;
    if (on)
        set_state_flags(Gtk::STATE_FLAG_ACTIVE, false);
    else
        unset_state_flags(Gtk::STATE_FLAG_ACTIVE);
}

void Stepper::endPress() {
    if (logic_.release())
        if (auto w = get_toplevel()->get_window()) w->set_cursor();
    setPressed(false);
}

bool Stepper::on_button_press_event(GdkEventButton* e) {
    // The further presses of a double click have come as presses of their own.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS || !is_sensitive()) return false;
    logic_.press(e->x_root, e->y_root);
    setPressed(true);
    return true;
}

bool Stepper::on_motion_notify_event(GdkEventMotion* e) {
    if (!pressed_) return false;
    const bool wasDragging = logic_.dragging();
    if (logic_.move(e->x_root, e->y_root, (e->state & GDK_SHIFT_MASK) != 0)) {
        if (!wasDragging)
            if (auto w = get_toplevel()->get_window())
                w->set_cursor(Gdk::Cursor::create(get_display(), "ew-resize"));
        changed_();
    }
    return true;
}

bool Stepper::on_button_release_event(GdkEventButton* e) {
    if (e->button != 1 || !pressed_) return false;
    const bool dragged = logic_.release();
    if (dragged)
        if (auto w = get_toplevel()->get_window()) w->set_cursor();
    setPressed(false);
    // A press let go over the button is a click, unless it became a drag.
    if (!dragged && inside(e->x, e->y)) {
        logic_.stepBy(dir_, (e->state & GDK_SHIFT_MASK) != 0);
        changed_();
    }
    return true;
}

bool Stepper::on_enter_notify_event(GdkEventCrossing*) {
    if (is_sensitive()) set_state_flags(Gtk::STATE_FLAG_PRELIGHT, false);
    return false;
}

bool Stepper::on_leave_notify_event(GdkEventCrossing* e) {
    // A leave into a window inside ours is not leaving.
    if (e->detail != GDK_NOTIFY_INFERIOR) unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);
    return false;
}

}  // namespace tw::gui
