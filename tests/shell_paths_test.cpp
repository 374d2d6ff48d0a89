// Paths between the system and the shell protocol's JSON: whatever bytes the
// system gives come back the same, whether or not they are UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

namespace {

struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tw-args-" + std::to_string(::getpid()));
    TempDir() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const char* name) const { return (path / name).string(); }
};

}  // namespace

TEST(LaunchArguments, TheFirstReadableDocumentIsOpenedAndEveryArgumentBeforeItIsReported) {
    TempDir d;
    std::filesystem::create_directories(d / "folder.tw");
    ASSERT_EQ(::mkfifo((d / "pipe.tw").c_str(), 0600), 0);  // no writer: must not block
    std::ofstream(d / "notes.txt") << "{}";
    std::ofstream(d / "good.tw") << "{}";
    std::ofstream(d / "later.tw") << "{}";
    std::filesystem::create_symlink(d / "good.tw", d / "link.tw");
    std::filesystem::create_symlink(d / "gone.tw", d / "dangling.tw");

    const ArgumentChoice choice = chooseDocumentArgument(
        {d / "folder.tw", d / "missing.tw", d / "pipe.tw", d / "notes.txt", d / "dangling.tw",
         d / "link.tw", d / "later.tw", d / "also-missing.tw"});
    EXPECT_EQ(choice.open, d / "link.tw");  // links are followed
    EXPECT_EQ(choice.problems,
              (std::vector<std::string>{
                  "open " + (d / "folder.tw") + ": it is a folder",
                  "open " + (d / "missing.tw") + ": No such file or directory",
                  "open " + (d / "pipe.tw") + ": it is not a regular file",
                  "open " + (d / "notes.txt") + ": it is not a .tw or .tw3 document",
                  "open " + (d / "dangling.tw") + ": No such file or directory",
              }));

    // Nothing usable: every argument is named, nothing is opened.
    const ArgumentChoice none = chooseDocumentArgument({d / "folder.tw", "/dev/null"});
    EXPECT_FALSE(none.open);
    EXPECT_EQ(none.problems.size(), 2u);
    EXPECT_FALSE(chooseDocumentArgument({}).open);

    // A file the user may not read (root reads everything, so only checked for others).
    std::ofstream(d / "locked.tw") << "{}";
    std::filesystem::permissions(d / "locked.tw", std::filesystem::perms::none);
    if (::geteuid() != 0) {
        const ArgumentChoice locked = chooseDocumentArgument({d / "locked.tw", d / "good.tw"});
        EXPECT_EQ(locked.open, d / "good.tw");
        EXPECT_EQ(locked.problems,
                  std::vector<std::string>{"open " + (d / "locked.tw") + ": Permission denied"});
    }
}
