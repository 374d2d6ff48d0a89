// Turning by hand in the real window under a virtual display: on two meshing
// gears whose drive stands at 0 rpm, a drag from a marker pans while the
// animation runs, and, once Space has stopped it, a drag through a quarter
// turn turns the gear and its partner (found by their markers in screenshots).
// The session is driven by tests/gui/hand_turn.py (xdotool, xwd).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "command_output.h"
#include "mechanics/geometry_cache.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "output/labels.h"
#include "output/wheel_set.h"
#include "train_fixtures.h"
#include "views/scene.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

// The stage drawn one way, forced: "cpu" or "gl" (the GL area, whose
// pointer events the stage's own window takes).
void turnByHand(const std::string& backend) {
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("tw-turn-{}-{}", ::getpid(), backend);
    fs::remove_all(dir);
    fs::create_directories(dir);
    tw::model::Document doc = tw::model::defaultDocument();
    tw::testing::hang(doc, tw::model::ObjectType::Gear, 1, tw::model::Connection::Mesh, 0.5);
    doc.drives[0].rpm = 0;   // running, yet nothing moves: the markers stay put
    doc.selectedId.reset();  // every marker in the plain stroke colour
    doc.settings.theme = tw::model::Theme::Light;
    const fs::path file = dir / "pair.tw";
    std::ofstream(file) << tw::model::documentText(doc);

    // Where the markers and centres lie in the rest pose.
    tw::mechanics::GeometryCache cache;
    const auto geo = tw::mechanics::computeLayout(doc, cache);
    const auto kin = tw::mechanics::placeObjects(doc, geo);
    std::string where;
    for (tw::model::ObjectId id : {1, 2}) {
        const auto& s = kin.states.at(id);
        const auto decor = tw::output::decorations(
            doc.objects.at(id), tw::output::wheelSetGeometry(geo.objects.at(id)), doc.settings);
        ASSERT_FALSE(decor.empty());
        const double a = tw::mechanics::evalForm(s.rot, {0.0});
        const double mx = decor[0].marker.x, my = decor[0].marker.y;
        where += fmt::format(" {} {} {} {}", s.x + mx * std::cos(a) - my * std::sin(a),
                             s.y + mx * std::sin(a) + my * std::cos(a), s.x, s.y);
    }
    const auto stroke = tw::views::themeColour(tw::views::Theme::Light, tw::views::Role::Stroke);
    const std::string marker =
        fmt::format("#{:02x}{:02x}{:02x}", static_cast<int>(std::lround(stroke.r * 255)),
                    static_cast<int>(std::lround(stroke.g * 255)),
                    static_cast<int>(std::lround(stroke.b * 255)));

    const std::string command = fmt::format(
        "TOOTHWRIGHT_STAGE={} xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- "
        "/usr/bin/python3 '{}' '{}' '{}' 'pair.tw - Toothwright' '{}' '{}'{} 2>&1",
        backend, TW_GUI_DIR "/hand_turn.py", TW_TOOL, file.string(), marker, dir.string(), where);
    const std::string out = tw::testing::run(command);
    SCOPED_TRACE(out);
    if (backend == "gl") {
        ASSERT_NE(out.find(") on screen"), std::string::npos);
    }
    EXPECT_NE(out.find("markers "), std::string::npos);
    EXPECT_NE(out.find("panned "), std::string::npos)
        << "a press on a marker while running must pan";
    EXPECT_NE(out.find("turned "), std::string::npos)
        << "a drag while stopped must turn both gears";
    EXPECT_NE(out.find("exit 0"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    EXPECT_EQ(tw::testing::run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");
    fs::remove_all(dir);
}

TEST(DesktopProgram, TurnsTheTrainByAMarkerOnlyWhileStopped) {
    for (const char* backend : {"cpu", "gl"}) {
        SCOPED_TRACE(backend);
        turnByHand(backend);
    }
}

}  // namespace

#endif
