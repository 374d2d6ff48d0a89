// The desktop program lived in as a person would, driven by
// tests/gui/shell_session.py under a virtual display and a session bus of its
// own: a document from the command line, an edit through a pasted share link,
// undo, Ctrl+S while another reader watches the file, quitting with unsaved
// changes, the session brought back, a second launch handing over its
// document, the menu bar as the menu table says, check marks that follow the
// program, and an export through the native save dialog.
#include <gtest/gtest.h>

#include "command_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "app/menu.h"
#include "app/share_code.h"
#include "model/document.h"
#include "model/json_text.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

using tw::testing::run;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

tw::model::Document withTeeth(int n) {
    tw::model::Document doc = tw::model::defaultDocument();
    doc.objects.at(1).N = n;
    return doc;
}

TEST(DesktopShell, FilesSessionSecondLaunchMenuAndShareLink) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-shell-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "gears.tw") << tw::model::documentText(withTeeth(15));
    std::ofstream(dir / "other.tw") << tw::model::documentText(withTeeth(21));
    const std::string link = tw::app::shareAddress(withTeeth(33));

    tw::model::Json rows = tw::model::Json::array();
    for (const auto& row : tw::app::menuTable())
        if (row.kind != tw::app::MenuKind::Separator)
            rows.push_back({{"id", row.id}, {"label", row.label}});
    std::ofstream(dir / "menu.json") << tw::model::writeJson(rows, tw::model::JsonLayout::Compact);

    // The session script sits beside the one the build names.
    const std::string script =
        (fs::path(TW_GUI_SESSION).parent_path() / "shell_session.py").string();
    const std::string command = fmt::format(
        "xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 '{}' '{}' "
        "'{}' '{}' '{}' 2>&1",
        script, TW_TOOL, dir.string(), link, (dir / "menu.json").string());
    const std::string out = run(command);
    SCOPED_TRACE(out);

    for (const char* step :
         {"opened gears.tw - Toothwright", "edited gears.tw* - Toothwright",
          "undone gears.tw - Toothwright", "redone gears.tw* - Toothwright",
          "saved gears.tw - Toothwright", "edited-again gears.tw* - Toothwright", "asked\n",
          "exit 0", "restored gears.tw* - Toothwright", "missing 0 unexported 0",
          "grid true false",    // the mark follows the setting the click flipped
          "metric true false",  // choosing the current unit system keeps its mark
          "second-exit 0", "handed-over other.tw - Toothwright", "instances 1\n", "final-exit 0",
          "left 0\n"})
        EXPECT_NE(out.find(step), std::string::npos) << "missing: " << step;
    EXPECT_NE(out.find(" partial 0\n"), std::string::npos) << "a reader saw a half-written file";
    EXPECT_EQ(out.find("killed"), std::string::npos);

    // Ctrl+S wrote the imported design into the file that was open.
    auto saved = tw::model::readDocument(readAll(dir / "gears.tw"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->objects.at(1).N, 33);
    // The export went where the dialog was told, whole.
    const std::string svg = readAll(dir / "drawing.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace

#endif
