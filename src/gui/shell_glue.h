// The user interface's side of the shell protocol: the file actions, the
// menu's action table, the debounced title and session saves, and the start-up
// order (session restore, then menu state, title and "ready"). It receives the
// shell's events and does what the window alone can do for the menu.
#pragma once

#include <memory>
#include <string>

#include "app/controller.h"
#include "app/document_files.h"
#include "app/menu.h"
#include "app/shell.h"
#include "src/gui/gtk_shell.h"

namespace tw::gui {

class MainWindow;

class ShellGlue final : public app::ShellEvents, public app::MenuWindow {
  public:
    static constexpr double kTitleMs = 250;
    static constexpr double kSessionMs = 1000;

    ShellGlue(MainWindow& window, GtkShell& shell);
    ~ShellGlue() override;

    /// Starts the controller: the session restore, then the ready handshake.
    void start();

    // Events from the shell.
    void openFile(app::DocumentRecord record) override;
    void closeRequested() override;
    void menu(std::string id) override;

    // What the menu's actions ask of the window.
    bool fieldUndo(bool redo) override;
    void zoom(std::string_view mode) override;
    bool infoShown() const override;
    void toggleInfo() override;
    void toggleHelp() override;
    void showAbout() override;
    void showShareDialog(std::string text, std::string address) override;
    void showImportDialog(std::string note) override;
    void askLayout(app::LayoutSettings settings, bool canSelect,
                   std::function<void(app::LayoutSettings)> done) override;
    void showMessage(std::string title, std::string text) override;
    void requestClose() override;

  private:
    void changed();
    void log(const std::string& line) const;

    MainWindow& window_;
    app::Controller& controller_;
    GtkShell& shell_;
    app::DocumentFiles files_;
    app::MenuActions actions_;
    app::TimerId titleTimer_ = 0;
    app::TimerId sessionTimer_ = 0;
};

}  // namespace tw::gui
