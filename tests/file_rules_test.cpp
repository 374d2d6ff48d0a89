// Files written the way the system expects: through symbolic links to their
// target, keeping hard links, straight into devices and pipes, with the mode
// the umask gives, and leaving nothing behind when the writer is killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/file_io.h"
#include "app/shell_files.h"

namespace fs = std::filesystem;

namespace {

// Reads to end of file; a file that cannot be opened gives an empty string. On a FIFO the open
// waits for a writer and the read ends when the writer closes.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct ToolRun {
    // Stays -1 when there is no exit code to report.
    int status = -1;
    std::string out;
};

// Standard error joins the output unless `quiet`.
ToolRun tool(const std::string& args, bool quiet = false) {
    ToolRun r;
    // The arguments reach the shell unescaped, so callers put single quotes round paths.
    const std::string cmd = std::string(TW_TOOL) + " " + args + (quiet ? " 2>/dev/null" : " 2>&1");
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    // The wait status packs more than the exit code: on Linux an exit with 1 arrives as 256 and is
    // unpacked to 1 here.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class FileRules : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              fmt::format("tw_files_{}_{}", ::getpid(),
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        design = (dir / "design.tw").string();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // design.
        ASSERT_EQ(tool("new -o '" + design + "'").status, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        // Directory order is unspecified, so the names are sorted before they are compared. Dot
        // files are listed too, which lets a leftover temporary file show.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
    std::string design;
};

mode_t modeOf(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits: 0100640 becomes 0640.
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(FileRules, ASymbolicLinkKeepsPointingAtTheReplacedTarget) {
    // The result tests true on failure, so false means the file was written.
    ASSERT_FALSE(tw::app::writeFileAtomic(path("target.svg"), "old"));
    fs::create_symlink("target.svg", dir / "link.svg");
    // A dangling link makes the file it names.
    fs::create_symlink("made.svg", dir / "dangling.svg");
    for (const char* link : {"link.svg", "dangling.svg"})
        ASSERT_EQ(tool(fmt::format("export '{}' -o '{}'", design, path(link))).status, 0) << link;
    // Renaming a new file onto the link's own path would have left a regular file here.
    EXPECT_TRUE(fs::is_symlink(dir / "link.svg"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.svg"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(slurp(dir / "target.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(slurp(dir / "made.svg").rfind("<?xml", 0), 0u);
}

TEST_F(FileRules, AHardLinkedDocumentKeepsItsLinks) {
    ASSERT_FALSE(tw::app::writeFileAtomic(path("a.tw"), "old"));
    fs::create_hard_link(dir / "a.tw", dir / "b.tw");
    ASSERT_FALSE(tw::app::writeFileAtomic(path("a.tw"), "new text"));
    // A rename onto a.tw would give it a new inode and leave "old" under b.tw.
    EXPECT_EQ(slurp(dir / "b.tw"), "new text");
    EXPECT_EQ(fs::hard_link_count(dir / "a.tw"), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.tw", "b.tw", "design.tw"}));
}

TEST_F(FileRules, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    // The umask belongs to the whole process. The writes before it is restored use EXPECT, since a
    // failed ASSERT would return early and leave it changed for later tests.
    const mode_t saved = ::umask(027);
    EXPECT_FALSE(tw::app::writeFileAtomic(path("new.svg"), "x"));
    ::umask(0);
    EXPECT_FALSE(tw::app::writeFileAtomic(path("open.svg"), "x"));
    ::umask(saved);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(modeOf(path("new.svg")), 0640u);
    EXPECT_EQ(modeOf(path("open.svg")), 0666u);
    ::chmod(path("new.svg").c_str(), 0600);
    EXPECT_FALSE(tw::app::writeFileAtomic(path("new.svg"), "y"));
    // With a common umask of 022, a newly made file would have 0644 instead.
    EXPECT_EQ(modeOf(path("new.svg")), 0600u);
    EXPECT_EQ(slurp(dir / "new.svg"), "y");
}

TEST_F(FileRules, StandardOutputDevicesAndPipesAreWrittenDirectly) {
    // Quiet, because a message on standard error could land ahead of the XML and spoil the prefix
    // test.
    const ToolRun dash = tool(fmt::format("export '{}' --format svg -o -", design), true);
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.out.rfind("<?xml", 0), 0u);
    const ToolRun dev = tool(fmt::format("export '{}' --format dxf -o /dev/stdout", design), true);
    EXPECT_EQ(dev.status, 0);
    // A DXF file closes with an EOF marker, so finding it shows the end of the drawing came
    // through.
    EXPECT_NE(dev.out.find("EOF"), std::string::npos);
    EXPECT_FALSE(tw::app::writeFileAtomic("/dev/null", "into nothing"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    ASSERT_EQ(::mkfifo(path("pipe.svg").c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO blocks until both ends are open, so the reader needs its own thread, started
    // before the write. The string it fills is read only after the join.
    std::thread reader([&] { got = slurp(dir / "pipe.svg"); });
    EXPECT_FALSE(tw::app::writeFileAtomic(path("pipe.svg"), "through the pipe"));
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.svg"));
}

TEST_F(FileRules, OnlyRegularFilesAreReadAndAFifoNeverBlocks) {
    ASSERT_EQ(::mkfifo(path("x.tw").c_str(), 0600), 0);
    // Nobody writes to the FIFO: reading it must be refused, not wait.
    const ToolRun r = tool(fmt::format("check '{}'", path("x.tw")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("it is not a regular file"), std::string::npos) << r.out;
    EXPECT_FALSE(tw::app::readFile(dir.string()));
    // This device never reaches an end, so reading it whole would not return.
    EXPECT_FALSE(tw::app::readFile("/dev/zero"));
}

TEST_F(FileRules, LongNamesAndBadOutputNamesAreSaidPlainly) {
    // 251 + 4 fills the usual limit for one name, so a temporary name made by lengthening this one
    // would not fit.
    const std::string longName = std::string(251, 'n') + ".svg";  // 255 bytes
    EXPECT_EQ(tool(fmt::format("export '{}' -o '{}'", design, path(longName))).status, 0);
    EXPECT_TRUE(fs::exists(dir / longName));

    fs::create_directories(dir / "adir");
    struct Case {
        std::string out;
        std::string says;
    };
    for (const Case& c :
         {Case{path("adir") + "/", "it is a folder."}, Case{path("adir"), "it is a folder."},
          Case{"''", "the output file name is empty."}}) {
        // The empty name is already quoted; without quotes the shell would pass no argument at
        // all.
        const ToolRun r = tool(
            fmt::format("export '{}' -o {}", design, c.out == "''" ? c.out : "'" + c.out + "'"));
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// A writer killed at any moment leaves no temporary file: an unnamed one
// (O_TMPFILE) vanishes with it. Where unnamed files are switched off, the named
// one a killed writer leaves is removed by the next write to that folder.
TEST_F(FileRules, AKilledWriterLeavesNoTemporaryFile) {
    // A herringbone gear of many teeth: a mesh of several seconds' work.
    std::ofstream(dir / "heavy.tw")
        << R"({"rootId":1,"objects":{"1":{"type":"gear","N":400,"module":2,"thickness":400,)"
           R"("helix":{"form":"herringbone","angle":0.7}}}})";
    for (const int ms : {30, 200, 600, 1200}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // If the exec fails, _exit ends the child without running the exit handlers inherited from
        // the test process.
        if (pid == 0) {
            ::execl(TW_TOOL, TW_TOOL, "export", path("heavy.tw").c_str(), "--select", "1", "-o",
                    path("heavy.stl").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (const std::string& name : names())
            EXPECT_NE(name.rfind(".tw-tmp-", 0), 0u) << name << " after " << ms << " ms";
        // Each round starts without an output file; removing one that was never made is no error.
        fs::remove(dir / "heavy.stl");
    }

    // The named fallback: a file left by a writer that is gone, and one of a writer still running.
    const pid_t gone = ::fork();
    // The child exits at once and is then reaped, because a zombie would still hold its process
    // id.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string orphan = fmt::format(".tw-tmp-{}-0000abcd", gone);
    // The two names differ only in the process id, so that alone tells the orphan from the file of
    // a running writer, here the test itself.
    const std::string live = fmt::format(".tw-tmp-{}-0000abcd", ::getpid());
    std::ofstream(dir / orphan) << "half";
    std::ofstream(dir / live) << "half";
    ::setenv("TOOTHWRIGHT_NO_TMPFILE", "1", 1);
    EXPECT_FALSE(tw::app::writeFileAtomic(path("next.svg"), "next"));
    ::unsetenv("TOOTHWRIGHT_NO_TMPFILE");
    EXPECT_FALSE(fs::exists(dir / orphan));
    EXPECT_TRUE(fs::exists(dir / live));
    EXPECT_EQ(slurp(dir / "next.svg"), "next");
}
