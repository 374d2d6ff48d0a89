// The action behind every menu id, and exports from the running design.
#include <array>
#include <utility>

#include "app/menu.h"
#include "app/share_code.h"
#include "app/share_link.h"
#include "model/json_text.h"
#include "output/gather.h"

namespace tw::app {

// True means that the export was built and handed to the shell, not that a file was written. When
// building fails, the shell is never called.
bool exportFile(const Controller& c, Shell& shell, std::string_view format, bool selected) {
    const output::Scene scene{c.document(), c.geo(), c.kin(), c.thetas()};
    auto result = output::buildExport(scene, std::string(format),
                                      selected ? output::Scope::Selected : output::Scope::All);
    if (!result) return false;
    // The user interface neither waits for nor reports the outcome: the shell
    // tells the user about a failed write itself.
    shell.saveExport(encodeExportName(result->name), std::move(result->data), [](ShellResult) {});
    return true;
}

MenuActions::MenuActions(Controller& controller, DocumentFiles& files, Shell& shell,
                         MenuWindow& window, Log log, KeyValueStore* store)
    : controller_(controller),
      files_(files),
      shell_(shell),
      window_(window),
      log_(std::move(log)),
      store_(store) {}

// Called after each handled action, and cheap to call again because an unchanged state sends
// nothing. The first call always sends, as lastState_ starts empty.
void MenuActions::sendState() {
    model::JsonIn state = toJson(menuStateOf(controller_, window_.infoShown()));
    // The text is made before the record is moved into the call below; afterwards the record could
    // no longer be compared.
    std::string text = model::writeJson(state, model::JsonLayout::Compact);
    if (text == lastState_) return;
    // The state is remembered before the shell answers and the answer is ignored, so a failed call
    // is not repeated until something in the state changes.
    lastState_ = std::move(text);
    shell_.call(cmd::kMenuState, {{"state", std::move(state)}}, [](ShellResult) {});
}

bool MenuActions::run(std::string_view id) {
    Controller& c = controller_;
    using Flag = bool model::Settings::*;
    // Pointers to members let one toggle serve all eight settings; a new check setting needs a row
    // here, one in the menu table and its key in the menu state.
    static constexpr std::array<std::pair<std::string_view, Flag>, 8> kFlags = {{
        {"set_grid", &model::Settings::grid},
        {"set_guides", &model::Settings::guides},
        {"set_labels", &model::Settings::labels},
        {"set_centerMarks", &model::Settings::centerMarks},
        {"set_curveTypes", &model::Settings::curveTypes},
        {"set_bezierNodes", &model::Settings::bezierNodes},
        {"set_lineOfAction", &model::Settings::lineOfAction},
        {"set_lostMotion", &model::Settings::lostMotion},
    }};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kZooms = {{
        {"zoom_all", "all"},
        {"zoom_selection", "selection"},
        {"zoom_connection", "connection"},
        {"zoom_100", "100%"},
    }};
    // The table gives only the format. Whether the whole design or the selection is exported is
    // read from the id's ending, so a new id for the selection must end in "_selected".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kExports = {{
        {"export_svg_all", "svg"},
        {"export_svg_selected", "svg"},
        {"export_dxf_all", "dxf"},
        {"export_dxf_selected", "dxf"},
        {"export_stl_selected", "stl"},
        {"export_obj_selected", "obj"},
        {"export_3mf_selected", "3mf"},
        {"export_step_selected", "step"},
    }};

    struct LayoutItem {
        std::string_view id, format;
        bool plate;
    };
    static constexpr std::array<LayoutItem, 5> kLayouts = {{
        {"export_sheet_svg", "svg", false},
        {"export_sheet_dxf", "dxf", false},
        {"export_plate_stl", "stl", true},
        {"export_plate_obj", "obj", true},
        {"export_plate_3mf", "3mf", true},
    }};

    // The chain of named ids starts from success, and its last branch turns this to false until
    // one of the tables matches.
    bool done = true;
    if (id == "new" || id == "close") {
        files_.newDocument();
    } else if (id == "open") {
        files_.open();
    } else if (id == "save") {
        files_.save();
    } else if (id == "save_as") {
        files_.saveAs();
    } else if (id == "import_link") {
        window_.showImportDialog(std::string(kImportNote));
    } else if (id == "share_link") {
        // The callback holds `this`, so this object must still exist whenever the share text
        // arrives.
        copyShareLink(c, shell_, [this](std::string text, std::string address) {
            window_.showShareDialog(std::move(text), std::move(address));
        });
    } else if (id == "undo" || id == "redo") {
        const bool redo = id == "redo";
        // A focused text field gets the first chance; the design's own history moves only when the
        // field declines, so one keystroke does not undo in both.
        if (!window_.fieldUndo(redo)) redo ? c.redo() : c.undo();
    } else if (id == "view_2d" || id == "view_3d") {
        c.setViewMode(id == "view_3d" ? "3d" : "2d");
    } else if (id == "info") {
        window_.toggleInfo();
    } else if (id == "help") {
        window_.toggleHelp();
    } else if (id == "website") {
        shell_.call(cmd::kOpenUrl, {{"url", std::string(kSharePage)}}, [](ShellResult) {});
    } else if (id == "quit") {
        window_.requestClose();
    } else if (id == "about") {
        window_.showAbout();
    } else if (id.starts_with("theme_")) {
        // Six is the length of "theme_", so "theme_dark" looks up "dark". An unknown word ends as
        // an id without an action and leaves the settings alone.
        if (const auto theme = model::fromWord<model::Theme>(id.substr(6))) {
            c.editSettings("theme", [theme](model::Settings& s) { s.theme = *theme; });
        } else {
            done = false;
        }
    } else if (id.starts_with("units_")) {
        if (const auto units = model::fromWord<model::UnitSystem>(id.substr(6))) {
            c.editSettings("unitSystem", [units](model::Settings& s) { s.unitSystem = *units; });
        } else {
            done = false;
        }
    } else {
        done = false;
        for (const auto& flag : kFlags)
            if (id == flag.first) {
                const Flag member = flag.second;
                // Dropping the four characters of "set_" gives the settings key, "set_grid"
                // becoming "grid". The new value is the opposite of the one in the document,
                // whatever check mark the native menu shows.
                const std::string key(id.substr(4));
                c.editSettings(key, [member](model::Settings& s) { s.*member = !(s.*member); });
                done = true;
            }
        for (const auto& [zoomId, mode] : kZooms)
            if (id == zoomId) {
                window_.zoom(mode);
                done = true;
            }
        for (const auto& [exportId, format] : kExports)
            if (id == exportId) {
                // An export with nothing to write is logged but still counts as handled, so run
                // returns true and does not add the line about an unknown id.
                if (!exportFile(c, shell_, format, exportId.ends_with("_selected")))
                    if (log_) log_("export: nothing to export");
                done = true;
            }
        for (const LayoutItem& item : kLayouts)
            if (id == item.id) {
                askLayout(item.format, item.plate);
                done = true;
            }
    }
    if (!done) {
        if (log_) log_("menu: nothing for " + std::string(id));
        return false;
    }
    // Comes after the action so that the record shows its effect, such as a new undo step or a
    // flipped setting.
    sendState();
    return true;
}

void MenuActions::askLayout(std::string_view format, bool plate) {
    const model::Document& doc = controller_.document();
    const bool canSelect = doc.selectedId.has_value() && doc.objects.count(*doc.selectedId) > 0;
    LayoutSettings settings = readLayoutSettings(store_, plate);
    // A remembered choice of "selection only" cannot stand when nothing is selected, so the dialog
    // opens on the whole design instead.
    if (!canSelect) settings.selectedOnly = false;
    // The format is captured as a view, which works because askLayout is given views of literals
    // from a static table; a view of a temporary string would dangle once the dialog answers
    // later. The captured `this` must also outlive the dialog.
    window_.askLayout(settings, canSelect, [this, format](LayoutSettings chosen) {
        // The answers are stored before the export is tried, so they are kept even when it fails
        // and the user has to start again.
        writeLayoutSettings(store_, chosen);
        if (auto why = exportLayout(controller_, shell_, format, chosen))
            window_.showMessage("Export", std::move(*why));
    });
}

}  // namespace tw::app
