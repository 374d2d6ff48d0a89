// The desktop program as a person meets it: started under a virtual display on
// a document given on the command line, it draws the design, selects the gear
// that is clicked and quits on Ctrl+Q, leaving no process behind. The session
// itself is driven by tests/gui/session.py (xdotool and xwd screenshots).
#include <gtest/gtest.h>

#include "command_output.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "model/document.h"
#include "views/scene.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;
using tw::views::Colour;

// The colour a fill of `top` shows over the screen colour.
std::string shown(const Colour& top, const Colour& screen) {
    auto channel = [&](double t, double s) {
        return static_cast<int>(std::lround(255 * (t * top.a + s * (1 - top.a))));
    };
    return fmt::format("#{:02x}{:02x}{:02x}", channel(top.r, screen.r), channel(top.g, screen.g),
                       channel(top.b, screen.b));
}

using tw::testing::run;

TEST(DesktopProgram, OpensDrawsSelectsAndQuits) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-gui-{}", ::getpid());
    fs::create_directories(dir);
    tw::model::Document doc = tw::model::defaultDocument();
    doc.settings.theme =
        tw::model::Theme::Light;  // a theme whose gear fill differs from the screen
    const fs::path file = dir / "gears.tw";
    std::ofstream(file) << tw::model::documentText(doc);

    using tw::views::Role;
    const auto theme = tw::views::Theme::Light;
    const Colour screen = tw::views::themeColour(theme, Role::Screen);
    const std::string fill = shown(tw::views::themeColour(theme, Role::GearFill), screen);
    const std::string selected = shown(tw::views::themeColour(theme, Role::SelectedFill), screen);

    const std::string command = fmt::format(
        "xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 '{}' '{}' "
        "'{}' 'gears.tw - Toothwright' '{}' '{}' '{}' 2>&1",
        TW_GUI_SESSION, TW_TOOL, file.string(), fill, selected, dir.string());
    const std::string out = run(command);
    SCOPED_TRACE(out);

    EXPECT_NE(out.find("window 1280 820"), std::string::npos);
    EXPECT_NE(out.find("drawn "), std::string::npos);
    EXPECT_NE(out.find("cleared "), std::string::npos);
    EXPECT_NE(out.find("selected "), std::string::npos);
    EXPECT_NE(out.find("exit 0"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    EXPECT_EQ(out.find("toothwright: "), std::string::npos)
        << "the launcher printed a stray message";
    // Nothing of the session may outlive it.
    EXPECT_EQ(run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");
    fs::remove_all(dir);
}

// The store of the person running the tests, as the program would find it.
fs::path realStorePath() {
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
        return fs::path(c) / "toothwright" / "store.json";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/nonexistent") / ".config" / "toothwright" / "store.json";
}

// What a file is now: whether it exists, when it last changed and what it holds.
std::string fileState(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "absent";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return fmt::format("{}.{:09} {}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, text.str());
}

// Started through the README's own command, on a design whose drives stand
// still, the program costs nothing while nobody touches it; a zoom followed
// at once by Ctrl+Q still reaches the autosave slot; and none of it touches
// the store of the person running the test.
TEST(DesktopProgram, StartsFromTheRunScriptIdlesAndKeepsTheLastViewOnQuit) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-idle-{}", ::getpid());
    fs::create_directories(dir);
    tw::model::Document doc = tw::model::defaultDocument();
    for (auto& drive : doc.drives) drive.rpm = 0;
    const fs::path file = dir / "still.tw";
    std::ofstream(file) << tw::model::documentText(doc);
    const fs::path realStore = realStorePath();
    const std::string realBefore = fileState(realStore);

    const std::string command = fmt::format(
        "xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 '{}' '{}' "
        "'still.tw - Toothwright' '{}' '{}' 2>&1",
        TW_GUI_DIR "/idle_quit.py", dir.string(), TW_SCRIPTS_RUN, file.string());
    const std::string out = run(command);
    SCOPED_TRACE(out);

    double cpu = 1, before = 0, after = 0;
    int code = -1;
    char b[32] = {}, a[32] = {};
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "cpu %lf", &cpu);
        std::sscanf(line.c_str(), "exit %d", &code);
        if (std::sscanf(line.c_str(), "scale %31s %31s", b, a) == 2) {
            before = std::atof(b);
            after = std::atof(a);
        }
    }
    EXPECT_LT(cpu, 0.02) << "a still design must not keep a core busy";
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
    EXPECT_NE(before, after) << "the zoom just before Ctrl+Q did not reach the autosave slot";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    EXPECT_EQ(fileState(realStore), realBefore) << "the test touched " << realStore;
    EXPECT_EQ(run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");
    fs::remove_all(dir);
}

}  // namespace

#endif
