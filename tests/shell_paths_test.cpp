// Paths between the system and the shell protocol's JSON: whatever bytes the
// system gives come back the same, whether or not they are UTF-8.
#include <gtest/gtest.h>

#include "app/share_code.h"
#include "app/shell_files.h"

using namespace tw::app;

TEST(ShellPaths, EveryPathSurvivesItsTextForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/gears.tw", "/home/ann/gears.tw"},
        {"/home/ann/Zahnräder ü.tw", "/home/ann/Zahnräder ü.tw"},
        {std::string("/tmp/x\xff y.tw"), "file:///tmp/x%FF%20y.tw"},
        {std::string("/tmp/\xc3(.tw"), "file:///tmp/%C3%28.tw"},
        // A UTF-8 path that looks like the escaped form is escaped too, so it stays itself.
        {"file:///tmp/a.tw", "file://file%3A///tmp/a.tw"},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(pathText(path), text);
        EXPECT_TRUE(isValidUtf8(pathText(path)));
        EXPECT_EQ(pathFromText(pathText(path)), path);
    }
    EXPECT_EQ(pathFromText("file:///a%G1.tw"), std::nullopt);
    EXPECT_EQ(pathFromText("file:///a%0"), std::nullopt);
    EXPECT_EQ(pathFromText("file:///a%00.tw"), std::nullopt);
}

TEST(ShellPaths, NamesAndRelativePaths) {
    EXPECT_EQ(shownFileName(std::string("/tmp/x\xff.tw")), "x\xEF\xBF\xBD.tw");
    EXPECT_EQ(shownFileName("/tmp/gears.tw"), "gears.tw");
    EXPECT_EQ(absolutePath("a.tw", "/work/d"), "/work/d/a.tw");
    EXPECT_EQ(absolutePath("sub/a.tw", "/work/d/"), "/work/d/sub/a.tw");
    EXPECT_EQ(absolutePath("/abs/a.tw", "/work/d"), "/abs/a.tw");
}
