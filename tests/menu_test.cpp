// The menu: its table of items, the marks a menu state gives, and the action
// every id reaches, run against a real controller, the file actions and a
// fake shell.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/controller.h"
#include "app/menu.h"
#include "app/shell_files.h"
#include "fakes.h"

using namespace tw;
using namespace tw::app;
using model::JsonIn;

namespace {

// Records what the actions ask of the window as short strings in seen, in call order, so a test
// can judge the latest request by the last entry. Only the info panel keeps a real state, since
// the menu reads it back.
struct FakeWindow : MenuWindow {
    std::vector<std::string> seen;
    bool info = false;
    bool textFocused = false;
    // The result says whether a text field took the request. On false the action goes on to the
    // document's own undo or redo; on true the document must stay as it is.
    bool fieldUndo(bool redo) override {
        if (textFocused) seen.push_back(redo ? "field redo" : "field undo");
        return textFocused;
    }
    void zoom(std::string_view mode) override { seen.push_back("zoom " + std::string(mode)); }
    bool infoShown() const override { return info; }
    void toggleInfo() override { info = !info; }
    void toggleHelp() override { seen.push_back("help"); }
    void showAbout() override { seen.push_back("about"); }
    void showShareDialog(std::string text, std::string address) override {
        // Keeps the address only up to the three characters after "#", so "#t3:" is recorded and
        // the long document data behind it is left out.
        seen.push_back("share " + text + " " + address.substr(0, address.find('#') + 4));
    }
    void showImportDialog(std::string note) override { seen.push_back("import " + note); }
    void requestClose() override { seen.push_back("close"); }
    // The sheet dialog: what it was filled in with, and the answer the test gives
    // (by default the dialog's own values; none: cancelled).
    std::vector<std::pair<LayoutSettings, bool>> layoutAsked;
    std::function<std::optional<LayoutSettings>(LayoutSettings)> layoutAnswer =
        [](LayoutSettings s) { return s; };
    void askLayout(LayoutSettings settings, bool canSelect,
                   std::function<void(LayoutSettings)> done) override {
        layoutAsked.emplace_back(settings, canSelect);
        // The answer is given before askLayout returns, so an export that needs the dialog carries
        // on within the same call. Without an answer done is not called, as for a cancelled
        // dialog.
        if (auto answer = layoutAnswer(settings)) done(*answer);
    }
    std::vector<std::pair<std::string, std::string>> messages;
    void showMessage(std::string title, std::string text) override {
        messages.emplace_back(std::move(title), std::move(text));
    }
};

// The members are built in the order they stand in, and the later ones take references to the
// earlier: files needs c and shell, actions needs all of them. Both write to the same log, so one
// check covers the messages of either.
struct MenuFixture : ::testing::Test {
    ManualClock clock{1000};
    Controller c{clock, Frontend{}, nullptr};
    fakes::FakeShell shell;
    std::vector<std::string> log;
    DocumentFiles files{c, shell, [this](std::string l) { log.push_back(std::move(l)); }};
    FakeWindow window;
    MenuActions actions{c, files, shell, window, [this](std::string l) { log.push_back(l); }};

    void SetUp() override {
        c.start();
        // Copying is answered at once, so sharing a link gets as far as its dialog within one run.
        // Questions such as "ask" stay open until a test answers them.
        shell.autoReply["copy_text"] = [](const JsonIn&) { return ShellResult(JsonIn()); };
    }
    int teeth() const { return c.document().objects.at(1).N; }
    // A single edit, so a single undo brings back the default of 15 teeth.
    void setTeeth(int n) {
        c.edit(std::nullopt, [n](model::Document& d) { d.objects.at(1).N = n; });
    }
    std::string lastExportName() const {
        // Searches from the end because other calls, such as menu_state, may follow the export.
        // The name is sent encoded and is decoded before comparing; without any export the result
        // is empty.
        for (auto it = shell.calls.rbegin(); it != shell.calls.rend(); ++it)
            if (it->command == "save_export")
                return decodeExportName(it->args["x-name"].get<std::string>());
        return "";
    }
};

}  // namespace

TEST(MenuTable, HoldsEveryItemOnceInItsMenu) {
    std::set<std::string_view> ids;
    std::vector<std::string> menus;
    int checks = 0;
    for (const MenuRow& row : menuTable()) {
        // Notes a menu only where it differs from the row before, so the list shows runs of rows,
        // not distinct names. "File" therefore stands twice below: its submenus Import and Export
        // lie between its own items. Separators take part too, as this comes before they are
        // skipped.
        if (menus.empty() || menus.back() != row.menu) menus.emplace_back(row.menu);
        if (row.kind == MenuKind::Separator) {
            EXPECT_TRUE(row.id.empty());
            continue;
        }
        EXPECT_TRUE(ids.insert(row.id).second) << "twice: " << row.id;
        EXPECT_FALSE(row.label.empty()) << row.id;
        checks += row.kind == MenuKind::Check;
        // Compares addresses, not contents: the lookup has to give the table's own row. Two rows
        // with one id would fail here as well.
        EXPECT_EQ(findMenuRow(row.id), &row);
    }
    EXPECT_EQ(menus,
              (std::vector<std::string>{"File", "File/Import", "File/Export", "File", "Edit",
                                        "View", "View/Unit System", "View/Color Theme", "Help"}));
    // Two views, the info panel, eight display settings, two unit systems and three themes make
    // 16.
    EXPECT_EQ(checks, 16);
    EXPECT_EQ(findMenuRow("save_as")->accel, "CmdOrCtrl+Shift+S");
    EXPECT_EQ(findMenuRow("redo")->accel, "CmdOrCtrl+Shift+Z");
    EXPECT_EQ(findMenuRow("export_svg_all")->label, "SVG – All Gears…");
    // Separators have an empty id, so a plain search for "" would hit one; the lookup must give
    // nothing instead.
    EXPECT_EQ(findMenuRow(""), nullptr);
    EXPECT_EQ(findMenuRow("format_disk"), nullptr);
}

TEST(MenuMarksTest, FollowTheStateRecord) {
    // Fields not set here keep their defaults, and some expectations below rest on them: guides
    // and lost motion are checked without being mentioned.
    MenuState s;
    s.viewMode = "3d";
    s.hasSelection = false;
    s.canUndo = true;
    s.grid = false;
    s.theme = "dark";
    s.unitSystem = "imperial";
    s.info = true;
    JsonIn record = toJson(s);
    record["somethingNew"] = 42;  // unknown keys are no harm
    const auto marks = menuMarks(record);
    ASSERT_TRUE(marks) << marks.error();
    // Gives no value when the id is not listed, which differs from false: false switches an item
    // off, while an absent one is left alone.
    auto find = [](const std::vector<std::pair<std::string, bool>>& list, std::string_view id) {
        std::optional<bool> v;
        for (const auto& [k, on] : list)
            if (k == id) v = on;
        return v;
    };
    const std::pair<std::string_view, std::optional<bool>> enabled[] = {
        {"undo", true},
        {"redo", false},
        {"export_svg_selected", false},
        {"export_obj_selected", false},
        {"export_step_selected", false},
        {"zoom_selection", false},
        {"zoom_100", false},
        {"set_curveTypes", false},
        {"set_bezierNodes", false},
        {"export_svg_all", std::nullopt},  // not named by any state: keeps what it has
        {"zoom_all", std::nullopt},
    };
    for (const auto& [id, want] : enabled) EXPECT_EQ(find(marks->enabled, id), want) << id;
    // For a choice among several, each item is named with its own value: "dark" checks one theme
    // and unchecks the other two, so the earlier mark does not stay.
    const std::pair<std::string_view, std::optional<bool>> checked[] = {
        {"view_2d", false},       {"view_3d", true},       {"info", true},
        {"set_grid", false},      {"set_guides", true},    {"set_lostMotion", true},
        {"theme_dark", true},     {"theme_light", false},  {"theme_blueprint", false},
        {"units_imperial", true}, {"units_metric", false}, {"zoom_all", std::nullopt},
    };
    for (const auto& [id, want] : checked) EXPECT_EQ(find(marks->checked, id), want) << id;

    // A partial record names only its own items.
    const auto partial = menuMarks({{"hasSelection", true}});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->enabled.size(), 6u);  // the six exports of the selected part
    EXPECT_TRUE(partial->checked.empty());

    // A known key with a value of the wrong type fails the whole record and the message names the
    // key, unlike an unknown key, which is passed over. A record that is not an object fails too.
    const auto wrong = menuMarks({{"grid", "yes"}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "menu_state: `grid` must be true or false");
    EXPECT_FALSE(menuMarks({{"theme", 3}}));
    EXPECT_FALSE(menuMarks(JsonIn::array()));
}

TEST_F(MenuFixture, EveryItemReachesItsAction) {
    // What each id must have done, judged from the controller, the shell's
    // calls and the window; every id of the table is here but the predefined ones.
    using Check = std::function<void()>;
    // The order of the rows is part of the test, as they all run on one controller. Undo takes the
    // 20 teeth back to 15 and redo restores them; 3D comes before 2D and imperial before metric,
    // so each of these makes a real change. The selected exports, whose names carry N20, come
    // before the undo.
    const std::vector<std::pair<std::string, Check>> table = {
        {"new", [&] { EXPECT_EQ(shell.last("ask")["no"], "Don't Save"); }},
        {"close", [&] { EXPECT_EQ(shell.last("ask")["yes"], "Save"); }},
        {"open", [&] { EXPECT_EQ(shell.commands().back(), "ask"); }},
        {"save", [&] { EXPECT_EQ(shell.last("save_document_as")["defaultName"], "gearset.tw"); }},
        {"save_as", [&] { EXPECT_EQ(shell.commands().back(), "save_document_as"); }},
        {"import_link",
         [&] { EXPECT_EQ(window.seen.back(), "import " + std::string(kImportNote)); }},
        {"share_link",
         [&] {
             EXPECT_NE(shell.last("copy_text")["text"].get<std::string>().find("#t3:"),
                       std::string::npos);
             EXPECT_TRUE(window.seen.back().starts_with("share Share URL copied to the clipboard"));
         }},
        {"export_svg_all", [&] { EXPECT_TRUE(lastExportName().ends_with(".svg")); }},
        {"export_svg_selected", [&] { EXPECT_EQ(lastExportName(), "tw_gear N20 M2 PA20.svg"); }},
        {"export_dxf_all", [&] { EXPECT_TRUE(lastExportName().ends_with(".dxf")); }},
        {"export_dxf_selected", [&] { EXPECT_EQ(lastExportName(), "tw_gear N20 M2 PA20.dxf"); }},
        {"export_stl_selected", [&] { EXPECT_TRUE(lastExportName().ends_with(".stl")); }},
        {"export_obj_selected", [&] { EXPECT_TRUE(lastExportName().ends_with(".obj")); }},
        {"export_3mf_selected", [&] { EXPECT_EQ(lastExportName(), "tw_gear N20 M2 PA20.3mf"); }},
        {"export_step_selected", [&] { EXPECT_EQ(lastExportName(), "tw_gear N20 M2 PA20.step"); }},
        {"export_sheet_svg", [&] { EXPECT_EQ(lastExportName(), "tw_sheet.svg"); }},
        {"export_sheet_dxf", [&] { EXPECT_EQ(lastExportName(), "tw_sheet.dxf"); }},
        {"export_plate_stl", [&] { EXPECT_EQ(lastExportName(), "tw_plate.stl"); }},
        {"export_plate_obj", [&] { EXPECT_EQ(lastExportName(), "tw_plate.obj"); }},
        {"export_plate_3mf", [&] { EXPECT_EQ(lastExportName(), "tw_plate.3mf"); }},
        {"quit", [&] { EXPECT_EQ(window.seen.back(), "close"); }},
        {"undo", [&] { EXPECT_EQ(teeth(), 15); }},
        {"redo", [&] { EXPECT_EQ(teeth(), 20); }},
        {"view_3d", [&] { EXPECT_EQ(c.viewMode(), "3d"); }},
        {"view_2d", [&] { EXPECT_EQ(c.viewMode(), "2d"); }},
        {"zoom_all", [&] { EXPECT_EQ(window.seen.back(), "zoom all"); }},
        {"zoom_selection", [&] { EXPECT_EQ(window.seen.back(), "zoom selection"); }},
        {"zoom_connection", [&] { EXPECT_EQ(window.seen.back(), "zoom connection"); }},
        {"zoom_100", [&] { EXPECT_EQ(window.seen.back(), "zoom 100%"); }},
        {"info", [&] { EXPECT_TRUE(window.info); }},
        {"set_grid", [&] { EXPECT_FALSE(c.document().settings.grid); }},
        {"set_guides", [&] { EXPECT_FALSE(c.document().settings.guides); }},
        {"set_labels", [&] { EXPECT_FALSE(c.document().settings.labels); }},
        {"set_centerMarks", [&] { EXPECT_FALSE(c.document().settings.centerMarks); }},
        {"set_curveTypes", [&] { EXPECT_TRUE(c.document().settings.curveTypes); }},
        {"set_bezierNodes", [&] { EXPECT_TRUE(c.document().settings.bezierNodes); }},
        {"set_lineOfAction", [&] { EXPECT_TRUE(c.document().settings.lineOfAction); }},
        {"set_lostMotion", [&] { EXPECT_FALSE(c.document().settings.lostMotion); }},
        {"units_imperial",
         [&] { EXPECT_EQ(c.document().settings.unitSystem, model::UnitSystem::Imperial); }},
        {"units_metric",
         [&] { EXPECT_EQ(c.document().settings.unitSystem, model::UnitSystem::Metric); }},
        {"theme_light", [&] { EXPECT_EQ(c.document().settings.theme, model::Theme::Light); }},
        {"theme_dark", [&] { EXPECT_EQ(c.document().settings.theme, model::Theme::Dark); }},
        {"theme_blueprint",
         [&] { EXPECT_EQ(c.document().settings.theme, model::Theme::Blueprint); }},
        {"help", [&] { EXPECT_EQ(window.seen.back(), "help"); }},
        {"website", [&] { EXPECT_EQ(shell.last("open_url")["url"], "https://toothwright.org/"); }},
        {"about", [&] { EXPECT_EQ(window.seen.back(), "about"); }},
    };
    setTeeth(20);  // an edit to undo and redo, and a document that asks before New
    std::set<std::string_view> covered;
    for (const auto& [id, check] : table) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(actions.run(id));
        // Checked before the open questions are answered. The answers that follow all cancel, so
        // New, Open and Close leave the edited document in place for the next rows. They repeat
        // until nothing is pending, as an answer may lead to another question.
        check();
        // Answer whatever the action asked, so the next one is not blocked by the guard.
        while (shell.answer("ask", JsonIn("cancel")) ||
               shell.answer("save_document_as", JsonIn()) ||
               shell.answer("open_document", JsonIn())) {
        }
        EXPECT_FALSE(files.busy());
        covered.insert(id);
    }
    // Closes the gap from the other side: a row added to the menu without an entry above fails
    // here. Separators have no action, and predefined items are not expected to reach one.
    for (const MenuRow& row : menuTable()) {
        if (row.kind != MenuKind::Separator && row.kind != MenuKind::Predefined) {
            EXPECT_TRUE(covered.count(row.id)) << "no check for " << row.id;
        }
    }
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();

    EXPECT_FALSE(actions.run("format_disk"));
    EXPECT_EQ(log.back(), "menu: nothing for format_disk");
}

TEST_F(MenuFixture, CheckItemsFlipTheProgramStateAndTheMenuFollowsIt) {
    // Drops the calls made while starting, so that the list compared below holds only what the
    // click caused.
    shell.clear();
    ASSERT_TRUE(actions.run("set_grid"));
    ASSERT_EQ(shell.commands(), (std::vector<std::string>{"menu_state"}));
    EXPECT_EQ(shell.last("menu_state")["state"]["grid"], false);
    // Choosing the unit system already current leaves the mark where it was.
    ASSERT_TRUE(actions.run("units_metric"));
    EXPECT_EQ(c.document().settings.unitSystem, model::UnitSystem::Metric);
    EXPECT_EQ(shell.last("menu_state")["state"]["unitSystem"], "metric");
    // The grid goes from off back to on, which differs from the state last sent, so a new record
    // goes out.
    ASSERT_TRUE(actions.run("set_grid"));
    EXPECT_EQ(shell.last("menu_state")["state"]["grid"], true);
    // An unchanged state is not sent again.
    const size_t sent = shell.commands().size();
    // Nothing has changed since the last record, so neither call may add one; the count was taken
    // after that record was sent.
    actions.sendState();
    actions.sendState();
    EXPECT_EQ(shell.commands().size(), sent);
}

TEST_F(MenuFixture, UndoGoesToAFocusedTextFieldFirst) {
    // Gives the document a step to undo, so the count of 20 after the first undo shows that the
    // field took it and not that there was nothing to take back.
    setTeeth(20);
    window.textFocused = true;
    actions.run("undo");
    EXPECT_EQ(teeth(), 20);
    EXPECT_EQ(window.seen.back(), "field undo");
    window.textFocused = false;
    actions.run("undo");
    EXPECT_EQ(teeth(), 15);
}

TEST_F(MenuFixture, SelectedExportsNeedASelection) {
    // Clears the selection before the calls are cleared, so the record with hasSelection false,
    // checked below, was sent by one of the runs that follow.
    c.select(std::nullopt);
    shell.clear();
    for (std::string_view id : {"export_stl_selected", "export_svg_selected"}) {
        // True although nothing is exported: the result says only that the id is known, while the
        // log tells why no file came out. False is for ids without an action.
        EXPECT_TRUE(actions.run(id));
        EXPECT_EQ(log.back(), "export: nothing to export");
    }
    EXPECT_EQ(lastExportName(), "");
    EXPECT_EQ(shell.last("menu_state")["state"]["hasSelection"], false);
    actions.run("export_svg_all");
    // The export of all gears needs no selection. Being the last call also shows that no menu
    // record follows it, as the export changes nothing the menu displays.
    ASSERT_EQ(shell.calls.back().command, "save_export");
    EXPECT_TRUE(shell.calls.back().bytes.starts_with("<?xml") ||
                shell.calls.back().bytes.starts_with("<svg"));
}
