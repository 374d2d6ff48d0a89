// The user interface's side of the shell protocol: file and menu actions, titles, start-up.
#include "src/gui/shell_glue.h"

#include <iostream>

#include "app/share_link.h"
#include "src/gui/dialogs.h"
#include "src/gui/main_window.h"
#include "src/gui/widgets.h"

namespace tw::gui {

ShellGlue::ShellGlue(MainWindow& window, GtkShell& shell)
    : window_(window),
      controller_(window.controller()),
      shell_(shell),
      files_(controller_, shell_, [this](std::string line) { log(line); }),
      actions_(
          controller_, files_, shell_, *this, [this](std::string line) { log(line); },
          window.store()) {
    shell_.setEvents(this);
    // The info box is the panel's; the menu's check mark follows it however
    // it was toggled (the menu, the panel's button, the I key).
    window_.panel().infoChanged = [this] {
        if (controller_.started()) actions_.sendState();
    };
    controller_.beforeStart = [this](std::function<void()> done) {
        files_.restoreSession(std::move(done));
    };
    controller_.onChange([this] { changed(); });
    controller_.onViewChange([this] {
        // A view change is no edit, but the session keeps the view.
        window_.clock().cancelTimer(sessionTimer_);
        sessionTimer_ = window_.clock().startTimer(kSessionMs, false, [this] {
            sessionTimer_ = 0;
            files_.saveSession();
        });
    });
}

ShellGlue::~ShellGlue() {
    shell_.setEvents(nullptr);
    window_.clock().cancelTimer(titleTimer_);
    window_.clock().cancelTimer(sessionTimer_);
}

void ShellGlue::log(const std::string& line) const {
    std::cerr << line << '\n';
}

void ShellGlue::start() {
    controller_.whenReady([this] {
        actions_.sendState();
        files_.sendTitle();
        shell_.call(app::cmd::kFrontendReady, model::JsonIn::object(), [](app::ShellResult) {});
    });
    controller_.start();
}

void ShellGlue::changed() {
    if (!controller_.started()) return;
    actions_.sendState();
    app::Clock& clock = window_.clock();
    clock.cancelTimer(titleTimer_);
    titleTimer_ = clock.startTimer(kTitleMs, false, [this] {
        titleTimer_ = 0;
        files_.sendTitle();
    });
    clock.cancelTimer(sessionTimer_);
    sessionTimer_ = clock.startTimer(kSessionMs, false, [this] {
        sessionTimer_ = 0;
        files_.saveSession();
    });
}

void ShellGlue::openFile(app::DocumentRecord record) {
    files_.openFile(std::move(record));
}

void ShellGlue::closeRequested() {
    files_.quit();
}

void ShellGlue::menu(std::string id) {
    actions_.run(id);
}

bool ShellGlue::fieldUndo(bool) {
    // A numeric field's own undo takes back typing it has not committed. Once
    // committed, the change is the document's, and so is its undo: GTK's text
    // fields keep no history of their own to go back through.
    for (Gtk::Widget* w = window_.get_focus(); w; w = w->get_parent())
        if (auto* field = dynamic_cast<NumberField*>(w)) return field->undoTyping();
    return false;
}

void ShellGlue::zoom(std::string_view mode) {
    // The stage tools and the keys zoom the same way.
    window_.zoomTo(std::string(mode));
}

bool ShellGlue::infoShown() const {
    return window_.panel().infoShown();
}

void ShellGlue::toggleInfo() {
    window_.panel().toggleInfo();
}

void ShellGlue::toggleHelp() {
    shell_.call(app::cmd::kOpenHelpWindow, model::JsonIn::object(), [this](app::ShellResult r) {
        if (!r) log("help: " + r.error());
    });
}

void ShellGlue::showAbout() {
    showAboutBox(window_);
}

void ShellGlue::showShareDialog(std::string text, std::string address) {
    gui::showShareDialog(window_, text, address);
}

void ShellGlue::showImportDialog(std::string note) {
    gui::showImportDialog(window_, note, [this](const std::string& pasted) {
        const auto outcome = app::importShareLink(controller_, pasted);
        if (outcome == app::ImportOutcome::Opened) actions_.sendState();
        return outcome;
    });
}

void ShellGlue::askLayout(app::LayoutSettings settings, bool canSelect,
                          std::function<void(app::LayoutSettings)> done) {
    gui::askLayout(window_, settings, canSelect, std::move(done));
}

void ShellGlue::showMessage(std::string title, std::string text) {
    showMessageBox(window_, title, text);
}

void ShellGlue::requestClose() {
    shell_.closeRequest();
}

}  // namespace tw::gui
