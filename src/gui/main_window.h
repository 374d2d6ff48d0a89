// The main window: the stage (drawing surface and its bar) of one document.
#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "src/gui/stage_area.h"

namespace tw::gui {

class MainWindow : public Gtk::ApplicationWindow {
public:
    /// Opens `path`, or the default document when it is empty or unreadable.
    explicit MainWindow(const std::string& path);

private:
    void updateTitle();

    std::string name_;
    bool edited_ = false;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label readout_;
    StageArea stage_;
};

}  // namespace tw::gui
