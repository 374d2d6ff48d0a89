// The properties panel in the real window: under a virtual display, a person
// selects a gear in the object list, types into its fields, undoes, starts and
// stops the animation, deletes, clears the selection and meets a refused type
// change. The session is driven by tests/gui/panel_session.py (dogtail finds
// the controls, xdotool clicks and types); this checks what it found.
#include <gtest/gtest.h>

#include "command_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "mechanics/units.h"
#include "model/document.h"
#include "model/editing.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

using tw::testing::run;

bool has(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

TEST(PanelSession, EditsUndoesAnimatesDeletesAndRefuses) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-panel-gui-{}", ::getpid());
    fs::remove_all(dir);
    for (const char* sub : {"home", "config", "data", "runtime"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = dir / "train.tw";
    fs::copy_file(fs::path(TW_DESIGNS_DIR) / "reduction-rack.tw", file);

    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = tw::model::readDocument(text);
    ASSERT_TRUE(doc.ok()) << doc.error();
    ASSERT_EQ(doc->objects.at(2).parentId, 1);
    const std::string bad = "3 apples";
    const auto parsed = tw::mechanics::parseValue(bad, tw::mechanics::Quantity::Plain);
    ASSERT_FALSE(parsed.ok());
    const auto refusal = tw::model::checkTypeChange(*doc, 1, tw::model::ObjectType::Rack);
    ASSERT_FALSE(refusal.ok);
    const std::string refused = "Rack Gear: " + refusal.reason;

    // Texts with quotes of every kind travel in a file, not on the command line.
    const fs::path expected = dir / "expected.json";
    std::ofstream(expected) << tw::model::Json{
        {"bad", bad},
        {"message", parsed.error()},
        {"refused", refused}}.dump();

    const std::string command = fmt::format(
        "cd '{0}' && HOME='{0}/home' XDG_CONFIG_HOME='{0}/config' XDG_DATA_HOME='{0}/data' "
        "XDG_RUNTIME_DIR='{0}/runtime' xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- "
        "/usr/bin/python3 '{1}' '{2}' '{3}' '{0}' '{4}' 2>&1",
        dir.string(), TW_PANEL_SESSION, TW_TOOL, file.string(), expected.string());
    const std::string out = run(command);
    SCOPED_TRACE(out);

    EXPECT_TRUE(has(out, "selected 2"));
    // The typed count reached the document, the report and the stage alike.
    EXPECT_TRUE(has(out, "report teeth 42"));
    EXPECT_NE(out.find("report label *2 "), std::string::npos);
    EXPECT_NE(out.find(" N=42 "), std::string::npos);
    EXPECT_NE(out.find("stage hud"), std::string::npos);
    EXPECT_NE(out.find("#2_42T"), std::string::npos);
    // A bad expression changes nothing and says why.
    EXPECT_TRUE(has(out, "bad tooltip ok"));
    EXPECT_TRUE(has(out, "bad text 42"));
    EXPECT_TRUE(has(out, "bad document teeth 42"));
    EXPECT_EQ(out.find("bad outline 0\n"), std::string::npos)
        << "no warning outline around the field";
    // Shift+Enter on the pitch diameter: the whole mesh group takes the new module.
    EXPECT_TRUE(has(out, fmt::format("module parent {0} child {0} teeth 42",
                                     tw::mechanics::formatNumber(100.0 / 42, 4))));
    EXPECT_TRUE(has(out, fmt::format("undo module {} teeth 42",
                                     tw::mechanics::formatNumber(doc->objects.at(2).module))));
    EXPECT_TRUE(has(out, fmt::format("undo teeth {}", doc->objects.at(2).N)));
    EXPECT_TRUE(has(out, "stopped still"));
    EXPECT_TRUE(has(out, "started moving"));
    EXPECT_NE(out.find("deleted ok"), std::string::npos);
    EXPECT_TRUE(has(out, "escape cleared"));
    EXPECT_TRUE(has(out, "refused tooltip ok"));
    EXPECT_TRUE(has(out, "refused enabled False"));
    EXPECT_TRUE(has(out, "exit 0"));
    EXPECT_EQ(out.find("killed"), std::string::npos);
    EXPECT_EQ(run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace

#endif
