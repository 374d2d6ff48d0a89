// The command-line tool as a user meets it: a real process, real files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/document.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs the tool with a shell command line; standard error joins the output.
ToolRun tool(const std::string& args) {
    ToolRun r;
    FILE* p = ::popen((std::string(TW_TOOL) + " " + args + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tw_cli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    fs::path dir;
};

}  // namespace

TEST_F(Cli, NewWritesTheDefaultDocumentAndCheckReadsIt) {
    ASSERT_EQ(tool("new -o " + path("a.tw")).status, 0);
    std::ifstream in(path("a.tw"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, tw::model::documentText(tw::model::defaultDocument()));
    const ToolRun check = tool("check " + path("a.tw"));
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "1 object, 0 warnings\n");
}

TEST_F(Cli, CheckCountsObjectsKeptAndWarnings) {
    write("t.tw", R"({"rootId":1,"objects":{"1":{"type":"gear","N":8},)"
                  R"("2":{"type":"gear","parentId":1,"N":30},"3":{"type":"gear","parentId":77}}})");
    const ToolRun r = tool("check " + path("t.tw"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2 objects, 1 warning\n");
}

TEST_F(Cli, ReportGivesTheGearGeometry) {
    ASSERT_EQ(tool("new -o " + path("a.tw")).status, 0);
    const ToolRun r = tool("report --json " + path("a.tw"));
    ASSERT_EQ(r.status, 0);
    const auto report = nlohmann::json::parse(r.out);
    const auto& g = report.at("objects").at(0).at("geometry");
    EXPECT_EQ(report["objects"][0]["type"], "gear");
    EXPECT_DOUBLE_EQ(g.at("r").get<double>(), 15);
    EXPECT_NEAR(g.at("rb").get<double>(), 14.0954, 1e-4);
    EXPECT_NEAR(g.at("rStar").get<double>(), 14.1279, 1e-4);
    EXPECT_EQ(g.at("segmentsPerTooth"), 12);
    EXPECT_EQ(g.at("totalSegments"), 180);
    EXPECT_LT(g.at("maxFitError").get<double>(), 0.002);
    EXPECT_EQ(g.at("outline").get<std::string>().substr(0, 1), "M");
    EXPECT_EQ(g.at("outline").get<std::string>().back(), 'Z');
    const ToolRun text = tool("report " + path("a.tw"));
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("#1 Spur Gear"), std::string::npos);
    EXPECT_NE(text.out.find("totalSegments: 180"), std::string::npos);
}

TEST_F(Cli, FailuresAreOneSentenceAndLeaveNoFile) {
    write("bad.tw", "{\"rootId\": 1,\n \"objects\": [}");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"check " + path("missing.tw"), "No such file"},
        {"check " + path("bad.tw"), "at line 2, column"},
        {"check " + dir.string(), "folder"},
        {"report --bogus " + path("bad.tw"), "--help"},
        {"new -o " + path("nofolder/x.tw"), "cannot write"},
    };
    for (const auto& c : cases) {
        const ToolRun r = tool(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // Nothing half-written is left beside the targets.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "bad.tw") << e.path();
}

TEST_F(Cli, ShareAndImportRoundTrip) {
    const std::string design = std::string(TW_DESIGNS_DIR) + "/reduction-rack.tw";
    const ToolRun share = tool("share " + design);
    ASSERT_EQ(share.status, 0) << share.out;
    ASSERT_EQ(share.out.rfind("https://toothwright.org/#t3:", 0), 0u) << share.out;
    ASSERT_EQ(share.out.back(), '\n');
    const std::string address = share.out.substr(0, share.out.size() - 1);

    // The whole address, wrapped as a mail program would, and the bare code.
    const std::string wrapped = "'" + address.substr(0, 50) + "\n  " + address.substr(50) + "'";
    for (const std::string& arg : {wrapped, address.substr(address.find('#') + 1)}) {
        ASSERT_EQ(tool("import " + arg + " -o " + path("b.tw")).status, 0);
        std::ifstream in(path("b.tw"));
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        auto doc = tw::model::readDocument(text);
        ASSERT_TRUE(doc.ok());
        std::ifstream orig(design);
        auto expected =
            tw::model::readDocument(std::string((std::istreambuf_iterator<char>(orig)), {}));
        expected->view.reset();
        EXPECT_EQ(*doc, *expected);
        EXPECT_EQ(text, tw::model::documentText(*doc));
    }
}

TEST_F(Cli, ShareAndImportRefuseWhatTheyCannotRead) {
    write("old.gear", "QWERTYUIOP\n");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"import t3:AAAA -o " + path("x.tw"), "That doesn't look like a Toothwright share link."},
        {"import 'https://toothwright.org/#t3:eJyLjgUAARUAuQ' -o " + path("x.tw"),
         "That doesn't look like a Toothwright share link."},
        {"import '  ' -o " + path("x.tw"), "empty"},
        {"share " + path("old.gear"),
         "could not be read as a Toothwright 3 or Toothwright 2 document"},
        {"share " + path("missing.tw"), "No such file"},
    };
    for (const auto& c : cases) {
        const ToolRun r = tool(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    EXPECT_FALSE(fs::exists(path("x.tw")));
}

TEST_F(Cli, VersionAndHelp) {
    const ToolRun v = tool("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("toothwright ", 0), 0u);
    const ToolRun h = tool("--help");
    EXPECT_EQ(h.status, 0);
    for (const char* cmd : {"new", "check", "report", "share", "import"})
        EXPECT_NE(h.out.find(cmd), std::string::npos);
}

TEST(ReferenceDesigns, ReadAndWriteBackUnchanged) {
    for (const char* name : {"reduction-rack.tw", "mixed-100.tw"}) {
        std::ifstream in(std::string(TW_DESIGNS_DIR) + "/" + name);
        ASSERT_TRUE(in) << name;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        auto doc = tw::model::readDocument(text);
        ASSERT_TRUE(doc.ok()) << doc.error();
        auto again = tw::model::readDocument(tw::model::documentText(*doc));
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *doc);
    }
}
