// The desktop program's command line as a person meets it: arguments that
// cannot be opened (a folder, a missing file, a FIFO nobody writes to) are each
// named on standard error, the first document that can be opened is, the rest
// are ignored, and what reading it left out is said in a message over the
// window. Driven by tests/gui/arguments.py under a virtual display.
#include <gtest/gtest.h>

#include "command_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "model/document.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

using tw::testing::run;

TEST(DesktopProgram, ArgumentsThatCannotBeOpenedAreNamedAndTheFirstDocumentOpens) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-arguments-{}", ::getpid());
    fs::remove_all(dir);
    for (const char* sub : {"home", "config", "data", "runtime", "folder.tw"})
        fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((dir / "pipe.tw").c_str(), 0600), 0);
    std::ofstream(dir / "dropping.tw")
        << R"({"rootId":1,"objects":{"1":{"type":"gear","N":30},"2":{"type":"wheel","parentId":1}}})";
    std::ofstream(dir / "later.tw") << tw::model::documentText(tw::model::defaultDocument());

    const std::string script = fs::path(TW_GUI_SESSION).parent_path() / "arguments.py";
    const std::string command = fmt::format(
        "env HOME='{0}/home' XDG_CONFIG_HOME='{0}/config' XDG_DATA_HOME='{0}/data' "
        "XDG_RUNTIME_DIR='{0}/runtime' timeout 120 xvfb-run -a -s '-screen 0 1400x900x24' "
        "dbus-run-session -- /usr/bin/python3 '{1}' '{2}' '{0}' 2>&1",
        dir.string(), script, TW_TOOL);
    const std::string out = run(command);
    SCOPED_TRACE(out);

    EXPECT_NE(out.find("window dropping.tw - Toothwright"), std::string::npos);
    EXPECT_NE(out.find("message box"), std::string::npos);
    EXPECT_NE(out.find("exit 0"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    const std::string d = dir.string();
    for (const std::string& line :
         {"stderr: open " + d + "/folder.tw: it is a folder\n",
          "stderr: open " + d + "/missing.tw: No such file or directory\n",
          "stderr: open " + d + "/pipe.tw: it is not a regular file\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // Nothing is said of the document opened or of the one after it.
    EXPECT_EQ(out.find("dropping.tw:"), std::string::npos);
    EXPECT_EQ(out.find("later.tw"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace

#endif
