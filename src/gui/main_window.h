// The main window: it owns the controller of the running design and hosts the
// stage (the drawing surface and the bar with the heads-up line and the zoom
// readout). It is the controller's window; the stage view is its 2D view.
#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/controller.h"
#include "app/document_files.h"
#include "app/store.h"
#include "src/gui/gtk_clock.h"
#include "src/gui/manual.h"
#include "src/gui/manual_sheet.h"
#include "src/gui/panel.h"
#include "src/gui/solid_area.h"
#include "src/gui/stage_area.h"
#include "src/gui/stage_view.h"

namespace tw::gui {

class MainWindow : public Gtk::ApplicationWindow, public app::AppWindow {
  public:
    /// Created hidden; the shell shows it once the user interface is ready.
    MainWindow();
    ~MainWindow() override;

    app::Controller& controller() { return *controller_; }
    app::Clock& clock() { return clock_; }
    StageView& stageView() { return view_; }
    StageArea& stage() { return stage_; }
    SolidArea& solidArea() { return solid_; }
    PropertiesPanel& panel() { return *panel_; }
    /// The user's store; none when there is no configuration folder.
    app::KeyValueStore* store() { return store_ ? &*store_ : nullptr; }
    /// The stage's zoom modes: "all", "selection", "connection", "100%".
    void zoomTo(const std::string& mode);
    /// The manual, in its own window or in the sheet over the stage.
    Manual& manual() { return *manual_; }
    /// The close button and the window manager's close go here; the window stays.
    std::function<void()> closeRequested;

    // What the controller asks of its window.
    void setViewFlags(const model::ViewFlags& flags) override;
    void setManualTheme(std::string_view theme) override;
    void showViewMode(bool threeD, bool available) override;
    void setStopped(bool stopped) override;
    void setHud(const mechanics::HudLines& hud) override;
    void reveal() override {}
    void showMessage(std::string_view title, std::string_view text) override;

  protected:
    bool on_delete_event(GdkEventAny* event) override;
    void on_hide() override;
    bool on_key_press_event(GdkEventKey* event) override;

  private:
    Gtk::Box root_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Overlay stageOverlay_;
    std::unique_ptr<PropertiesPanel> panel_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label hud_;
    Gtk::Label readout_;
    StageArea stage_;
    GtkClock clock_;
    std::optional<app::KeyValueStore> store_;
    StageView view_{stage_};
    SolidArea solid_;
    // Shown in 3D mode when the machine cannot draw the solids, on the stage's
    // colour with the stage's ink, as the 3D view would be.
    Gtk::Box notice_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box noticeText_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label noticeHead_, noticeBody_;
    views::Theme stageTheme_ = views::Theme::Blueprint;
    guint noticeTick_ = 0;
    void showNoticeTheme();
    /// Asks the surface that shows (the 2D stage, the 3D view or the notice) for frames.
    void wakeShown();
    std::unique_ptr<app::Controller> controller_;
    // Messages asked for before the window was on the screen.
    std::vector<std::pair<std::string, std::string>> waitingMessages_;
    sigc::connection mapWait_;
    std::unique_ptr<Manual> manual_;
    std::unique_ptr<ManualSheet> sheet_;
    sigc::connection manualRoom_;
};

}  // namespace tw::gui
