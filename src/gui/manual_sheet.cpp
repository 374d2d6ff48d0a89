// The manual sheet of the main window.
#include "src/gui/manual_sheet.h"

#include <gtkmm/cssprovider.h>

#include <algorithm>
#include <iostream>

namespace tw::gui {

namespace {

// Builds the translucent sheet that lies over the stage and puts the manual's page into it on the
// first successful open. The page comes from Manual::newView and stays packed while the sheet is
// hidden, so reopening shows the same widget. The link in the head just calls moveToWindow, which
// the owner sets; the owner also calls fitStage when the stage gets a new size.
constexpr const char* kSheetStyle = R"(
.manual-sheet { background-color: rgba(0, 0, 0, 0.6); border-radius: 10px; color: #f4f4f4; }
.manual-sheet .manual-title { font-weight: bold; font-size: 15px; }
.manual-sheet button.manual-own { color: #f4f4f4; padding: 0 4px; min-height: 0; }
.manual-sheet button.manual-own label { text-decoration: underline; }
)";

}  // namespace

ManualSheet::ManualSheet(Manual& manual) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), manual_(manual) {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kSheetStyle);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    get_style_context()->add_class("manual-sheet");
    set_halign(Gtk::ALIGN_END);
    set_valign(Gtk::ALIGN_FILL);
    set_margin_top(55);
    set_margin_end(16);
    set_margin_bottom(48);
    set_size_request(420, -1);
    // Keeps the window's show_all_children from opening the sheet; for the same reason the head
    // needs its own show_all below.
    set_no_show_all(true);

    title_.set_text("User manual");
    title_.get_style_context()->add_class("manual-title");
    title_.set_xalign(0);
    own_.set_label("open in new window");
    own_.set_relief(Gtk::RELIEF_NONE);
    own_.set_focus_on_click(false);
    own_.get_style_context()->add_class("manual-own");
    own_.signal_clicked().connect([this] {
        if (moveToWindow) moveToWindow();
    });
    head_.set_margin_start(12);
    head_.set_margin_end(8);
    head_.set_margin_top(8);
    head_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    head_.pack_end(own_, Gtk::PACK_SHRINK);
    pack_start(head_, Gtk::PACK_SHRINK);
    head_.show_all();
}

bool ManualSheet::open() {
    if (!view_) {
        std::string error;
        view_ = manual_.newView(true, error);
        // After a failure view_ stays null, so the next open tries again.
        if (!view_) {
            std::cerr << "manual: " << error << "\n";
            return false;
        }
        gtk_widget_set_margin_start(view_, 4);
        gtk_widget_set_margin_end(view_, 4);
        gtk_widget_set_margin_bottom(view_, 8);
        gtk_box_pack_start(GTK_BOX(gobj()), view_, TRUE, TRUE, 0);
        gtk_widget_show(view_);
    }
    show();
    return true;
}

void ManualSheet::close() {
    hide();
}

void ManualSheet::fitStage(int stageWidth) {
    // A stage of 400 px gives 368 and one of 1000 px gives 420; the lower bound keeps the request
    // positive on a tiny stage.
    const int width = std::max(1, std::min(420, stageWidth - 32));
    int w = 0, h = 0;
    get_size_request(w, h);
    // Called during size allocation, where a needless new request would ask for another layout.
    if (w != width) set_size_request(width, -1);
}

}  // namespace tw::gui
