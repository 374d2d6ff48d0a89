// The menu bar as one table, the menu state record the user interface sends
// to keep enabled states and check marks true to the program, and the action
// behind every item's id. The shell builds its native menu from the table and
// applies the marks a state gives; nothing here knows about a toolkit.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller.h"
#include "app/document_files.h"
#include "app/layout_settings.h"
#include "app/shell.h"
#include "model/result.h"

namespace tw::app {

enum class MenuKind { Normal, Check, Separator, Predefined };

/// One row of the menu bar. Rows come top to bottom; `menu` names the menu
/// and, after a slash, the submenu the row sits in ("File/Export").
struct MenuRow {
    std::string_view menu;
    MenuKind kind;
    std::string_view id;     // empty for separators
    std::string_view label;  // the toolkit's own wording for predefined items
    std::string_view accel;  // "CmdOrCtrl+Shift+S", or empty
};

/// The whole menu bar, top to bottom.
std::span<const MenuRow> menuTable();
/// The row of an id; none for separators and unknown ids.
const MenuRow* findMenuRow(std::string_view id);

/// The note the import dialog shows when it is opened from the menu.
inline constexpr std::string_view kImportNote =
    "A Toothwright 2 or 3 file goes through File · Open…";
/// The version the about box shows.
inline constexpr std::string_view kVersion = "3.2.1";

/// What the menu shows of the program's state.
struct MenuState {
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;
    std::string viewMode = "2d";
    bool grid = true, guides = true, labels = true, centerMarks = true;
    bool curveTypes = false, bezierNodes = false, lineOfAction = false, lostMotion = true;
    std::string theme = "blueprint";
    std::string unitSystem = "metric";
    bool info = false;
    friend bool operator==(const MenuState&, const MenuState&) = default;
};
model::JsonIn toJson(const MenuState& state);
/// The menu state of the running design; `info` is whether the info box is shown.
MenuState menuStateOf(const Controller& controller, bool info);

/// What applying a menu state does to the items it names; items not named keep theirs.
struct MenuMarks {
    std::vector<std::pair<std::string, bool>> enabled;
    std::vector<std::pair<std::string, bool>> checked;
};
/// The marks of a received menu state record. Unknown keys are ignored; a key
/// of the wrong type makes the whole record unreadable.
Result<MenuMarks> menuMarks(const model::JsonIn& state);

/// What only the window can do for the menu's actions.
class MenuWindow {
  public:
    virtual ~MenuWindow() = default;
    /// Undo (or redo) inside the focused text field; false when no text field has the focus.
    virtual bool fieldUndo(bool redo) = 0;
    /// The zoom modes "all", "selection", "connection" and "100%".
    virtual void zoom(std::string_view mode) = 0;
    virtual bool infoShown() const = 0;
    virtual void toggleInfo() = 0;
    virtual void toggleHelp() = 0;
    virtual void showAbout() = 0;
    /// The share dialog with its sentence and the address.
    virtual void showShareDialog(std::string text, std::string address) = 0;
    /// The import dialog with the caller's note.
    virtual void showImportDialog(std::string note) = 0;
    /// The cut sheet or print plate dialog, filled in with `settings`; the
    /// selection choice is offered only when `canSelect`. `done` gets the
    /// answers, and is never called when the dialog is cancelled.
    virtual void askLayout(LayoutSettings settings, bool canSelect,
                           std::function<void(LayoutSettings)> done) = 0;
    /// A message box with a title and one sentence.
    virtual void showMessage(std::string title, std::string text) = 0;
    /// The quit action, as a close request.
    virtual void requestClose() = 0;
};

/// Builds an export of the running design (format "svg", "dxf", "stl" or
/// "obj"; scope all or the selection) and hands it to `save_export` under its
/// proposed name. False when there is nothing to export.
bool exportFile(const Controller& controller, Shell& shell, std::string_view format, bool selected);

/// The action table behind the menu's ids.
class MenuActions {
  public:
    using Log = std::function<void(std::string)>;
    /// `store` keeps the sheet and plate answers between runs (none: not kept).
    MenuActions(Controller& controller, DocumentFiles& files, Shell& shell, MenuWindow& window,
                Log log = {}, KeyValueStore* store = nullptr);

    /// Carries out the action of `id`, then sends the menu state if it changed;
    /// false (and a log line) when the id has no action.
    bool run(std::string_view id);
    /// Sends the menu state when it differs from the last one sent.
    void sendState();

  private:
    /// The sheet or plate dialog, then the export it asks for.
    void askLayout(std::string_view format, bool plate);

    Controller& controller_;
    DocumentFiles& files_;
    Shell& shell_;
    MenuWindow& window_;
    Log log_;
    KeyValueStore* store_;
    std::optional<std::string> lastState_;
};

}  // namespace tw::app
