// The desktop program cannot be locked out by its own autosave slot: a start
// that dies before its first frame is followed by one that opens a new
// document, keeps the slot's document aside in the data folder and says so.
// Driven by tests/gui/recovery.py under a virtual display.
#include <gtest/gtest.h>

#include "command_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/start_guard.h"
#include "app/store.h"
#include "model/document.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

using tw::testing::run;

TEST(DesktopProgram, AStartThatDiedIsFollowedByOneWithANewDocument) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-recovery-{}", ::getpid());
    fs::remove_all(dir);
    for (const char* sub : {"home", "config", "data", "runtime"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all);

    // The slot holds a document of two gears named for the test.
    tw::model::Document doc = tw::model::defaultDocument();
    doc.objects.at(1).name = "kept aside";
    const std::string slot = tw::model::documentText(doc);
    {
        tw::app::KeyValueStore store((dir / "config" / "toothwright").string());
        ASSERT_FALSE(store.set(tw::app::kDocumentSlot, slot));
    }

    const std::string script = fs::path(TW_GUI_SESSION).parent_path() / "recovery.py";
    const std::string command = fmt::format(
        "env HOME='{0}/home' XDG_CONFIG_HOME='{0}/config' XDG_DATA_HOME='{0}/data' "
        "XDG_RUNTIME_DIR='{0}/runtime' xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- "
        "/usr/bin/python3 '{1}' '{2}' 2>&1",
        dir.string(), script, TW_TOOL);
    const std::string out = run(command);
    SCOPED_TRACE(out);

    EXPECT_NE(out.find("first signal"), std::string::npos);
    EXPECT_NE(out.find("message box"), std::string::npos);
    // The message waits for the window and shows over it, not alone on the screen.
    EXPECT_NE(out.find("window under the box yes"), std::string::npos);
    EXPECT_NE(out.find("box over the window yes"), std::string::npos);
    EXPECT_NE(out.find("window Untitled - Toothwright"), std::string::npos);
    EXPECT_NE(out.find("second exit 0"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);

    // The slot's document is kept, whole, in a recovery file in the data folder.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir / "data" / "toothwright")) {
        if (e.path().extension() != ".tw") continue;
        ++files;
        std::ifstream in(e.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), slot);
    }
    EXPECT_EQ(files, 1);
    // The second start drew its first frame: no note of an unfinished start is left,
    // and the slot no longer holds the document that died.
    tw::app::KeyValueStore store((dir / "config" / "toothwright").string());
    EXPECT_FALSE(store.get(tw::app::kStartNoteSlot));
    EXPECT_NE(store.get(tw::app::kDocumentSlot), slot);
    fs::remove_all(dir);
}

}  // namespace

#endif
