// The 3D view in the real window under a virtual display: the saved camera is
// shown with shaded solids, clicks pick and clear, an orbit is saved and comes
// back after a restart in 3D mode, and without OpenGL the stage says so.
// The session is driven by tests/gui/solid_view.py (xdotool, xwd).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "command_output.h"
#include "model/document.h"
#include "train_fixtures.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

TEST(DesktopProgram, ShowsPicksAndKeepsTheThreeDimensionalView) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-solid-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    tw::model::Document doc = tw::model::defaultDocument();
    tw::testing::hang(doc, tw::model::ObjectType::Gear, 1, tw::model::Connection::Mesh, 0.5);
    doc.drives[0].rpm = 0;  // running, yet still: the pictures compare
    doc.selectedId.reset();
    tw::model::SavedView view;
    view.mode = "3d";
    view.v3 = tw::model::SavedView::View3{{0, 0, 0}, 0, 1.5, 150};
    doc.view = view;
    const fs::path file = dir / "pair.tw";
    std::ofstream(file) << tw::model::documentText(doc);

    const std::string command = fmt::format(
        "xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 '{}' '{}' "
        "'{}' 'pair.tw - Toothwright' '{}' 2>&1",
        TW_GUI_DIR "/solid_view.py", TW_TOOL, file.string(), dir.string());
    const std::string out = tw::testing::run(command);
    SCOPED_TRACE(out);
    EXPECT_NE(out.find("solids "), std::string::npos);
    EXPECT_NE(out.find("restored "), std::string::npos);
    EXPECT_NE(out.find("nogl "), std::string::npos);
    EXPECT_NE(out.find("glstage "), std::string::npos);
    EXPECT_EQ(out.find("failure"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    EXPECT_EQ(tw::testing::run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");
    fs::remove_all(dir);
}

}  // namespace

#endif
