// Cut sheets from the desktop program's export menu, driven by
// tests/gui/layout_session.py under a virtual display: the sheet dialog, the
// save dialog, the file it writes, a sheet too small refused in a message box,
// the answers offered again after a restart; and the Info Box check item,
// which shows the panel's info box and follows it.
#include <gtest/gtest.h>

#include "command_output.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "model/document.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;
using tw::testing::run;

TEST(DesktopLayout, CutSheetFromTheMenuAndTheInfoBoxItem) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-layout-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    tw::model::Document doc = tw::model::defaultDocument();
    std::ofstream(dir / "gears.tw") << tw::model::documentText(doc);

    const std::string script =
        (fs::path(TW_GUI_SESSION).parent_path() / "layout_session.py").string();
    const std::string out = run(fmt::format(
        "xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 '{}' '{}' "
        "'{}' 2>&1",
        script, TW_TOOL, dir.string()));
    SCOPED_TRACE(out);

    for (const char* step : {"info-start false\n", "info-menu true\n", "info-key false\n",
                             "offered 600.0 400.0\n",  // the command line's sheet at first
                             "exported True\n", "offered-again 300.0 200.0 3.0\n",
                             "refused \"Spur Gear 1\" (", "does not fit on the 40 × 30 mm sheet.",
                             "exit 0", "remembered 40.0 30.0 3.0\n", "final-exit 0", "left 0\n"})
        EXPECT_NE(out.find(step), std::string::npos) << "missing: " << step;
    EXPECT_EQ(out.find("killed"), std::string::npos);

    // The sheet the dialog asked for, with the gear on it, whole.
    std::ifstream in(dir / "sheet.svg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string svg = text.str();
    EXPECT_NE(svg.find("width=\"300mm\" height=\"200mm\""), std::string::npos)
        << svg.substr(0, 300);
    EXPECT_NE(svg.find("inkscape:label=\"Spur Gear 1\""), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(run(fmt::format("rsvg-convert -f png -o '{}' '{}' && echo ok",
                              (dir / "sheet.png").string(), (dir / "sheet.svg").string())),
              "ok\n");
    fs::remove_all(dir);
}

}  // namespace

#endif
