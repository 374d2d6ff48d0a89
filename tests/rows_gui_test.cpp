// The rows of several object types in the real window, under a virtual
// display: a gear turned into an internal gear has its teeth clamped, a keyway
// bore shows in the drawing and the SVG export, screw holes that cannot fit
// raise the warning note, and a planetary set's output choice changes the
// ratio in the info box. Driven by tests/gui/rows_session.py.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "command_output.h"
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

std::string valueAfter(const std::string& out, const std::string& head) {
    const auto at = out.find(head + " ");
    if (at == std::string::npos) return "(missing)";
    const auto from = at + head.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

TEST(RowsSession, RetypesClampsBoresWarnsAndSwitchesTheOutput) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-rows-gui-{}", ::getpid());
    fs::remove_all(dir);
    for (const char* sub : {"home", "config", "data", "runtime"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // A driver, a 20-tooth gear meshing with it, and a planetary set on its axle driving its ring.
    tw::model::Document doc = tw::model::defaultDocument();
    const auto gear = tw::model::addChildObject(doc, doc.rootId, tw::model::ObjectType::Gear);
    const auto set = tw::model::addChildObject(doc, doc.rootId, tw::model::ObjectType::Planetary);
    ASSERT_EQ(gear, 2);
    ASSERT_EQ(set, 3);
    doc.objects.at(2).N = 20;
    tw::model::setRole(doc, 3, "ring", tw::model::Role::Output);
    ASSERT_EQ(doc.objects.at(3).roles.carrier, tw::model::Role::Fixed);
    const fs::path file = dir / "rows.tw";
    std::ofstream(file) << tw::model::documentText(doc);

    // What turning #2 into a ring gear around the 15-tooth driver allows at least.
    tw::model::Document ring = doc;
    tw::model::TypeBank bank;
    ASSERT_TRUE(tw::model::changeObjectType(ring, 2, tw::model::ObjectType::Internal, bank).ok);
    const int minTeeth = tw::model::teethRange(ring, 2).min;
    ASSERT_GT(minTeeth, 5);

    const std::string command = fmt::format(
        "cd '{0}' && HOME='{0}/home' XDG_CONFIG_HOME='{0}/config' XDG_DATA_HOME='{0}/data' "
        "XDG_RUNTIME_DIR='{0}/runtime' xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- "
        "/usr/bin/python3 '{1}/rows_session.py' '{2}' '{3}' '{0}' 2>&1",
        dir.string(), TW_GUI_DIR, TW_TOOL, file.string());
    const std::string out = run(command);
    SCOPED_TRACE(out);
    EXPECT_TRUE(has(out, fmt::format("internal teeth {}", minTeeth)));
    EXPECT_TRUE(has(out, "rows fit")) << valueAfter(out, "rows past the panel:");
    EXPECT_TRUE(has(out, "keyway hole keyway 20"));
    EXPECT_TRUE(has(out, "keyway drawing changed"));
    EXPECT_TRUE(has(out, "keyway svg differs"));
    EXPECT_TRUE(has(out, "list focus kept"));
    EXPECT_TRUE(has(out, "list keys kept"));
    EXPECT_TRUE(has(out, "list menu open"));
    EXPECT_TRUE(has(out, "screws dropped warned"));
    EXPECT_TRUE(has(out, "field in place yes")) << valueAfter(out, "field in place");
    EXPECT_EQ(valueAfter(out, "stepper action"), "4.1");
    EXPECT_EQ(valueAfter(out, "name row"), "Driver");
    // Carrier fixed, ring output: ring / sun = S / R; ring fixed, carrier output: S / (S + R).
    const int sun = doc.objects.at(3).sunN, ringN = doc.objects.at(3).ringN;
    const auto ratio = [](double r) { return "1:" + tw::mechanics::formatNumber(1 / r, 2); };
    EXPECT_EQ(valueAfter(out, "ratio before"), ratio(double(sun) / ringN));
    EXPECT_EQ(valueAfter(out, "ratio after"), ratio(double(sun) / (sun + ringN)));
    EXPECT_EQ(out.find("Traceback"), std::string::npos);
    EXPECT_EQ(run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace

#endif
