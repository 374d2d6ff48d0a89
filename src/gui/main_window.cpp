// The main window: title from the document's name and edited state, the stage
// with its zoom readout below.
#include "src/gui/main_window.h"

#include <fmt/format.h>

#include "app/document_files.h"

namespace tw::gui {

MainWindow::MainWindow(const std::string& path) {
    set_default_size(1280, 820);
    set_size_request(800, 600);
    name_ = path.empty() ? std::string() : std::string(app::lastPathComponent(path));
    updateTitle();

    readout_.set_xalign(1.0);
    readout_.set_margin_start(8);
    readout_.set_margin_end(8);
    readout_.set_margin_top(3);
    readout_.set_margin_bottom(3);
    bar_.pack_end(readout_, Gtk::PACK_SHRINK);
    column_.pack_start(stage_, Gtk::PACK_EXPAND_WIDGET);
    column_.pack_start(bar_, Gtk::PACK_SHRINK);
    add(column_);

    stage_.frame().onView = [this](const views::WorldRect&, double s) {
        readout_.set_text("SCALE " + views::zoomReadout(s) + "%");
    };
    show_all_children();
}

void MainWindow::updateTitle() {
    if (name_.empty()) {
        set_title("Toothwright");
        return;
    }
    set_title(fmt::format("{}{} - Toothwright", name_, edited_ ? "*" : ""));
}

}  // namespace tw::gui
