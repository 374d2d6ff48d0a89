// The menu table and the menu state record.
#include "app/menu.h"

#include <array>

#include "app/share_code.h"

namespace tw::app {

namespace {

using K = MenuKind;

// The ids here tie the table to MenuActions::run and menuMarks, which spell them out again, so a
// renamed id must change in all places or its item stops acting or loses its marks. The array size
// is written by hand: a row too many fails to compile, but a size left too large pads the end with
// blank rows of kind Normal. Submenu rows name their parent before the slash.
constexpr std::array<MenuRow, 62> kMenu = {{
    {"File", K::Normal, "new", "New", "CmdOrCtrl+N"},
    {"File", K::Normal, "open", "Open…", "CmdOrCtrl+O"},
    {"File", K::Separator, "", "", ""},
    {"File", K::Normal, "close", "Close", "CmdOrCtrl+W"},
    {"File", K::Separator, "", "", ""},
    {"File", K::Normal, "save", "Save", "CmdOrCtrl+S"},
    {"File", K::Normal, "save_as", "Save As…", "CmdOrCtrl+Shift+S"},
    {"File", K::Separator, "", "", ""},
    {"File/Import", K::Normal, "import_link", "Share Link…", ""},
    {"File/Export", K::Normal, "export_svg_all", "SVG – All Gears…", ""},
    {"File/Export", K::Normal, "export_svg_selected", "SVG – Selected…", ""},
    {"File/Export", K::Normal, "export_dxf_all", "DXF – All Gears…", ""},
    {"File/Export", K::Normal, "export_dxf_selected", "DXF – Selected…", ""},
    {"File/Export", K::Normal, "export_stl_selected", "STL – Selected…", ""},
    {"File/Export", K::Normal, "export_obj_selected", "OBJ – Selected…", ""},
    {"File/Export", K::Normal, "export_3mf_selected", "3MF – Selected…", ""},
    {"File/Export", K::Normal, "export_step_selected", "STEP – Selected…", ""},
    {"File/Export", K::Normal, "export_sheet_svg", "Cut Sheet – SVG…", ""},
    {"File/Export", K::Normal, "export_sheet_dxf", "Cut Sheet – DXF…", ""},
    {"File/Export", K::Normal, "export_plate_stl", "Print Plate – STL…", ""},
    {"File/Export", K::Normal, "export_plate_obj", "Print Plate – OBJ…", ""},
    {"File/Export", K::Normal, "export_plate_3mf", "Print Plate – 3MF…", ""},
    {"File", K::Separator, "", "", ""},
    {"File", K::Normal, "share_link", "Copy Share Link", ""},
    {"File", K::Separator, "", "", ""},
    {"File", K::Normal, "quit", "Quit", "CmdOrCtrl+Q"},
    {"Edit", K::Normal, "undo", "Undo", "CmdOrCtrl+Z"},
    {"Edit", K::Normal, "redo", "Redo", "CmdOrCtrl+Shift+Z"},
    {"Edit", K::Separator, "", "", ""},
    {"Edit", K::Predefined, "cut", "Cut", "CmdOrCtrl+X"},
    {"Edit", K::Predefined, "copy", "Copy", "CmdOrCtrl+C"},
    {"Edit", K::Predefined, "paste", "Paste", "CmdOrCtrl+V"},
    {"Edit", K::Predefined, "select_all", "Select All", "CmdOrCtrl+A"},
    {"View", K::Check, "view_2d", "2D", ""},
    {"View", K::Check, "view_3d", "3D", ""},
    {"View", K::Separator, "", "", ""},
    {"View", K::Normal, "zoom_all", "Fit All", ""},
    {"View", K::Normal, "zoom_selection", "Zoom to Selection", ""},
    {"View", K::Normal, "zoom_connection", "Zoom to Connection", ""},
    {"View", K::Normal, "zoom_100", "Real Size (100%)", ""},
    {"View", K::Separator, "", "", ""},
    {"View", K::Check, "info", "Info Box", ""},
    {"View", K::Separator, "", "", ""},
    {"View", K::Check, "set_grid", "Grid", ""},
    {"View", K::Check, "set_guides", "Gear Guides", ""},
    {"View", K::Check, "set_labels", "Gear Labels", ""},
    {"View", K::Check, "set_centerMarks", "Center Marks", ""},
    {"View", K::Check, "set_curveTypes", "Curve Types", ""},
    {"View", K::Check, "set_bezierNodes", "Bézier Nodes", ""},
    {"View", K::Check, "set_lineOfAction", "Line of Action", ""},
    {"View", K::Check, "set_lostMotion", "Lost Motion", ""},
    {"View", K::Separator, "", "", ""},
    {"View/Unit System", K::Check, "units_metric", "Metric", ""},
    {"View/Unit System", K::Check, "units_imperial", "Imperial", ""},
    {"View/Color Theme", K::Check, "theme_light", "Light", ""},
    {"View/Color Theme", K::Check, "theme_blueprint", "Blueprint", ""},
    {"View/Color Theme", K::Check, "theme_dark", "Dark", ""},
    {"Help", K::Normal, "help", "Toothwright Manual", ""},
    {"Help", K::Separator, "", "", ""},
    {"Help", K::Normal, "website", kSharePage, ""},
    {"Help", K::Separator, "", "", ""},
    {"Help", K::Predefined, "about", "About Toothwright", ""},
}};

// The settings a check item of the View menu shows, by key.
constexpr std::array<std::string_view, 8> kFlags = {"grid",         "guides",     "labels",
                                                    "centerMarks",  "curveTypes", "bezierNodes",
                                                    "lineOfAction", "lostMotion"};

}  // namespace

// The span views a table with static storage, so it and the row pointers from findMenuRow stay
// valid for the whole run.
std::span<const MenuRow> menuTable() {
    return kMenu;
}

const MenuRow* findMenuRow(std::string_view id) {
    // Separators share the empty id, so without this test an empty id would find the first
    // separator.
    if (id.empty()) return nullptr;
    for (const MenuRow& row : menuTable())
        if (row.id == id) return &row;
    return nullptr;
}

// These keys are the ones menuMarks looks up. A key misspelled on one side raises no error,
// because menuMarks ignores names it doesn't know. MenuActions::sendState also compares the text
// of this record, so a MenuState field left out here could change without the menu being told.
model::JsonIn toJson(const MenuState& s) {
    return {{"canUndo", s.canUndo},
            {"canRedo", s.canRedo},
            {"hasSelection", s.hasSelection},
            {"viewMode", s.viewMode},
            {"grid", s.grid},
            {"guides", s.guides},
            {"labels", s.labels},
            {"centerMarks", s.centerMarks},
            {"curveTypes", s.curveTypes},
            {"bezierNodes", s.bezierNodes},
            {"lineOfAction", s.lineOfAction},
            {"lostMotion", s.lostMotion},
            {"theme", s.theme},
            {"unitSystem", s.unitSystem},
            {"info", s.info}};
}

MenuState menuStateOf(const Controller& c, bool info) {
    const model::Document& doc = c.document();
    const model::Settings& st = doc.settings;
    MenuState s;
    s.canUndo = c.canUndo();
    s.canRedo = c.canRedo();
    // A selected id counts only while the document still has an object under it; a leftover id
    // would otherwise enable the export items for the selection.
    s.hasSelection = doc.selectedId.has_value() && doc.objects.count(*doc.selectedId) > 0;
    s.viewMode = c.viewMode();
    s.grid = st.grid;
    s.guides = st.guides;
    s.labels = st.labels;
    s.centerMarks = st.centerMarks;
    s.curveTypes = st.curveTypes;
    s.bezierNodes = st.bezierNodes;
    s.lineOfAction = st.lineOfAction;
    s.lostMotion = st.lostMotion;
    s.theme = model::word(st.theme);
    s.unitSystem = model::word(st.unitSystem);
    s.info = info;
    return s;
}

// Turns a record into marks without touching any menu. A missing key adds no mark, so a partial
// record is valid, while any error drops the marks gathered so far and the caller never gets half
// a result.
Result<MenuMarks> menuMarks(const model::JsonIn& state) {
    if (!state.is_object()) return Error{"menu_state: the state must be an object"};
    MenuMarks m;
    // Three outcomes are kept apart: an error for a wrong type, an empty optional for a missing
    // key, and the value itself. A null or the number 1 is a wrong type here, not a false or true.
    auto boolean = [&](std::string_view key) -> Result<std::optional<bool>> {
        auto it = state.find(key);
        if (it == state.end()) return std::optional<bool>();
        if (!it->is_boolean())
            return Error{"menu_state: `" + std::string(key) + "` must be true or false"};
        return std::optional<bool>(it->get<bool>());
    };
    auto text = [&](std::string_view key) -> Result<std::optional<std::string>> {
        auto it = state.find(key);
        if (it == state.end()) return std::optional<std::string>();
        if (!it->is_string()) return Error{"menu_state: `" + std::string(key) + "` must be a text"};
        return std::optional<std::string>(it->get<std::string>());
    };

    auto canUndo = boolean("canUndo");
    auto canRedo = boolean("canRedo");
    auto selection = boolean("hasSelection");
    auto info = boolean("info");
    auto mode = text("viewMode");
    auto theme = text("theme");
    auto units = text("unitSystem");
    // Errors are dealt with before any value is read, since the code below unwraps each result
    // without asking again. When several keys are wrong, the first in this list order is reported,
    // not the first in the record.
    for (const auto* r : {&canUndo, &canRedo, &selection, &info})
        if (!*r) return Error{r->error()};
    for (const auto* r : {&mode, &theme, &units})
        if (!*r) return Error{r->error()};

    // The single star asks whether the key was present, the double star reads its value. A present
    // false must still get through, because it is what disables the item.
    if (*canUndo) m.enabled.emplace_back("undo", **canUndo);
    if (*canRedo) m.enabled.emplace_back("redo", **canRedo);
    // One flag drives the six exports that need a selection. The cut sheet and print plate items
    // are not among them, as their dialog can also work on the whole design.
    if (*selection)
        for (std::string_view id :
             {"export_svg_selected", "export_dxf_selected", "export_stl_selected",
              "export_obj_selected", "export_3mf_selected", "export_step_selected"})
            m.enabled.emplace_back(id, **selection);
    // Any word other than "3d" counts as 2D. With "3d" the five items below are disabled, view_2d
    // is unchecked and view_3d checked; both marks are written each time so that the pair never
    // shows two checks.
    if (*mode) {
        const bool threeD = **mode == "3d";
        for (std::string_view id :
             {"zoom_selection", "zoom_connection", "zoom_100", "set_curveTypes", "set_bezierNodes"})
            m.enabled.emplace_back(id, !threeD);
        m.checked.emplace_back("view_2d", !threeD);
        m.checked.emplace_back("view_3d", threeD);
    }
    if (*info) m.checked.emplace_back("info", **info);
    // Each setting's key becomes an item id by the prefix "set_", so "grid" marks "set_grid". The
    // enabled state of set_curveTypes and set_bezierNodes comes from the view mode above, and only
    // their check mark from here.
    for (std::string_view flag : kFlags) {
        auto v = boolean(flag);
        if (!v) return Error{v.error()};
        if (*v) m.checked.emplace_back("set_" + std::string(flag), **v);
    }
    // Every theme item gets a mark, not just the chosen one, so the old check disappears: "dark"
    // gives false, false, true. A word outside the list unchecks all three.
    if (*theme)
        for (std::string_view name : {"light", "blueprint", "dark"})
            m.checked.emplace_back("theme_" + std::string(name), **theme == name);
    // Works like the themes: "imperial" unchecks units_metric and checks units_imperial.
    if (*units)
        for (std::string_view name : {"metric", "imperial"})
            m.checked.emplace_back("units_" + std::string(name), **units == name);
    return m;
}

}  // namespace tw::app
