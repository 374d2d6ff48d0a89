// The steppers drawn as the theme's two joined buttons, and their accessible
// objects: the pair a panel, each stepper in it a push button.
#include "src/gui/stepper.h"

#include <gdkmm/cursor.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <gtkmm/tooltip.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "views/field.h"
#include "views/panel_texts.h"

// ---------------------------------------------------------------------------
// Accessible objects, GObject types of their own as ATK asks: the pair's, a
// widget's with two children; each button's, with its click action and its
// place on the screen.

extern "C" {
struct TwStepAccessible {
    AtkObject parent;
    AtkObject* pair;  // not held: the pair's accessible object holds this one
    int dir;
};
struct TwStepAccessibleClass {
    AtkObjectClass parent_class;
};
struct TwStepsAccessible {
    GtkWidgetAccessible parent;
    AtkObject* steps[2];
};
struct TwStepsAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};
}

namespace {

void stepActionInit(AtkActionIface* iface);
void stepComponentInit(AtkComponentIface* iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TwStepAccessible, tw_step_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, stepActionInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, stepComponentInit))
G_DEFINE_TYPE(TwStepsAccessible, tw_steps_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

namespace {

TwStepAccessible* asStep(void* p) {
    return G_TYPE_CHECK_INSTANCE_CAST(p, tw_step_accessible_get_type(), TwStepAccessible);
}

TwStepsAccessible* asSteps(void* p) {
    return G_TYPE_CHECK_INSTANCE_CAST(p, tw_steps_accessible_get_type(), TwStepsAccessible);
}

tw::gui::Steppers* stepsOf(AtkObject* pairAccessible) {
    if (!pairAccessible) return nullptr;
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(pairAccessible));
    return w ? dynamic_cast<tw::gui::Steppers*>(Glib::wrap(w)) : nullptr;
}

gint stepActionCount(AtkAction*) {
    return 1;
}

gboolean stepDoAction(AtkAction* action, gint i) {
    TwStepAccessible* s = asStep(action);
    tw::gui::Steppers* steps = stepsOf(s->pair);
    if (i != 0 || !steps || !steps->is_sensitive() || !steps->get_mapped()) return FALSE;
    steps->step(s->dir);
    return TRUE;
}

const gchar* stepActionName(AtkAction*, gint i) {
    return i == 0 ? "click" : nullptr;
}

void stepActionInit(AtkActionIface* iface) {
    iface->get_n_actions = stepActionCount;
    iface->do_action = stepDoAction;
    iface->get_name = stepActionName;
}

void stepExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                 AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    TwStepAccessible* s = asStep(component);
    tw::gui::Steppers* steps = stepsOf(s->pair);
    if (!steps || !ATK_IS_COMPONENT(s->pair)) return;
    gint px = 0, py = 0, pw = 0, ph = 0;
    atk_component_get_extents(ATK_COMPONENT(s->pair), &px, &py, &pw, &ph, coords);
    const Gdk::Rectangle r = steps->button(s->dir > 0 ? 1 : 0);
    *x = px + r.get_x();
    *y = py + r.get_y();
    *width = r.get_width();
    *height = r.get_height();
}

void stepComponentInit(AtkComponentIface* iface) {
    iface->get_extents = stepExtents;
}

gint stepIndex(AtkObject* o) {
    return asStep(o)->dir > 0 ? 1 : 0;
}

AtkObject* stepParent(AtkObject* o) {
    return asStep(o)->pair;
}

AtkStateSet* stepStates(AtkObject* o) {
    AtkStateSet* set = ATK_OBJECT_CLASS(tw_step_accessible_parent_class)->ref_state_set(o);
    tw::gui::Steppers* steps = stepsOf(asStep(o)->pair);
    if (!steps) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    if (steps->is_visible()) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (steps->get_mapped()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (steps->is_sensitive()) {
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
    }
    return set;
}

gint stepsChildCount(AtkObject*) {
    return 2;
}

AtkObject* stepsChild(AtkObject* o, gint i) {
    if (i < 0 || i > 1) return nullptr;
    TwStepsAccessible* p = asSteps(o);
    if (!p->steps[i]) {
        TwStepAccessible* s = asStep(g_object_new(tw_step_accessible_get_type(), nullptr));
        s->pair = o;
        s->dir = i == 0 ? -1 : 1;
        AtkObject* a = ATK_OBJECT(s);
        // Its parent is told by `stepParent`: set here, ATK would hold the
        // pair's object from the button's, which the pair's holds.
        atk_object_set_role(a, ATK_ROLE_PUSH_BUTTON);
        if (tw::gui::Steppers* steps = stepsOf(o)) {
            const std::string name = steps->fieldName() + (i == 0 ? " down" : " up");
            atk_object_set_name(a, name.c_str());
            atk_object_set_description(a, std::string(tw::views::texts::kStepperTip).c_str());
        }
        p->steps[i] = a;
    }
    return ATK_OBJECT(g_object_ref(p->steps[i]));
}

void stepsInitialize(AtkObject* o, gpointer widget) {
    ATK_OBJECT_CLASS(tw_steps_accessible_parent_class)->initialize(o, widget);
    atk_object_set_role(o, ATK_ROLE_PANEL);
}

void stepsFinalize(GObject* object) {
    TwStepsAccessible* p = asSteps(object);
    for (AtkObject*& s : p->steps)
        if (s) {
            asStep(s)->pair = nullptr;
            g_object_unref(s);
            s = nullptr;
        }
    G_OBJECT_CLASS(tw_steps_accessible_parent_class)->finalize(object);
}

}  // namespace

static void tw_step_accessible_init(TwStepAccessible* self) {
    self->pair = nullptr;
    self->dir = 1;
}

static void tw_step_accessible_class_init(TwStepAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->get_index_in_parent = stepIndex;
    ATK_OBJECT_CLASS(klass)->get_parent = stepParent;
    ATK_OBJECT_CLASS(klass)->ref_state_set = stepStates;
}

static void tw_steps_accessible_init(TwStepsAccessible* self) {
    self->steps[0] = self->steps[1] = nullptr;
}

static void tw_steps_accessible_class_init(TwStepsAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = stepsInitialize;
    atk->get_n_children = stepsChildCount;
    atk->ref_child = stepsChild;
    G_OBJECT_CLASS(klass)->finalize = stepsFinalize;
}

namespace tw::gui {

namespace {

constexpr int kGlyph = 7;  // px, the size of the glyphs of the 12 px text

void stepsClassInit(void* klass, void*) {
    // Measured, styled and drawn by the rules of the theme's buttons.
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "button");
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), tw_steps_accessible_get_type());
}

const char* classOf(int which) {
    return which == 0 ? "down" : "up";
}

void glyph(cairo_t* c, const Gdk::Rectangle& r, int which, const GdkRGBA& ink) {
    const double cx = r.get_x() + std::floor(r.get_width() / 2.0);
    const double cy = r.get_y() + std::floor(r.get_height() / 2.0);
    const double half = kGlyph / 2.0;
    cairo_set_source_rgba(c, ink.red, ink.green, ink.blue, ink.alpha);
    cairo_set_line_width(c, 1);
    cairo_move_to(c, cx - half, cy + 0.5);
    cairo_line_to(c, cx + half, cy + 0.5);
    if (which == 1) {
        cairo_move_to(c, cx + 0.5, cy - half + 0.5);
        cairo_line_to(c, cx + 0.5, cy + half + 0.5);
    }
    cairo_stroke(c);
}

}  // namespace

Steppers::Steppers(views::FieldLogic& logic, std::string name, std::function<void()> changed)
    : Glib::ObjectBase("twSteppers"),
      Glib::ExtraClassInit(stepsClassInit),
      InputWidget(static_cast<GdkEventMask>(GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                            GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                            GDK_LEAVE_NOTIFY_MASK)),
      logic_(logic),
      name_(std::move(name)),
      changed_(std::move(changed)) {
    set_can_focus(false);
    get_style_context()->add_class("stepper");
    // The tip belongs to the button under the pointer, and is placed by it.
    set_has_tooltip(true);
    signal_query_tooltip().connect(
        [this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tip) {
            const int which = keyboard ? 0 : at(x, y);
            if (which < 0) return false;
            tip->set_text(std::string(views::texts::kStepperTip));
            tip->set_tip_area(button(which));
            return true;
        });
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        if (pressed_ >= 0) endPress();
        return false;
    });
    signal_state_flags_changed().connect([this](Gtk::StateFlags) {
        if (!is_sensitive()) {
            if (pressed_ >= 0) endPress();
            setHover(-1);
        }
    });
}

Steppers::~Steppers() = default;

void Steppers::step(int dir) {
    logic_.stepBy(dir < 0 ? -1 : 1, false);
    changed_();
}

const Steppers::Measure& Steppers::measure() const {
    if (!measured_) {
        // As a button without a child measures: its least content size in its
        // padding, border and margin, and room for the glyph. The "–" button
        // has no right border: the "+" button's left one stands between them.
        GtkStyleContext* style = gtk_widget_get_style_context(const_cast<GtkWidget*>(gobj()));
        GtkBorder border{};
        gtk_style_context_get_border(style, gtk_style_context_get_state(style), &border);
        const GtkBorder a = around();
        const int width = std::max(least("min-width") + a.left + a.right, kGlyph + 12);
        measure_.up = width;
        measure_.down = std::max(width - border.right, kGlyph + 12);
        measure_.height = least("min-height") + a.top + a.bottom;
        measured_ = true;
    }
    return measure_;
}

Gdk::Rectangle Steppers::button(int which) const {
    const int down = measure().down;
    const int h = get_allocated_height();
    if (which == 0) return Gdk::Rectangle(0, 0, down, h);
    return Gdk::Rectangle(down, 0, std::max(get_allocated_width() - down, 0), h);
}

int Steppers::fixedWidth() const {
    return measure().down + measure().up;
}

int Steppers::fixedHeight() const {
    return measure().height;
}

void Steppers::on_style_updated() {
    Gtk::Widget::on_style_updated();
    measured_ = false;
}

void Steppers::on_unmap() {
    if (pressed_ >= 0) endPress();
    hover_ = -1;
    InputWidget::on_unmap();
}

bool Steppers::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    GtkStyleContext* style = gtk_widget_get_style_context(gobj());
    cairo_t* c = cr->cobj();
    const GtkStateFlags state = gtk_style_context_get_state(style);
    GtkBorder margin{}, border{};
    gtk_style_context_get_margin(style, state, &margin);
    gtk_style_context_get_border(style, state, &border);
    const int width = get_allocated_width(), height = get_allocated_height();
    const double x = margin.left, y = margin.top;
    const double w = width - margin.left - margin.right;
    const double h = height - margin.top - margin.bottom;
    // At rest the two buttons are one box with the "+" button's left border
    // between them; the button under the pointer or held is drawn over it in
    // its own state. This node's own style serves both at rest, so only a
    // hovered button works out a style of its own.
    const Gdk::Rectangle down = button(0), up = button(1);
    const int lit = is_sensitive() ? (pressed_ >= 0 ? pressed_ : hover_) : -1;
    // A lit button's rounded corners blend with what lies under the pair, as a
    // button of its own would: the box at rest leaves its place out.
    cairo_save(c);
    if (lit >= 0) {
        const Gdk::Rectangle& rest = lit == 0 ? up : down;
        cairo_rectangle(c, rest.get_x(), 0, rest.get_width(), height);
        cairo_clip(c);
    }
    gtk_render_background(style, c, x, y, w, h);
    gtk_render_frame(style, c, x, y, w, h);
    if (border.left > 0) {
        GdkRGBA* line = nullptr;
        gtk_style_context_get(style, state, "border-left-color", &line, nullptr);
        if (line) {
            gdk_cairo_set_source_rgba(c, line);
            cairo_rectangle(c, up.get_x(), y + border.top, border.left,
                            h - border.top - border.bottom);
            cairo_fill(c);
            gdk_rgba_free(line);
        }
    }
    cairo_restore(c);
    GdkRGBA ink{};
    gtk_style_context_get_color(style, state, &ink);
    for (int which = 0; which < 2; ++which) {
        const Gdk::Rectangle& r = which == 0 ? down : up;
        if (which != lit) {
            glyph(c, r, which, ink);
            continue;
        }
        int flags = state;
        if (hover_ == which) flags |= GTK_STATE_FLAG_PRELIGHT;
        if (pressed_ == which && (hover_ == which || logic_.dragging()))
            flags |= GTK_STATE_FLAG_ACTIVE;
        gtk_style_context_save(style);
        gtk_style_context_add_class(style, classOf(which));
        gtk_style_context_set_state(style, static_cast<GtkStateFlags>(flags));
        gtk_render_background(style, c, r.get_x(), y, r.get_width(), h);
        gtk_render_frame(style, c, r.get_x(), y, r.get_width(), h);
        GdkRGBA litInk{};
        gtk_style_context_get_color(style, static_cast<GtkStateFlags>(flags), &litInk);
        gtk_style_context_restore(style);
        glyph(c, r, which, litInk);
    }
    return true;
}

int Steppers::at(double x, double y) const {
    if (y < 0 || y >= get_allocated_height() || x < 0 || x >= get_allocated_width()) return -1;
    return x < measure().down ? 0 : 1;
}

void Steppers::setHover(int which) {
    if (which == hover_) return;
    hover_ = which;
    queue_draw();
}

bool Steppers::endPress() {
    const bool dragged = logic_.release();
    if (dragged)
        if (auto w = get_toplevel()->get_window()) w->set_cursor();
    pressed_ = -1;
    queue_draw();
    return dragged;
}

bool Steppers::on_button_press_event(GdkEventButton* e) {
    // The further presses of a double click have come as presses of their own.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS || !is_sensitive()) return false;
    pressed_ = at(e->x, e->y);
    if (pressed_ < 0) return false;
    logic_.press(e->x_root, e->y_root);
    queue_draw();
    return true;
}

bool Steppers::on_motion_notify_event(GdkEventMotion* e) {
    setHover(is_sensitive() ? at(e->x, e->y) : -1);
    if (pressed_ < 0) return false;
    const bool wasDragging = logic_.dragging();
    if (logic_.move(e->x_root, e->y_root, (e->state & GDK_SHIFT_MASK) != 0)) {
        if (!wasDragging) {
            if (auto w = get_toplevel()->get_window())
                w->set_cursor(Gdk::Cursor::create(get_display(), "ew-resize"));
            queue_draw();
        }
        changed_();
    }
    return true;
}

bool Steppers::on_button_release_event(GdkEventButton* e) {
    if (e->button != 1 || pressed_ < 0) return false;
    const int pressed = pressed_;
    const bool dragged = endPress();
    // A press let go over the button it began on is a click, unless it became a drag.
    if (!dragged && at(e->x, e->y) == pressed) {
        logic_.stepBy(pressed == 0 ? -1 : 1, (e->state & GDK_SHIFT_MASK) != 0);
        changed_();
    }
    return true;
}

bool Steppers::on_enter_notify_event(GdkEventCrossing* e) {
    setHover(is_sensitive() ? at(e->x, e->y) : -1);
    return false;
}

bool Steppers::on_leave_notify_event(GdkEventCrossing* e) {
    // A leave into a window inside ours is not leaving.
    if (e->detail != GDK_NOTIFY_INFERIOR) setHover(-1);
    return false;
}

}  // namespace tw::gui
