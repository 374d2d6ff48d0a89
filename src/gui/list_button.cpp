// The list button's drawing, its menu, its keys and wheel, and its accessible
// object.
#include "src/gui/list_button.h"

#include <gtk/gtk-a11y.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

namespace tw::gui {

namespace {

// Where GTK's list puts its caption: a text cell with 2 px of padding around
// it, and a 16 px arrow after it.
constexpr int kCellPad = 2;
constexpr int kArrow = 16;

// Read as a combo box whose one child is the menu of items, so that a tool
// finds the items under the list as it did under GTK's, whether or not the
// menu was ever opened.
struct ListAccessible {
    GtkButtonAccessible parent;
};
struct ListAccessibleClass {
    GtkButtonAccessibleClass parent;
};

G_DEFINE_TYPE(ListAccessible, list_accessible, GTK_TYPE_BUTTON_ACCESSIBLE)

ListButton* ownerOf(AtkObject* object) {
    GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    return w ? dynamic_cast<ListButton*>(Glib::wrap(w)) : nullptr;
}

void list_accessible_init(ListAccessible*) {}

void list_accessible_class_init(ListAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = [](AtkObject* object, gpointer data) {
        ATK_OBJECT_CLASS(list_accessible_parent_class)->initialize(object, data);
        atk_object_set_role(object, ATK_ROLE_COMBO_BOX);
    };
    atk->get_n_children = [](AtkObject* object) -> gint { return ownerOf(object) ? 1 : 0; };
    atk->ref_child = [](AtkObject* object, gint i) -> AtkObject* {
        ListButton* owner = ownerOf(object);
        if (!owner || i != 0) return nullptr;
        AtkObject* menu = gtk_widget_get_accessible(GTK_WIDGET(owner->menu().gobj()));
        atk_object_set_parent(menu, object);
        return ATK_OBJECT(g_object_ref(menu));
    };
}

void listClassInit(void* klass, void*) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), list_accessible_get_type());
}

std::string fontOf(const Gtk::Widget& w) {
    return const_cast<Gtk::Widget&>(w).get_pango_context()->get_font_description().to_string();
}

}  // namespace

ListButton::ListButton(std::vector<Item> items, std::function<void(const std::string&)> choose)
    : Glib::ObjectBase("twListButton"),
      Glib::ExtraClassInit(listClassInit),
      Named<Gtk::Button>(),
      items_(std::move(items)),
      choose_(std::move(choose)) {
    get_style_context()->add_class("combo");
    // The wheel over a list steps through its items, as over GTK's.
    add_events(Gdk::SCROLL_MASK);
}

ListButton::~ListButton() = default;

void ListButton::show(const std::string& value) {
    int index = -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].value == value) index = static_cast<int>(i);
    if (index == chosen_) return;
    chosen_ = index;
    if (layout_) layout_->set_text(chosen_ < 0 ? std::string() : items_[chosen_].caption);
    // The width is the widest caption's whichever is shown: only the face changes.
    queue_draw();
}

const std::string& ListButton::shown() const {
    static const std::string none;
    return chosen_ < 0 ? none : items_[chosen_].value;
}

Gtk::Menu& ListButton::menu() {
    if (!menu_) {
        menu_ = std::make_unique<Gtk::Menu>();
        // Captions only: no room kept for check marks.
        menu_->set_reserve_toggle_size(false);
        menu_->get_style_context()->add_class("list-menu");
        for (std::size_t i = 0; i < items_.size(); ++i) {
            auto* item = Gtk::manage(new Gtk::MenuItem(items_[i].caption));
            // Spaced as the button spaces its caption.
            if (Gtk::Widget* text = item->get_child()) {
                text->set_margin_start(kCellPad);
                text->set_margin_end(kCellPad);
                text->set_margin_top(kCellPad);
                text->set_margin_bottom(kCellPad);
            }
            item->signal_activate().connect([this, i] { choose(static_cast<int>(i)); });
            menu_->append(*item);
        }
        menu_->show_all();
        menu_->attach_to_widget(*this);
        // Marked as checked while open, as GTK's list button is.
        menu_->signal_hide().connect([this] { unset_state_flags(Gtk::STATE_FLAG_CHECKED); });
    }
    return *menu_;
}

void ListButton::popup(const GdkEvent* trigger) {
    Gtk::Menu& m = menu();
    // At least as wide as the button; the chosen item over the button, marked.
    m.set_size_request(-1, -1);
    int minimum = 0, natural = 0;
    m.get_preferred_width(minimum, natural);
    m.set_size_request(std::max(get_allocated_width(), natural), -1);
    int dy = 0;
    const std::vector<Gtk::Widget*> children = m.get_children();
    if (chosen_ >= 0 && chosen_ < static_cast<int>(children.size())) {
        for (int i = 0; i < chosen_; ++i) {
            int h = 0, nh = 0;
            children[i]->get_preferred_height(h, nh);
            dy -= h;
        }
        int h = 0, nh = 0;
        children[chosen_]->get_preferred_height(h, nh);
        dy -= h / 2;
        auto style = m.get_style_context();
        dy -= style->get_padding(m.get_state_flags()).get_top() +
              style->get_border(m.get_state_flags()).get_top();
        gtk_menu_shell_select_item(GTK_MENU_SHELL(m.gobj()), children[chosen_]->gobj());
    }
    g_object_set(m.gobj(), "anchor-hints", GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE, "rect-anchor-dy",
                 dy, "menu-type-hint", GDK_WINDOW_TYPE_HINT_COMBO, nullptr);
    set_state_flags(Gtk::STATE_FLAG_CHECKED, false);
    m.popup_at_widget(this, Gdk::GRAVITY_WEST, Gdk::GRAVITY_NORTH_WEST, trigger);
}

void ListButton::choose(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    const std::string value = items_[index].value;
    if (index != chosen_) {
        show(value);
        if (choose_) choose_(value);
    }
}

int ListButton::next(int dir) const {
    const int n = static_cast<int>(items_.size());
    if (chosen_ < 0) return -1;
    const int i = chosen_ + dir;
    return i >= 0 && i < n ? i : -1;
}

void ListButton::on_clicked() {
    Named<Gtk::Button>::on_clicked();
    // Space and Enter (the button's activation) and a tool's click action.
    popup(nullptr);
}

bool ListButton::on_button_press_event(GdkEventButton* event) {
    // Opens as the button goes down, so that a drag to an item and a release choose it.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        if (get_focus_on_click() && !has_focus()) grab_focus();
        popup(reinterpret_cast<const GdkEvent*>(event));
        return true;
    }
    return Named<Gtk::Button>::on_button_press_event(event);
}

bool ListButton::on_key_press_event(GdkEventKey* event) {
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const bool alt = (mods & GDK_MOD1_MASK) != 0;
    const int last = static_cast<int>(items_.size()) - 1;
    int to = -1;
    switch (event->keyval) {
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            if (alt) {
                popup(reinterpret_cast<const GdkEvent*>(event));
                return true;
            }
            to = next(1);
            break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            to = next(-1);
            break;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            to = last >= 0 ? 0 : -1;
            break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            to = last;
            break;
        default:
            return Named<Gtk::Button>::on_key_press_event(event);
    }
    if (mods & ~GDK_SHIFT_MASK) return Named<Gtk::Button>::on_key_press_event(event);
    // The arrows step through the items without opening the menu, as in GTK's list.
    if (to < 0 || to == chosen_)
        error_bell();
    else
        choose(to);
    return true;
}

bool ListButton::on_scroll_event(GdkEventScroll* event) {
    if (event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_DOWN) {
        const int i = next(event->direction == GDK_SCROLL_UP ? -1 : 1);
        if (i >= 0) choose(i);
    }
    // Over a list the wheel is the list's, never the panel's scrolling.
    return true;
}

const Glib::RefPtr<Pango::Layout>& ListButton::layout() const {
    const std::string font = fontOf(*this);
    if (!layout_ || font != font_) {
        auto* self = const_cast<ListButton*>(this);
        layout_ = self->create_pango_layout("");
        font_ = font;
        widest_ = -1;
    }
    if (widest_ < 0) {
        // The list is as wide as its widest caption, whichever is shown.
        widest_ = 0;
        for (const Item& item : items_) {
            layout_->set_text(item.caption);
            Pango::Rectangle ink, logical;
            layout_->get_extents(ink, logical);
            widest_ = std::max(widest_, PANGO_PIXELS_CEIL(logical.get_width()));
            lineHeight_ = std::max(lineHeight_, PANGO_PIXELS_CEIL(logical.get_height()));
        }
        if (items_.empty()) {
            Pango::Rectangle ink, logical;
            layout_->get_extents(ink, logical);
            lineHeight_ = PANGO_PIXELS_CEIL(logical.get_height());
        }
        layout_->set_text(chosen_ < 0 ? std::string() : items_[chosen_].caption);
    }
    return layout_;
}

std::pair<int, int> ListButton::textSize() const {
    layout();
    return {widest_, lineHeight_};
}

int ListButton::least(const char* property) const {
    GValue v = G_VALUE_INIT;
    gtk_style_context_get_property(get_style_context()->gobj(), property,
                                   static_cast<GtkStateFlags>(get_state_flags()), &v);
    const int px = G_VALUE_HOLDS_INT(&v) ? g_value_get_int(&v) : 0;
    g_value_unset(&v);
    return px;
}

void ListButton::get_preferred_width_vfunc(int& minimum, int& natural) const {
    Named<Gtk::Button>::get_preferred_width_vfunc(minimum, natural);
    const int content = textSize().first + 2 * kCellPad + kArrow;
    const int grow = std::max(0, content - least("min-width"));
    minimum += grow;
    natural += grow;
}

void ListButton::get_preferred_height_vfunc(int& minimum, int& natural) const {
    Named<Gtk::Button>::get_preferred_height_vfunc(minimum, natural);
    const int content = std::max(textSize().second + 2 * kCellPad, kArrow);
    const int grow = std::max(0, content - least("min-height"));
    minimum += grow;
    natural += grow;
}

void ListButton::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    get_preferred_height_vfunc(minimum, natural);
}

void ListButton::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

bool ListButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    Named<Gtk::Button>::on_draw(cr);
    auto style = get_style_context();
    const Gtk::StateFlags state = get_state_flags();
    const Gtk::Border pad = style->get_padding(state), border = style->get_border(state);
    const int left = pad.get_left() + border.get_left(), top = pad.get_top() + border.get_top();
    const int width = get_allocated_width() - left - pad.get_right() - border.get_right();
    const int height = get_allocated_height() - top - pad.get_bottom() - border.get_bottom();
    // The caption and arrow inside a disabled list are disabled themselves,
    // their opacity falling on top of the button's.
    double opacity = 1;
    if (state & Gtk::STATE_FLAG_INSENSITIVE) {
        GValue v = G_VALUE_INIT;
        gtk_style_context_get_property(style->gobj(), "opacity", static_cast<GtkStateFlags>(state),
                                       &v);
        opacity = g_value_get_double(&v);
        g_value_unset(&v);
    }
    if (opacity < 1) cr->push_group();
    const auto& text = layout();
    Pango::Rectangle ink, logical;
    text->get_pixel_extents(ink, logical);
    const double y = std::floor(top + 0.5 * (height - logical.get_height()) - logical.get_y());
    cr->save();
    cr->rectangle(left, top, std::max(0, width - kArrow), height);
    cr->clip();
    style->render_layout(cr, left + kCellPad - logical.get_x(), y, text);
    cr->restore();
    // The theme's own down arrow, in the caption's colour.
    const int scale = get_scale_factor();
    Gtk::IconInfo info = Gtk::IconTheme::get_default()->lookup_icon(
        "pan-down-symbolic", kArrow, scale, Gtk::ICON_LOOKUP_USE_BUILTIN);
    if (info) {
        bool symbolic = false;
        if (Glib::RefPtr<Gdk::Pixbuf> pixbuf = info.load_symbolic(style, symbolic)) {
            cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(
                pixbuf->gobj(), scale, get_window() ? get_window()->gobj() : nullptr);
            gtk_render_icon_surface(style->gobj(), cr->cobj(), surface, left + width - kArrow,
                                    top + std::floor(0.5 * (height - kArrow)));
            cairo_surface_destroy(surface);
        }
    }
    if (opacity < 1) {
        cr->pop_group_to_source();
        cr->paint_with_alpha(opacity);
    }
    return true;
}

void ListButton::on_style_updated() {
    Named<Gtk::Button>::on_style_updated();
    // Another font measures the captions anew; a change of state keeps them.
    if (layout_ && fontOf(*this) != font_) queue_resize();
}

}  // namespace tw::gui
