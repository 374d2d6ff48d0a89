// Cut sheets and print plates from the desktop program: the answers of the
// sheet dialog kept in the store, their limits, and the export the menu makes
// of the running design, refused with a sentence when it cannot be laid out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/controller.h"
#include "app/layout_settings.h"
#include "app/menu.h"
#include "app/shell_files.h"
#include "fakes.h"

using namespace tw;
using namespace tw::app;
namespace fs = std::filesystem;

namespace {

// Parts on a sheet: the named groups that are not a sheet's layer.
int partsOnSheet(const std::string& svg) {
    static const std::regex group(R"(<g [^>]*inkscape:label=)");
    int n = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group);
         it != std::sregex_iterator(); ++it)
        n += it->str().find("groupmode") == std::string::npos;
    return n;
}

struct LayoutWindow : MenuWindow {
    bool fieldUndo(bool) override { return false; }
    void zoom(std::string_view) override {}
    bool infoShown() const override { return false; }
    void toggleInfo() override {}
    void toggleHelp() override {}
    void showAbout() override {}
    void showShareDialog(std::string, std::string) override {}
    void showImportDialog(std::string) override {}
    void requestClose() override {}

    std::vector<std::pair<LayoutSettings, bool>> asked;
    // The person's answer to the dialog, from what it was filled in with; none: Cancel.
    std::function<std::optional<LayoutSettings>(LayoutSettings)> answer = [](LayoutSettings s) {
        return s;
    };
    void askLayout(LayoutSettings settings, bool canSelect,
                   std::function<void(LayoutSettings)> done) override {
        asked.emplace_back(settings, canSelect);
        if (auto a = answer(settings)) done(*a);
    }
    std::vector<std::pair<std::string, std::string>> messages;
    void showMessage(std::string title, std::string text) override {
        messages.emplace_back(std::move(title), std::move(text));
    }
};

class LayoutExport : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tw_layout_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        store.emplace(dir.string());
        c.start();
        c.addChild(model::ObjectType::Gear);  // two wheels: the first gear and one hung on it
        c.select(1);
    }
    void TearDown() override { fs::remove_all(dir, ec); }

    const fakes::FakeShell::Call* lastExport() const {
        for (auto it = shell.calls.rbegin(); it != shell.calls.rend(); ++it)
            if (it->command == "save_export") return &*it;
        return nullptr;
    }
    MenuActions actions() { return MenuActions(c, files, shell, window, {}, &*store); }

    fs::path dir;
    std::error_code ec;
    std::optional<KeyValueStore> store;
    ManualClock clock{1000};
    Controller c{clock, Frontend{}, nullptr};
    fakes::FakeShell shell;
    DocumentFiles files{c, shell, {}};
    LayoutWindow window;
};

}  // namespace

TEST(LayoutSettings, StoredAnswersComeBackAndBadOnesGiveTheDefaults) {
    const fs::path dir =
        fs::temp_directory_path() / ("tw_layout_store_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    {
        KeyValueStore store(dir.string());
        EXPECT_EQ(readLayoutSettings(&store, false), defaultLayoutSettings(false));
        EXPECT_EQ(readLayoutSettings(&store, true).width, 220);
        EXPECT_EQ(readLayoutSettings(nullptr, true), defaultLayoutSettings(true));
        writeLayoutSettings(&store, LayoutSettings{false, 297, 210, 1.5, 0.15, true});
        writeLayoutSettings(&store, LayoutSettings{true, 250, 210, 4, 0, false});
    }
    KeyValueStore again(dir.string());  // a new run
    EXPECT_EQ(readLayoutSettings(&again, false),
              (LayoutSettings{false, 297, 210, 1.5, 0.15, true}));
    EXPECT_EQ(readLayoutSettings(&again, true), (LayoutSettings{true, 250, 210, 4, 0, false}));

    // Whatever else the slot holds gives the defaults, never settings the dialog would refuse.
    for (const char* text : {"", "[]", "not json", R"({"width":-5,"height":400})",
                             R"({"width":600,"height":400,"gap":5000})",
                             R"({"width":600,"height":400,"kerf":-1})", R"({"width":1e300})"}) {
        SCOPED_TRACE(text);
        (void)again.set(kSheetSlot, text);
        EXPECT_EQ(readLayoutSettings(&again, false), defaultLayoutSettings(false));
    }
    // Keys of the wrong type are skipped one by one.
    (void)again.set(kSheetSlot, R"({"width":"wide","height":300,"gap":true})");
    EXPECT_EQ(readLayoutSettings(&again, false), (LayoutSettings{false, 600, 300, 2, 0, false}));
    fs::remove_all(dir);
}

TEST(LayoutSettings, LimitsAreTheCommandLines) {
    const std::vector<std::pair<LayoutSettings, bool>> cases = {
        {defaultLayoutSettings(false), true},
        {defaultLayoutSettings(true), true},
        {{false, 0.5, 0.5, 0, 0, false}, true},
        {{false, 100000, 100000, 1000, 10, false}, true},
        {{false, 0, 400, 2, 0, false}, false},
        {{false, 600, 100001, 2, 0, false}, false},
        {{false, 600, 400, -0.1, 0, false}, false},
        {{false, 600, 400, 1001, 0, false}, false},
        {{false, 600, 400, 2, 10.5, false}, false},
        {{false, std::nan(""), 400, 2, 0, false}, false},
        {{true, 220, 220, std::nan(""), 0, false}, false},
    };
    for (const auto& [settings, ok] : cases) {
        SCOPED_TRACE(testing::Message() << settings.width << "x" << settings.height << " gap "
                                        << settings.gap << " kerf " << settings.kerf);
        EXPECT_EQ(!checkLayoutSettings(settings), ok);
    }
    EXPECT_EQ(*checkLayoutSettings({true, 0, 220, 2, 0, false}),
              "The plate must be wider and taller than 0 mm and at most 100000 mm.");
    // Every preset the dialog offers is a size the layout takes; the default comes first.
    for (bool plate : {false, true}) {
        const auto presets = sizePresets(plate);
        ASSERT_FALSE(presets.empty());
        EXPECT_EQ(presets[0].width, defaultLayoutSettings(plate).width);
        EXPECT_EQ(presets[0].height, defaultLayoutSettings(plate).height);
        for (const SizePreset& p : presets)
            EXPECT_FALSE(checkLayoutSettings({plate, p.width, p.height, 2, 0, false})) << p.label;
    }
}

TEST_F(LayoutExport, MenuItemsAskThenExportAndRememberTheAnswers) {
    MenuActions menu = actions();
    // First time: the command line's defaults; the whole design on one sheet.
    ASSERT_TRUE(menu.run("export_sheet_svg"));
    ASSERT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(window.asked[0].first, defaultLayoutSettings(false));
    EXPECT_TRUE(window.asked[0].second);  // a gear is selected: the choice is offered
    const auto* svg = lastExport();
    ASSERT_TRUE(svg);
    EXPECT_EQ(decodeExportName(svg->args["x-name"].get<std::string>()), "tw_sheet.svg");
    EXPECT_EQ(partsOnSheet(svg->bytes), 2);

    // The answers change; they are offered again next time, sheets and plates apart.
    window.answer = [](LayoutSettings s) {
        s.width = 300, s.height = 200, s.kerf = 0.1, s.selectedOnly = true;
        return s;
    };
    ASSERT_TRUE(menu.run("export_sheet_dxf"));
    const auto* dxf = lastExport();
    EXPECT_EQ(decodeExportName(dxf->args["x-name"].get<std::string>()), "tw_sheet.dxf");
    EXPECT_NE(dxf->bytes.find("ENGRAVE"), std::string::npos);
    window.answer = [](LayoutSettings s) { return s; };
    ASSERT_TRUE(menu.run("export_plate_stl"));
    EXPECT_EQ(window.asked.back().first, defaultLayoutSettings(true));
    EXPECT_EQ(decodeExportName(lastExport()->args["x-name"].get<std::string>()), "tw_plate.stl");
    ASSERT_TRUE(menu.run("export_sheet_svg"));
    EXPECT_EQ(window.asked.back().first, (LayoutSettings{false, 300, 200, 2, 0.1, true}));
    // Only the selected gear and what hangs on it: the first gear holds the
    // second, the second holds nothing.
    EXPECT_EQ(partsOnSheet(lastExport()->bytes), 2);
    c.select(2);
    ASSERT_TRUE(menu.run("export_sheet_svg"));
    EXPECT_EQ(partsOnSheet(lastExport()->bytes), 1);
    EXPECT_NE(lastExport()->bytes.find("width=\"300mm\""), std::string::npos)
        << lastExport()->bytes.substr(0, 400);

    // With nothing selected the choice is not offered, and not taken.
    c.select(std::nullopt);
    ASSERT_TRUE(menu.run("export_sheet_svg"));
    EXPECT_FALSE(window.asked.back().second);
    EXPECT_FALSE(window.asked.back().first.selectedOnly);
    EXPECT_EQ(partsOnSheet(lastExport()->bytes), 2);
    EXPECT_TRUE(window.messages.empty());

    // Cancel exports nothing and forgets nothing.
    const size_t calls = shell.calls.size();
    window.answer = [](LayoutSettings) { return std::nullopt; };
    ASSERT_TRUE(menu.run("export_plate_obj"));
    for (size_t i = calls; i < shell.calls.size(); ++i)
        EXPECT_NE(shell.calls[i].command, "save_export");
    EXPECT_EQ(readLayoutSettings(&*store, false), (LayoutSettings{false, 300, 200, 2, 0.1, false}));
}

TEST_F(LayoutExport, ARefusedLayoutSaysWhyAndWritesNothing) {
    MenuActions menu = actions();
    struct Case {
        const char* id;
        LayoutSettings answer;
        std::string said;  // the start of the message
    };
    const std::vector<Case> cases = {
        {"export_sheet_svg", {false, 40, 30, 2, 0, false}, "\"Spur Gear 1\" ("},
        {"export_plate_stl", {true, 40, 30, 2, 0, false}, "\"Spur Gear 1\" ("},
        {"export_sheet_dxf", {false, 600, 400, -1, 0, false}, "The gap must be"},
        {"export_sheet_svg", {false, 600, 400, 2, 0, true}, "Select an object first."},
    };
    c.select(std::nullopt);  // for the last case: a stale answer asks for a selection
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        window.messages.clear();
        shell.clear();
        window.answer = [&](LayoutSettings) { return k.answer; };
        ASSERT_TRUE(menu.run(k.id));
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].first, "Export");
        EXPECT_TRUE(window.messages[0].second.starts_with(k.said)) << window.messages[0].second;
        EXPECT_FALSE(lastExport());
    }
    // The sentence names the sheet it did not fit.
    window.answer = [](LayoutSettings) { return LayoutSettings{false, 40, 30, 2, 0, false}; };
    menu.run("export_sheet_svg");
    EXPECT_NE(window.messages.back().second.find("does not fit on the 40 × 30 mm sheet."),
              std::string::npos);
}
