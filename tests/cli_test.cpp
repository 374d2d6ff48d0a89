// The command-line tool as a user meets it: a real process, real files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/document.h"

namespace fs = std::filesystem;

namespace {

// The status starts at -1 and keeps a negative value for a run that did not end by a normal exit,
// so it cannot be mistaken for success or for an exit code, which lies in 0 to 255.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs the tool with a shell command line; standard error joins the output.
ToolRun tool(const std::string& args) {
    ToolRun r;
    // The arguments go to the shell as they stand, so callers can use quotes and redirections such
    // as "< file", and must quote what has to stay one argument. The redirection of standard error
    // comes last, after the caller's text.
    FILE* p = ::popen((std::string(TW_TOOL) + " " + args + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose waits for the command and returns a wait status, not an exit code, hence the two
    // macros. It has to come after the output is read to its end: closing the pipe early could cut
    // off a tool that is still writing.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Gives a test a folder of its own, made before its body and removed after it, so a test may count
// on finding there just the files it wrote or had the tool write.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart, and the test name
        // keeps apart the tests of one process. The suite's name is not part of it, so a derived
        // fixture should not count on a separate folder for a test of the same name.
        dir = fs::temp_directory_path() /
              ("tw_cli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // This runs after a failed ASSERT too, since that leaves just the test body, so a failing test
    // leaves no folder behind.
    void TearDown() override { fs::remove_all(dir); }
    // The result is pasted unquoted into shell lines, so names given here must hold no spaces or
    // characters special to the shell.
    std::string path(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const std::string& text) const {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the tool is started on it. Binary mode keeps the bytes exactly as given.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    fs::path dir;
};

}  // namespace

TEST_F(Cli, NewWritesTheDefaultDocumentAndCheckReadsIt) {
    ASSERT_EQ(tool("new -o " + path("a.tw")).status, 0);
    std::ifstream in(path("a.tw"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Compared as text, not as parsed documents, so a difference in formatting or key order
    // between the tool and the library fails as well.
    EXPECT_EQ(text, tw::model::documentText(tw::model::defaultDocument()));
    const ToolRun check = tool("check " + path("a.tw"));
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "1 object, 0 warnings\n");
}

TEST_F(Cli, CheckCountsObjectsKeptAndWarnings) {
    // Three objects go in and two are kept. The dropped one still counts as a warning: one drop,
    // one undercut and one contact ratio make the 3 in the summary.
    write("t.tw", R"({"rootId":1,"objects":{"1":{"type":"gear","N":8},)"
                  R"("2":{"type":"gear","parentId":1,"N":30},"3":{"type":"gear","parentId":77}}})");
    const ToolRun r = tool("check " + path("t.tw"));
    EXPECT_EQ(r.status, 0);
    // The 8-tooth pinion is undercut, and the undercut leaves its mesh with the
    // 30-tooth gear a contact ratio below 1: the summary, then one line each.
    // Object 3 hangs from nothing and is dropped, which is told first.
    EXPECT_EQ(r.out,
              "2 objects, 3 warnings\n#3: dropped: its parent #77 is not in the document\n"
              "#1: Undercut: consider a profile shift\n"
              "#2: Contact ratio 0.84 < 1 with #1\n");
    // Alone, the same pinion has no mesh to judge, so the contact ratio warning goes away. This
    // case also covers the singular wording and the name printed after the number.
    write("n.tw", R"({"rootId":1,"objects":{"1":{"type":"gear","N":8,"name":"Pinion"}}})");
    EXPECT_EQ(tool("check " + path("n.tw")).out,
              "1 object, 1 warning\n#1 Pinion: Undercut: consider a profile shift\n");
}

TEST_F(Cli, ReportGivesTheGearGeometry) {
    ASSERT_EQ(tool("new -o " + path("a.tw")).status, 0);
    const ToolRun r = tool("report --json " + path("a.tw"));
    ASSERT_EQ(r.status, 0);
    // Standard error is joined to the output, so parsing succeeds only if the tool printed nothing
    // besides the JSON.
    const auto report = nlohmann::json::parse(r.out);
    const auto& g = report.at("objects").at(0).at("geometry");
    EXPECT_EQ(report["objects"][0]["type"], "gear");
    EXPECT_DOUBLE_EQ(g.at("r").get<double>(), 15);
    // The base radius is r·cos of the pressure angle: 15·cos 20° = 14.0954.
    EXPECT_NEAR(g.at("rb").get<double>(), 14.0954, 1e-4);
    EXPECT_NEAR(g.at("rStar").get<double>(), 14.1279, 1e-4);
    EXPECT_EQ(g.at("segmentsPerTooth"), 12);
    // 12 segments for each of the default gear's 15 teeth: 12·15 = 180.
    EXPECT_EQ(g.at("totalSegments"), 180);
    EXPECT_LT(g.at("maxFitError").get<double>(), 0.002);
    // The outline is SVG path data: it must begin with a move and end by closing the path.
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
        // Both output streams are counted together, so a usage text or a second message after the
        // sentence would fail here.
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
    // rfind with position 0 can match only at the start, so this is a prefix test. It is used the
    // same way in the tests below.
    ASSERT_EQ(share.out.rfind("https://toothwright.org/#t3:", 0), 0u) << share.out;
    ASSERT_EQ(share.out.back(), '\n');
    // Drops the newline that ends the output, so that what remains is the bare address.
    const std::string address = share.out.substr(0, share.out.size() - 1);

    // The whole address, wrapped as a mail program would, and the bare code.
    const std::string wrapped = "'" + address.substr(0, 50) + "\n  " + address.substr(50) + "'";
    // The single quotes in the wrapped form keep its line break and spaces inside one shell
    // argument. The other form starts after the '#', so it still carries the "t3:" mark. Both
    // write to b.tw, so the second import also has to replace an existing file.
    for (const std::string& arg : {wrapped, address.substr(address.find('#') + 1)}) {
        ASSERT_EQ(tool("import " + arg + " -o " + path("b.tw")).status, 0);
        std::ifstream in(path("b.tw"));
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        auto doc = tw::model::readDocument(text);
        ASSERT_TRUE(doc.ok());
        std::ifstream orig(design);
        auto expected =
            tw::model::readDocument(std::string((std::istreambuf_iterator<char>(orig)), {}));
        // A share link does not carry the view, so it is cleared from the original before the two
        // documents are compared.
        expected->view.reset();
        EXPECT_EQ(*doc, *expected);
        // The imported file must also be in the form the library writes, not merely read back as
        // an equal document.
        EXPECT_EQ(text, tw::model::documentText(*doc));
    }
}

// The blank code is quoted so that it reaches the tool as an argument; unquoted, the shell would
// drop it and a different error would be tested.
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
    // The import cases above name x.tw as their target, so a refused code must not have created
    // it.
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
        // Compares documents, not text: the design files may be laid out differently from what
        // documentText writes, but a second reading must find the same content.
        auto again = tw::model::readDocument(tw::model::documentText(*doc));
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *doc);
    }
}

TEST_F(Cli, ReportPosesTheTrainAndShowsTheHud) {
    constexpr double kPi = tw::model::kPi;
    write("t.tw",
          R"({"rootId":1,"objects":{"1":{"type":"gear"},)"
          R"("2":{"type":"gear","parentId":1,"connection":"mesh","N":30},)"
          R"("3":{"type":"rack","parentId":1,"connection":"mesh","angle":3.14159265358979}}})");
    // Time is in seconds and speed in turns per minute: 6 rpm for 10 s is 6·10/60 = 1 turn of the
    // root.
    const ToolRun r = tool("report --json --time 10 " + path("t.tw"));
    ASSERT_EQ(r.status, 0) << r.out;
    const auto report = nlohmann::json::parse(r.out);
    const auto& objects = report.at("objects");
    // After 10 s at 6 rpm the root has turned once; its 30-tooth mate half a turn back.
    EXPECT_NEAR(objects[0].at("rot").get<double>(), 2 * kPi, 1e-9);
    // The mate starts at π + π/30, where π/30 is half of its tooth pitch of 2π/30. At -3 rpm it
    // turns by -π in 10 s, which leaves π/30.
    EXPECT_NEAR(objects[1].at("rot").get<double>(), kPi + kPi / 30 - kPi, 1e-9);
    EXPECT_DOUBLE_EQ(objects[1].at("rpm").get<double>(), -3);
    // The ratio is -15/30: half the speed, and negative because two external gears turn opposite
    // ways. It gives the rpm above as 6·(-0.5) = -3.
    EXPECT_DOUBLE_EQ(objects[1].at("ratio").get<double>(), -0.5);
    // The centre distance is the sum of the pitch radii, 15 + 30. The pair's "a" below is the same
    // length.
    EXPECT_NEAR(objects[1].at("x").get<double>(), 45, 1e-9);
    EXPECT_EQ(objects[1].at("level"), 0);
    // travel = r·(θ − w): the rack at the connection angle w = π starts half a turn back.
    EXPECT_NEAR(objects[2].at("travel").get<double>(), 15 * (2 * kPi - 3.14159265358979), 1e-9);
    EXPECT_EQ(objects[2].at("ex").size(), 2u);
    ASSERT_EQ(report.at("pairs").size(), 2u);
    EXPECT_EQ(report.at("pairs")[0].at("kind"), "external");
    EXPECT_DOUBLE_EQ(report.at("pairs")[0].at("a").get<double>(), 45);
    EXPECT_EQ(report.at("pairs")[1].at("kind"), "rackChild");
    // The rack's pair has no lag, and the report says so with a null instead of leaving the key
    // out.
    EXPECT_TRUE(report.at("pairs")[1].at("lag").is_null());
    EXPECT_EQ(report.at("hud"), nlohmann::json::array({"D1 1 rev"}));

    const ToolRun hud = tool("report --select 2 " + path("t.tw"));
    EXPECT_EQ(hud.status, 0);
    // No time is given here, so the train stands at its start and the gear shows 0 rev. The
    // selected object's line comes first in the readable report.
    EXPECT_EQ(hud.out.substr(0, hud.out.find('\n')), "#2 30T 0 rev");
    EXPECT_NE(tool("report --select 9 " + path("t.tw")).status, 0);
}

TEST_F(Cli, ReadableReportShowsFiguresInTheDocumentsUnits) {
    write("m.tw", R"({"rootId":1,"objects":{"1":{"type":"gear"}}})");
    write("i.tw",
          R"({"rootId":1,"settings":{"unitSystem":"imperial"},"objects":{"1":{"type":"gear"}}})");
    const ToolRun metric = tool("report " + path("m.tw"));
    const ToolRun imperial = tool("report " + path("i.tw"));
    // The searched text includes the indent and the line end, so the whole line must match: 17
    // without trailing zeros, while rb keeps four decimals.
    EXPECT_NE(metric.out.find("  ra: 17 mm\n"), std::string::npos) << metric.out;
    EXPECT_NE(metric.out.find("  rb: 14.0954 mm\n"), std::string::npos) << metric.out;
    // The same tip radius in inches: 17/25.4 = 0.66929, shown as 0.6693. The speed below has no
    // length in it and reads the same in both systems.
    EXPECT_NE(imperial.out.find("  ra: 0.6693 in\n"), std::string::npos) << imperial.out;
    EXPECT_NE(imperial.out.find("  rpm: 6 rpm\n"), std::string::npos) << imperial.out;
}

TEST_F(Cli, CheckAndReportTellWhatReadingDroppedOrChanged) {
    // Four objects, three troubles: 0.87266 rad is 50°, too large a pressure angle; a type that is
    // unknown; and an internal gear meshing with another internal gear. Only the unknown type
    // costs an object, so three are kept.
    write("t.tw",
          R"({"rootId":1,"objects":{"1":{"type":"gear","pressureAngle":0.8726646259971648},)"
          R"("2":{"type":"sprocket","name":"Old","parentId":1},)"
          R"("3":{"type":"internal","parentId":1,"connection":"axle","N":60},)"
          R"("4":{"type":"internal","name":"Ring","parentId":3,"connection":"mesh","N":80}}})");
    const ToolRun check = tool("check " + path("t.tw"));
    EXPECT_EQ(check.status, 0);
    // Matches up to the comma, which leaves the number of warnings open. The lines looked for
    // below begin and end with a newline, so they must stand whole, in whatever order.
    EXPECT_EQ(check.out.rfind("3 objects, ", 0), 0u) << check.out;
    for (const char* line : {"\n#2 Old: dropped: its type \"sprocket\" is unknown\n",
                             "\n#1: pressure angle 50° brought to 35°\n",
                             "\n#4 Ring: an Internal Gear can't mesh with an Internal Gear; it now "
                             "joins #3 by \"axle\"\n"})
        EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;

    const ToolRun json = tool("report --json " + path("t.tw"));
    ASSERT_EQ(json.status, 0) << json.out;
    const auto report = nlohmann::json::parse(json.out);
    // A dropped object has no entry among the objects to carry its warning, so it is listed apart
    // with its id and name. A changed object keeps its note in its own warnings.
    EXPECT_EQ(report.at("dropped"),
              nlohmann::json::parse(
                  R"([{"id":2,"name":"Old","note":"dropped: its type \"sprocket\" is unknown"}])"));
    EXPECT_EQ(report.at("objects").at(0).at("warnings").at(0), "pressure angle 50° brought to 35°");
    const ToolRun text = tool("report " + path("t.tw"));
    // What was dropped is told before anything else in the readable report.
    EXPECT_EQ(text.out.rfind("reading: #2 \"Old\" dropped: its type \"sprocket\" is unknown\n", 0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("  warning: pressure angle 50° brought to 35°\n"), std::string::npos);
}

TEST_F(Cli, ControlCharactersInNamesNeverReachTheTerminalRaw) {
    // A name that would clear the screen, start a line of its own and, as a
    // C1 control, open an escape sequence.
    write("t.tw",
          R"({"rootId":1,"objects":{"1":{"type":"gear","N":8,"name":"A\u001b[2J\nB\u009b\u0007"},)"
          R"("2":{"type":"gear","parentId":1,"name":"x\u001b]0;t\u0007","N":30}}})");
    // Tells whether output holds a control character a terminal could act on. Newlines are let
    // through because the tool ends its own lines with them. The bytes are taken as unsigned, or
    // those of UTF-8 text could be negative and count as below 0x20. U+009B is sought as its
    // two-byte sequence, since a byte such as 0xc2 also begins harmless characters like the degree
    // sign.
    const auto raw = [](const std::string& out) {
        for (const unsigned char c : out)
            if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
        return out.find("\xc2\x9b") != std::string::npos;
    };
    for (const std::string args :
         {"check ", "report ", "report --select 1 ", "report --select 2 "}) {
        const ToolRun r = tool(args + path("t.tw"));
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_FALSE(raw(r.out)) << args << r.out;
    }
    // The check above lets newlines pass, so this one proves that the newline in the name is
    // written as a visible \n and cannot start a forged line.
    EXPECT_NE(tool("check " + path("t.tw")).out.find("#1 A\\x1b[2J\\nB\\u009b\\x07: Undercut"),
              std::string::npos);
    EXPECT_NE(tool("report " + path("t.tw")).out.find("#2 Spur Gear \"x\\x1b]0;t\\x07\"\n"),
              std::string::npos);
    ASSERT_EQ(tool("export " + path("t.tw") + " --select all -o " + path("t.obj")).status, 0);
    std::ifstream in(path("t.obj"), std::ios::binary);
    const std::string obj((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(raw(obj));
    // In the mesh file the escape character is left out and the newline becomes an underscore, so
    // the name stays on its own "o" line.
    EXPECT_NE(obj.find("\no A[2J_B"), std::string::npos) << obj.substr(0, 200);
}

// The ids cover zero, a negative, a word, a fraction, a whole number just above 10^12 and one too
// large for 64 bits. They must be refused as bad input, not rounded, wrapped round or looked up in
// the document.
TEST_F(Cli, SelectOfAnIdNoObjectCanHaveSaysSo) {
    write("t.tw", R"({"rootId":1,"objects":{"1":{"type":"gear"}}})");
    for (const std::string command : {"report", "export", "render"})
        for (const std::string id :
             {"0", "-3", "abc", "1.5", "1000000000001", "99999999999999999999"}) {
            // The report prints to standard output, while the other two commands get a target
            // whose extension suits them, so the id is what is wrong in the command.
            const std::string out =
                command == "report" ? "" : " -o " + path(command == "render" ? "a.png" : "a.svg");
            const ToolRun r = tool(command + " " + path("t.tw") + " --select " + id + out);
            // Asks for exactly 1, where other tests accept any failure, so a crash cannot pass for
            // a refusal.
            EXPECT_EQ(r.status, 1) << command << " " << id << ": " << r.out;
            EXPECT_NE(r.out.find("--select takes"), std::string::npos)
                << command << " " << id << ": " << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    // An id that could exist but does not names the file.
    const ToolRun r = tool("report " + path("t.tw") + " --select 7");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("there is no object #7"), std::string::npos) << r.out;
}

TEST_F(Cli, ImportReadsTheCodeFromAFileOrStandardInput) {
    const std::string design = std::string(TW_DESIGNS_DIR) + "/mixed-100.tw";
    const ToolRun share = tool("share " + design);
    ASSERT_EQ(share.status, 0) << share.out;
    // This is the whole address with its final newline, just as the tool printed it, so saving the
    // output of share to a file must be enough for import.
    write("code.txt", share.out);
    ASSERT_EQ(tool("import " + path("code.txt") + " -o " + path("a.tw")).status, 0);
    // A single dash stands for standard input, and the shell feeds it from the file.
    const ToolRun piped = tool("import - -o " + path("b.tw") + " < " + path("code.txt"));
    ASSERT_EQ(piped.status, 0) << piped.out;
    std::ifstream a(path("a.tw")), b(path("b.tw"));
    const std::string ta((std::istreambuf_iterator<char>(a)), {}),
        tb((std::istreambuf_iterator<char>(b)), {});
    // Without this, two files that were empty or could not be opened would count as equal in the
    // next check.
    EXPECT_GT(ta.size(), 1000u);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(tool("check " + path("a.tw")).out.rfind("100 objects", 0), 0u);
    // A file that holds no code says so, as a bad code on the command line does.
    write("junk.txt", "hello");
    const ToolRun junk = tool("import " + path("junk.txt") + " -o " + path("c.tw"));
    EXPECT_NE(junk.status, 0);
    EXPECT_FALSE(fs::exists(path("c.tw")));
}

class CliExport : public Cli {
  protected:
    void SetUp() override {
        // Must come first: it creates the folder that the write below needs.
        Cli::SetUp();
        // Two meshing gears, the second named with a '#'.
        write("two.tw",
              R"({"rootId":1,"objects":{"1":{"type":"gear"},)"
              R"("2":{"type":"gear","name":"Cog #2","parentId":1,"connection":"mesh","N":20}}})");
    }
    std::string read(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The document comes first and the options after it, so args may hold several options and the
    // target.
    ToolRun exportHere(const std::string& args) const {
        return tool("export " + path("two.tw") + " " + args);
    }
};

TEST_F(CliExport, MeshesNeedASelectionOrAll) {
    // A mesh export without a selection is refused, while the SVG exports in the next test need
    // none.
    const ToolRun none = exportHere("-o " + path("a.stl"));
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.out.find("Select an object first."), std::string::npos) << none.out;
    EXPECT_FALSE(fs::exists(path("a.stl")));

    ASSERT_EQ(exportHere("--select all -o " + path("all.obj")).status, 0);
    const std::string obj = read("all.obj");
    size_t objects = 0;
    // An object line counts when a newline comes before it, so the letter o elsewhere in a line is
    // not taken for one. The search goes on from the next character after each hit.
    for (size_t at = obj.find("\no "); at != std::string::npos; at = obj.find("\no ", at + 1))
        ++objects;
    EXPECT_EQ(objects, 2u);
    // In OBJ files '#' begins a comment, so the name "Cog #2" has to be written without it.
    EXPECT_NE(obj.find("\no Cog_2\n"), std::string::npos);
    EXPECT_EQ(exportHere("--select 2 -o " + path("one.stl")).status, 0);
    EXPECT_EQ(exportHere("--select all -o " + path("all.stl")).status, 0);
    // A mesh of both gears holds more triangles than a mesh of one, so its file must be larger.
    // This shows that "all" took in more than the selected gear.
    EXPECT_GT(fs::file_size(path("all.stl")), fs::file_size(path("one.stl")));
    const ToolRun bad = exportHere("--select some -o " + path("x.svg"));
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("--select"), std::string::npos) << bad.out;
}

TEST_F(CliExport, LayersAndToleranceCanBeSetForOneExport) {
    ASSERT_EQ(exportHere("-o " + path("plain.svg")).status, 0);
    ASSERT_EQ(exportHere("--guides off --marks off --labels off -o " + path("bare.svg")).status, 0);
    // The groups are looked for in both files: finding them in the plain one proves that the ids
    // are right, so their absence from the bare one means something.
    const std::string plain = read("plain.svg"), bare = read("bare.svg");
    for (const char* group : {"id=\"guides\"", "id=\"center-marks\"", "id=\"labels\""}) {
        EXPECT_NE(plain.find(group), std::string::npos) << group;
        EXPECT_EQ(bare.find(group), std::string::npos) << group;
    }
    // The document's own choice is overridden both ways.
    write("off.tw", R"({"rootId":1,"settings":{"guides":false},"objects":{"1":{"type":"gear"}}})");
    // The document turns guides off and the option turns them on, so the option must win in this
    // direction too.
    ASSERT_EQ(tool("export " + path("off.tw") + " --guides on -o " + path("on.svg")).status, 0);
    EXPECT_NE(read("on.svg").find("id=\"guides\""), std::string::npos);

    ASSERT_EQ(exportHere("-o " + path("fine.dxf")).status, 0);
    ASSERT_EQ(exportHere("--tolerance 0.2 -o " + path("coarse.dxf")).status, 0);
    // A larger tolerance lets curves be drawn with fewer points, and the file must shrink to less
    // than half, so a tolerance that is ignored cannot pass.
    EXPECT_LT(fs::file_size(path("coarse.dxf")), fs::file_size(path("fine.dxf")) / 2);
}

TEST_F(CliExport, OnlyTheFileNamedWithOIsReplaced) {
    const std::string here = "cd " + dir.string() + " && ";
    // Like tool(), but run from the test's folder, because an export without -o writes to the
    // current one. The change of folder happens in the child shell, so the test process stays
    // where it is. TW_TOOL must therefore not be a path relative to the test's own folder.
    const auto inDir = [&](const std::string& args) {
        ToolRun r;
        FILE* p = ::popen((here + TW_TOOL + " " + args + " 2>&1").c_str(), "r");
        std::array<char, 4096> buf{};
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
        const int st = ::pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    };
    ASSERT_EQ(inDir("export two.tw").status, 0);
    ASSERT_TRUE(fs::exists(path("tw_gearset.svg")));
    // Replaces the first export with known text, so that the refused second export can be shown to
    // have left the file as it was.
    write("tw_gearset.svg", "mine");
    const ToolRun again = inDir("export two.tw");
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.out.find("-o"), std::string::npos) << again.out;
    EXPECT_EQ(read("tw_gearset.svg"), "mine");
    // Naming the same file with -o counts as consent, so now it is replaced.
    ASSERT_EQ(inDir("export two.tw -o tw_gearset.svg").status, 0);
    EXPECT_NE(read("tw_gearset.svg"), "mine");
}
