// The manual as a sheet over the stage of the main window: a title, a link
// that moves the manual into its own window, and the page itself. The page is
// made the first time the sheet is shown.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

#include "src/gui/manual.h"

namespace tw::gui {

class ManualSheet : public Gtk::Box {
  public:
    explicit ManualSheet(Manual& manual);

    /// Shows the sheet, making its page the first time; false when the page cannot be made.
    bool open();
    void close();
    /// Keeps the sheet min(420, stage width − 32) px wide.
    void fitStage(int stageWidth);

    /// "open in new window": the manual window opens and the sheet closes.
    std::function<void()> moveToWindow;

  private:
    Manual& manual_;
    Gtk::Box head_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label title_;
    Gtk::Button own_;
    GtkWidget* view_ = nullptr;
};

}  // namespace tw::gui
