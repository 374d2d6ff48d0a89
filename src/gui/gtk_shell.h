// The native shell: the commands and events of the shell protocol on GTK.
// Dialogs are native and asynchronous, so the frame loop never stops for one;
// a command's reply arrives on the main loop once the user has answered. Files
// are written only to paths the shell itself handed out, always through a
// temporary file and a rename.
#pragma once

#include <giomm/simpleaction.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell.h"

namespace tw::gui {

class GtkShell final : public app::Shell {
  public:
    static constexpr unsigned kWatchdogMs = 4000;

    GtkShell(Gtk::Application& application, Gtk::Window& window);
    ~GtkShell() override;

    /// Where events go; set before the user interface starts.
    void setEvents(app::ShellEvents* events) { events_ = events; }
    /// `open_help_window`: opens or raises the manual window; the error's text when it cannot.
    std::function<std::optional<std::string>()> openHelpWindow;
    /// Runs when `quit_now` ends the program, before the main loop stops.
    std::function<void()> beforeQuit;

    void call(std::string_view command, model::JsonIn args, app::ShellReply reply) override;
    void saveExport(std::string xName, std::string bytes, app::ShellReply reply) override;

    /// Builds the menu bar from the menu table and sets it as the application's menu.
    void buildMenu();
    /// Shows the window after a while when the user interface never says it is ready.
    void startWatchdog();
    /// A document path from the command line, a second launch or a drop.
    void offerPath(const std::string& path);
    /// The first suitable document among command-line arguments (already absolute).
    void offerArguments(const std::vector<std::string>& paths);
    /// The window's close button, the window manager's close, or Quit.
    void closeRequest();
    /// A second launch: brings the window to the front once the user interface shows it.
    void raise();
    bool ready() const { return ready_; }

  private:
    void send(std::function<void(app::ShellEvents&)> event);
    void openPath(const std::string& path);
    void ask(const model::JsonIn& args, app::ShellReply reply);
    void openDocument(app::ShellReply reply);
    void saveDocument(const model::JsonIn& args, app::ShellReply reply);
    void saveDocumentAs(const model::JsonIn& args, app::ShellReply reply);
    void finishSaveAs(std::string path, std::string text, app::ShellReply reply);
    void sessionLoad(app::ShellReply reply);
    void applyMenuState(const model::JsonIn& state, app::ShellReply reply);
    void menuActivated(const std::string& id);
    void frontendReady();
    void showWindow();
    void quitNow();
    void tellFailure(const std::string& title, const std::string& why);
    void handOut(const std::string& path);

    Gtk::Application& app_;
    Gtk::Window& window_;
    app::ShellEvents* events_ = nullptr;

    std::atomic<bool> ready_{false};
    std::atomic<bool> quitting_{false};
    std::mutex pendingMutex_;
    std::vector<std::string> pending_;
    sigc::connection watchdog_;

    // The menu store.
    std::mutex menuMutex_;
    std::map<std::string, Glib::RefPtr<Gio::SimpleAction>> actions_;
    std::set<std::string> checkIds_;
    std::optional<model::JsonIn> lastMenuState_;

    // Paths the user chose or the program was given: the only ones written in place.
    std::set<std::string> handedOut_;
};

}  // namespace tw::gui
