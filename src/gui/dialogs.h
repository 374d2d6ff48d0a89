// The program's dialogs, all asynchronous: each is shown over the main window
// and calls back on the main loop when it is answered, so the stage keeps
// drawing while a dialog is open.
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/layout_settings.h"
#include "app/share_link.h"
#include "app/shell.h"

namespace tw::gui {

/// A question with three buttons; `done` gets "yes", "no" or "cancel"
/// (Escape or closing the dialog counts as "cancel").
void askQuestion(Gtk::Window& parent, const app::Question& question,
                 std::function<void(std::string answer)> done);

/// A message box with a title and one sentence.
void showMessageBox(Gtk::Window& parent, const std::string& title, const std::string& text);

struct FileFilter {
    std::string label;
    std::vector<std::string> extensions;  // matched ignoring ASCII case
};
/// The native dialog for one file to open, or to save under `proposedName`;
/// `done` gets the chosen path as the system gives it, or nothing when cancelled.
void chooseFile(Gtk::Window& parent, bool save, const std::string& proposedName,
                const std::optional<FileFilter>& filter,
                std::function<void(std::optional<std::string> path)> done);

/// The share dialog: the sentence and the address, selectable.
void showShareDialog(Gtk::Window& parent, const std::string& text, const std::string& address);

/// The import dialog; `open` reads the pasted text and says what became of it.
void showImportDialog(Gtk::Window& parent, const std::string& note,
                      std::function<app::ImportOutcome(const std::string& pasted)> open);

/// The cut sheet (or print plate) dialog: size with its presets, gap, kerf
/// (sheets only) and, when `canSelect`, whether only the selection is laid
/// out. `done` gets the answers on "Export…"; nothing happens on Cancel.
void askLayout(Gtk::Window& parent, const app::LayoutSettings& settings, bool canSelect,
               std::function<void(app::LayoutSettings)> done);

/// The about box.
void showAboutBox(Gtk::Window& parent);

}  // namespace tw::gui
