// Document files and the session: names and extensions, the change
// fingerprint, the session record, the file actions as the shell sees them
// (questions, fall-backs, the guard), the disk side of the file commands, and
// a writer killed at random moments that must leave a whole file behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/document_files.h"
#include "app/file_io.h"
#include "app/shell_files.h"
#include "fakes.h"
#include "model/json_text.h"

using namespace tw;
using namespace tw::app;
using fakes::FakeHost;
using fakes::FakeShell;

namespace fs = std::filesystem;

namespace {

// A shell reply of JSON null. It stands for plain success when answering save_document or
// session_save, and for a dialog the user closed when answering save_document_as or open_document,
// where a path record would mean success.
model::JsonIn ok() {
    return nullptr;
}

// A temporary folder per test.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps runs going on at once apart, and the test name keeps the tests of
        // one run apart.
        dir = fs::temp_directory_path() /
              ("tw_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed skips TearDown, so a folder of the same name can be left over. It
        // has to go first, because SaveAsNamesAndSavingInPlace counts the files in the folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // A file that cannot be opened comes back as empty text instead of failing, so a missing file
    // shows up as a wrong comparison in the calling test.
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    fs::path dir;
};

// The file actions against a fake shell and a fake controller; every call
// must have the argument keys the real shell expects.
class Actions : public ::testing::Test {
  protected:
    // front() is evaluated only if the expectation fails, which means the list has an entry, so
    // streaming it does not touch an empty vector.
    void TearDown() override { EXPECT_TRUE(shell.malformed.empty()) << shell.malformed.front(); }
    // Object 1 of the fake host's document starts with 15 teeth, so one edit gives the 16 that
    // several tests look for. A tooth count is part of the change fingerprint, unlike theme or
    // zoom.
    void edit() { host.doc.objects.at(1).N += 1; }
    std::string askMessage() const { return shell.last("ask")["message"]; }

    FakeHost host;
    FakeShell shell;
    std::vector<std::string> logged;
    // Must stay the last member: it is built from the host and the shell, and its log callback
    // writes to logged, so these have to exist before it and outlive it.
    DocumentFiles files{host, shell, [this](std::string line) { logged.push_back(line); }};
};

}  // namespace

TEST(FileNames, ExtensionTestAndNames) {
    // Case does not matter, and only the last part of the path counts: in "dir.tw/file" the dot
    // belongs to the folder. A name that is nothing but an extension, such as ".tw", does not
    // qualify either.
    const std::pair<const char*, bool> ext[] = {
        {"a.tw", true},      {"a.TW3", true}, {"/x/y/Design.Tw", true}, {"C:\\d\\e.tw", true},
        {"a.tw.bak", false}, {".tw", false},  {"dir.tw/file", false},   {"noext", false},
        {"a.tw4", false},    {"a.", false},   {"dir/.tw3", false},      {"a.json", false},
    };
    for (const auto& [p, want] : ext) EXPECT_EQ(hasDocumentExtension(p), want) << p;

    // One known ending is taken off, not a chain of them: "a.json.tw" becomes "a.json", not "a".
    // Endings such as .svg are part of the name and stay.
    const std::pair<const char*, const char*> base[] = {
        {"design.tw", "design"}, {"design.TW3", "design"}, {"a.json", "a"}, {"a.TXT", "a"},
        {"a.json.tw", "a.json"}, {"gear.svg", "gear.svg"}, {"tw", "tw"},    {"x.tw3.tw", "x.tw3"},
    };
    for (const auto& [name, want] : base) EXPECT_EQ(documentBaseName(name), want) << name;

    FileState s;
    EXPECT_EQ(shownName(s), "Untitled");
    s.path = "/home/u/gear set.tw";
    s.name = "gear set";
    EXPECT_EQ(shownName(s), "gear set.tw");
    // The shown name comes from the path, not from s.name, which still says "gear set" here. A
    // backslash separates folders too, and the extension keeps its own case.
    s.path = "C:\\u\\old.TW3";
    EXPECT_EQ(shownName(s), "old.TW3");
}

TEST(Fingerprint, IsCyrb53OverUtf16CodeUnits) {
    // Published values of the hash, and text outside the basic plane (two code units).
    EXPECT_EQ(cyrb53Utf8("a"), 7929297801672961u);
    EXPECT_EQ(cyrb53Utf8("revenge"), 4051478007546757u);
    EXPECT_EQ(cyrb53Utf8("revenue"), 8309097637345594u);
    EXPECT_EQ(cyrb53Utf8(""), 3338908027751811u);
    // The 7 bytes are U+00E9 (2 bytes), U+1D11E (4 bytes) and x. In UTF-16 that is 1 + 2 + 1 = 4
    // code units, and the next line must hash those to the same value.
    EXPECT_EQ(cyrb53Utf8("\xc3\xa9\xf0\x9d\x84\x9ex"), 3227744437422682u);
    EXPECT_EQ(cyrb53(u"\u00e9\U0001D11Ex"), 3227744437422682u);
    // Below 2^53 a whole number survives as a double, so the fingerprint can be stored as a plain
    // JSON number in the session record.
    EXPECT_LT(cyrb53Utf8("{\"a\":1}"), 1ull << 53);
    // A broken byte counts as U+FFFD, whatever follows it.
    EXPECT_EQ(cyrb53Utf8("a\xff"), cyrb53(u"a\uFFFD"));
}

TEST(Fingerprint, ViewSettingsViewAndSelectionAreNoEdit) {
    const model::Document saved = model::defaultDocument();
    const std::uint64_t fp = changeFingerprint(saved);

    model::Document viewed = saved;
    auto& s = viewed.settings;
    s.theme = tw::model::Theme::Dark, s.visibility = tw::model::Visibility::Object, s.grid = false,
    s.guides = false, s.labels = false;
    s.centerMarks = false, s.curveTypes = true, s.bezierNodes = true, s.lineOfAction = true;
    s.lostMotion = false, s.projection = model::Projection::Perspective;
    viewed.view = model::SavedView{};
    viewed.view->k = 0.1;
    viewed.selectedId.reset();
    // Unknown keys are not ignored as a group: this one counts as selection and is left out of the
    // fingerprint, while the "note" key added to extra in the edits below must change it.
    viewed.extra["selected3d"] = 4;
    EXPECT_EQ(changeFingerprint(viewed), fp);
    // Equal text is the stronger check, since two different texts could in principle share a hash.
    EXPECT_EQ(canonicalText(viewed), canonicalText(saved));

    std::vector<std::function<void(model::Document&)>> edits = {
        [](auto& d) { d.objects.at(1).N = 16; },
        [](auto& d) { d.settings.unitSystem = model::UnitSystem::Imperial; },
        [](auto& d) { d.settings.scale = 5; },
        [](auto& d) { d.drives[0].rpm = 7; },
        [](auto& d) { d.objects.at(1).name = "\xe2\x9c\x93"; },
        [](auto& d) { d.extra["note"] = "x"; },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        // Starts from the viewed copy, not the saved one, so an edit must show even with all the
        // ignored changes present. A fresh copy for each edit keeps one from standing in for
        // another.
        model::Document d = viewed;
        edits[i](d);
        EXPECT_NE(changeFingerprint(d), fp) << i;
    }
}

TEST(DocumentText, JsonOrLegacy) {
    // The blank line and spaces in front check that JSON is recognised even when the text does not
    // begin with its brace.
    const std::string text = "\n  " + model::documentText(model::defaultDocument());
    auto opened = readDocumentText(text);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_FALSE(opened->legacy);
    EXPECT_EQ(opened->doc, model::defaultDocument());

    // Well-formed JSON is not enough: a document without objects is refused.
    EXPECT_FALSE(readDocumentText("{\"rootId\": 1}").ok());
    EXPECT_FALSE(readDocumentText("").ok());
    // Not JSON: read as a legacy document, which this build cannot decode.
    EXPECT_FALSE(readDocumentText("12,4,96,6,1,0,0,1,0,1,20,0,5,20,0,2,77").ok());
    EXPECT_FALSE(readDocumentText("QWERTYUIOPASDFGH").ok());
}

TEST(Session, RecordReadsBackWithDefaults) {
    model::Document doc = model::defaultDocument();
    doc.view = model::SavedView{};
    doc.objects.at(1).N = 31;
    // (1 << 53) - 1 = 9007199254740991 is the largest fingerprint a record may hold, and it must
    // come back exact. One more, 9007199254740992, is refused among the defaults below.
    FileState state{"/home/u/a.tw", "a", (1ull << 53) - 1, true};
    auto back = readSession(sessionText(state, doc));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->file, state);
    EXPECT_EQ(back->doc, doc);

    const std::string docJson = model::documentText(doc, model::JsonLayout::Compact);
    // A field of the wrong type or range falls back to its default without costing the user the
    // document: a numeric path, a null name, a negative, fractional or too large fingerprint. In
    // the last record path is absent, yet name and saved are kept.
    const std::pair<std::string, FileState> defaults[] = {
        {"{\"doc\":" + docJson + "}", FileState{}},
        {"{\"version\":1,\"file\":{\"path\":3,\"name\":null,\"saved\":-4,\"tw2\":1},\"doc\":" +
             docJson + "}",
         FileState{}},
        {"{\"file\":{\"saved\":1.5},\"doc\":" + docJson + "}", FileState{}},
        {"{\"file\":{\"saved\":9007199254740992},\"doc\":" + docJson + "}", FileState{}},
        {"{\"file\":{\"name\":\"b\",\"saved\":12},\"doc\":" + docJson + "}",
         FileState{std::nullopt, "b", 12, false}},
    };
    for (const auto& [text, want] : defaults) {
        auto s = readSession(text);
        ASSERT_TRUE(s.has_value()) << text.substr(0, 80);
        EXPECT_EQ(s->file, want) << text.substr(0, 80);
    }
    // The file part may be missing, the document may not: without one that reads there is no
    // session at all.
    for (const char* bad : {"", "{", "[]", "{\"file\":{}}", "{\"doc\":{\"rootId\":1}}", "null"})
        EXPECT_FALSE(readSession(bad).has_value()) << bad;
}

TEST_F(Actions, FingerprintFollowsEditsNotViewChanges) {
    // saveAs only sends the request; the rest of the action runs when the test answers for the
    // shell. The answer stores the path and takes the document's fingerprint as the saved state,
    // so the edits below are measured from here.
    files.saveAs();
    shell.answer("save_document_as",
                 model::JsonIn{{"path", "/d/gearset.tw"}, {"name", "gearset.tw"}});
    ASSERT_FALSE(files.isEdited());
    host.doc.settings.theme = model::Theme::Dark;
    host.view.k = 0.03;  // a zoom
    // Puts the current view into the document, which is how a zoom reaches the saved text. It
    // still must not count as an edit.
    host.captureView();
    EXPECT_FALSE(files.isEdited());
    edit();
    EXPECT_TRUE(files.isEdited());
    host.doc.objects.at(1).N -= 1;  // undone
    // Edited means that the fingerprint differs from the saved one. It is not a flag that an edit
    // sets, so going back to the saved tooth count clears it.
    EXPECT_FALSE(files.isEdited());
}

TEST_F(Actions, SaveAsOfAnUntitledDocument) {
    edit();
    // A view unlike the one in the document, so the text check below fails if saving does not
    // capture the view first.
    host.view.c = {5, 6};
    bool result = false;
    files.saveAs([&](bool ok) { result = ok; });
    EXPECT_EQ(shell.pending(), std::vector<std::string>{"save_document_as"});
    const auto args = shell.last("save_document_as");
    EXPECT_EQ(args["defaultName"], "gearset.tw");
    model::Document written = host.doc;
    written.view = host.view;
    EXPECT_EQ(args["text"], model::documentText(written));  // the view as captured

    shell.answer("save_document_as",
                 model::JsonIn{{"path", "/d/design.json.tw"}, {"name", "design.json.tw"}});
    EXPECT_TRUE(result);
    // The shell reports the file name with its extension, and the state keeps it without:
    // "design.json.tw" gives "design.json". The last field says that the file is not in the older
    // format.
    EXPECT_EQ(files.state(),
              (FileState{"/d/design.json.tw", "design.json", changeFingerprint(host.doc), false}));
    EXPECT_EQ(host.fileName, "design.json");
    EXPECT_FALSE(files.isEdited());
    // At once: the session and the title.
    EXPECT_EQ(shell.commands(),
              (std::vector<std::string>{"save_document_as", "session_save", "set_document"}));
    EXPECT_EQ(shell.last("set_document"),
              (model::JsonIn{{"name", "design.json.tw"}, {"edited", false}}));
    // The session must be written after the new state is in place. Written earlier, it would bring
    // the next start back to an untitled, edited document.
    auto session = readSession(shell.last("session_save")["json"].get<std::string>());
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->file, files.state());

    // The next Save As proposes the file's own name.
    files.saveAs();
    EXPECT_EQ(shell.last("save_document_as")["defaultName"], "design.json.tw");
}

TEST_F(Actions, SaveAsCancelledOrFailingChangesNothing) {
    edit();
    const FileState before = files.state();
    std::vector<bool> results;
    files.saveAs([&](bool ok) { results.push_back(ok); });
    shell.answer("save_document_as", ok());  // cancelled
    files.saveAs([&](bool ok) { results.push_back(ok); });
    // A failed write ends the action just as a cancel does: the callback gets false, path and
    // fingerprint stay, and the guard is released. The two entries in results also show that each
    // callback ran once.
    shell.answer("save_document_as", Error{"Permission denied"});
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    EXPECT_EQ(files.state(), before);
    EXPECT_TRUE(files.isEdited());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(files.busy());
}

TEST_F(Actions, SaveInPlaceAndItsFallBack) {
    files.saveAs();
    shell.answer("save_document_as", model::JsonIn{{"path", "/d/a.tw"}, {"name", "a.tw"}});
    // Saving sent session_save and set_document as well. Dropping the recorded calls lets the
    // pending list below name the new save alone.
    shell.clear();
    edit();
    files.save();
    ASSERT_EQ(shell.pending(), std::vector<std::string>{"save_document"});
    EXPECT_EQ(shell.last("save_document")["path"], "/d/a.tw");
    shell.answer("save_document", ok());
    EXPECT_FALSE(files.isEdited());
    EXPECT_EQ(files.state().path, "/d/a.tw");

    // A refused save in place turns into Save As without a message.
    edit();
    shell.clear();
    bool result = false;
    files.save([&](bool ok) { result = ok; });
    // The error text itself is the signal for the fall-back. saveDocumentFile returns this same
    // constant for a path without a document extension, as the test with "old.gear" shows.
    shell.answer("save_document", Error{std::string(kNotInPlace)});
    EXPECT_EQ(shell.pending(), std::vector<std::string>{"save_document_as"});
    EXPECT_EQ(shell.last("save_document_as")["defaultName"], "a.tw");
    EXPECT_TRUE(host.messages.empty());
    // The refusal goes to the log, since the user sees the Save As dialog instead of a message.
    ASSERT_FALSE(logged.empty());
    shell.answer("save_document_as", model::JsonIn{{"path", "/d/b.tw"}, {"name", "b.tw"}});
    // The callback given to save() is carried over into the Save As, so the caller learns the
    // outcome of the whole chain.
    EXPECT_TRUE(result);
    EXPECT_EQ(files.state().path, "/d/b.tw");
}

TEST_F(Actions, LegacyDocumentAsksToConvertOnce) {
    // A session left by a legacy file opened earlier.
    FileState legacy{"/d/old.tw", "old", 1, true};
    // An empty callback is allowed here; QuitWithoutSavingComesBackEdited passes one that is
    // called when restoring is done.
    files.restoreSession({});
    // The shell hands the session over as one JSON string holding the record's text, not as a
    // parsed object.
    shell.answer("session_load", model::JsonIn(sessionText(legacy, host.doc)));
    ASSERT_TRUE(files.state().tw2);
    shell.clear();

    std::vector<bool> results;
    files.save([&](bool ok) { results.push_back(ok); });
    ASSERT_EQ(shell.pending(), std::vector<std::string>{"ask"});
    const auto q = shell.last("ask");
    // The labels are for the user. The answer comes back as the key, "yes", "no" or "cancel",
    // whatever its button says.
    EXPECT_EQ(q, (model::JsonIn{{"message", "\"old.tw\" is a Toothwright 2 document."},
                                {"detail",
                                 "Saving it here stores it in the Toothwright 3 format, "
                                 "which Toothwright 2 can't open. Save it as a new file "
                                 "to keep the original as it is."},
                                {"yes", "Convert"},
                                {"no", "Save As…"},
                                {"cancel", "Cancel"}}));
    shell.answer("ask", model::JsonIn("cancel"));
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_TRUE(files.state().tw2);

    files.save([&](bool ok) { results.push_back(ok); });
    shell.answer("ask", model::JsonIn("no"));
    EXPECT_EQ(shell.pending(), std::vector<std::string>{"save_document_as"});
    shell.answer("save_document_as", ok());
    // Choosing Save As does not settle the matter by itself. The dialog was cancelled, so the mark
    // stays and the next save must ask again; a finished write is what clears it.
    EXPECT_TRUE(files.state().tw2);

    shell.clear();
    files.save([&](bool ok) { results.push_back(ok); });
    shell.answer("ask", model::JsonIn("yes"));
    ASSERT_EQ(shell.pending(), std::vector<std::string>{"save_document"});
    shell.answer("save_document", ok());
    EXPECT_FALSE(files.state().tw2);
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));

    shell.clear();
    files.save();
    EXPECT_EQ(shell.commands().front(), "save_document");  // no question now
}

TEST_F(Actions, UnsavedChangesQuestion) {
    files.newDocument();  // nothing edited: no question
    // The first command being session_save shows that no question went out before the new document
    // was set up.
    EXPECT_EQ(shell.commands().front(), "session_save");
    shell.clear();

    edit();
    files.newDocument();
    ASSERT_EQ(shell.pending(), std::vector<std::string>{"ask"});
    EXPECT_EQ(askMessage(), "Do you want to save the changes you made to \"Untitled\"?");
    EXPECT_EQ(shell.last("ask")["detail"], "Your changes will be lost if you don't save them.");
    EXPECT_EQ(shell.last("ask")["no"], "Don't Save");
    shell.answer("ask", model::JsonIn("cancel"));
    EXPECT_TRUE(files.isEdited());
    EXPECT_EQ(host.doc.objects.at(1).N, 16);

    // "Save" whose Save As is cancelled stops the New as well.
    files.newDocument();
    // "Yes" starts a save, and as the document has no path this becomes a Save As. Its null answer
    // makes the save report false, and the New waiting on it must then be dropped, leaving the
    // edited 16 teeth.
    shell.answer("ask", model::JsonIn("yes"));
    shell.answer("save_document_as", ok());
    EXPECT_EQ(host.doc.objects.at(1).N, 16);

    files.newDocument();
    shell.answer("ask", model::JsonIn("no"));
    // 15 is the tooth count of a fresh default document; the edited one had 16.
    EXPECT_EQ(host.doc.objects.at(1).N, 15);
    EXPECT_FALSE(files.isEdited());
    EXPECT_EQ(files.state(),
              (FileState{std::nullopt, "Untitled", changeFingerprint(host.doc), false}));
    EXPECT_FALSE(host.fileName);
}

TEST_F(Actions, OpenReadsTheRecordOrSaysWhyNot) {
    files.open();
    shell.answer("open_document", ok());  // cancelled
    files.open();
    shell.answer("open_document", Error{"Is a directory"});
    // A cancel and an error from the shell both leave the document alone and add no message here.
    // That differs from the next case, where the file was delivered but its text does not read.
    EXPECT_TRUE(host.replaces.empty());
    EXPECT_TRUE(host.messages.empty());

    files.open();
    shell.answer("open_document",
                 model::JsonIn(toJson(DocumentRecord{"/d/x.tw", "x.tw", "{ nonsense"})));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              (std::pair<std::string, std::string>{"Open", std::string(kOpenError)}));
    EXPECT_TRUE(host.replaces.empty());

    model::Document other = model::defaultDocument();
    other.objects.at(1).N = 40;
    other.settings.theme = model::Theme::Light;
    shell.clear();
    files.open();
    shell.answer("open_document", model::JsonIn(toJson(DocumentRecord{
                                      "/d/Ring.TW3", "Ring.TW3", model::documentText(other)})));
    other.view = host.view;  // captured for the session
    EXPECT_EQ(host.doc, other);
    ASSERT_EQ(host.replaces.size(), 1u);
    // Opening asks the host for an empty undo history and for the drawing to be fitted, because
    // both belonged to the document it replaces.
    EXPECT_TRUE(host.replaces[0].resetHistory);
    EXPECT_TRUE(host.replaces[0].fit);
    EXPECT_EQ(files.state(), (FileState{"/d/Ring.TW3", "Ring", changeFingerprint(other), false}));
    EXPECT_EQ(host.fileName, "Ring");
    EXPECT_EQ(shell.commands(),
              (std::vector<std::string>{"open_document", "session_save", "set_document"}));
    EXPECT_EQ(shell.last("set_document"), (model::JsonIn{{"name", "Ring.TW3"}, {"edited", false}}));
    EXPECT_FALSE(files.busy());
}

TEST_F(Actions, WhatReadingDroppedIsSaidOnceWithTheCountAndWhereTheListIs) {
    // An object of an unknown type and an orphan carrying one more: two notes.
    const std::string dropping =
        R"({"rootId":1,"objects":{"1":{"type":"gear","N":40},"2":{"type":"wheel","parentId":1},)"
        R"("7":{"type":"gear","parentId":30},"8":{"type":"gear","parentId":7}}})";
    // Of four objects one is kept: 2 falls for its type, 7 because parent 30 does not exist, and 8
    // along with 7. The message counts notes, not objects, hence 2 and not 3.
    files.openFile(DocumentRecord{"/d/odd one.tw", "odd one.tw", dropping});
    EXPECT_EQ(host.doc.objects.at(1).N, 40);  // what was kept is open
    EXPECT_EQ(host.doc.objects.size(), 1u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], (std::pair<std::string, std::string>{
                                    "Open",
                                    "Reading \"odd one.tw\" left out or changed 2 things; "
                                    "\"toothwright check /d/odd one.tw\" lists them."}));

    // Object 2 has no type, which gives a single note and so the singular wording.
    const std::string one = R"({"rootId":1,"objects":{"1":{"type":"gear"},"2":{"parentId":1}}})";
    // No question comes up in between: opening the first file took its fingerprint as the saved
    // state, so nothing is edited.
    files.openFile(DocumentRecord{"/d/b.tw", "b.tw", one});
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].second,
              "Reading \"b.tw\" left out or changed one thing; \"toothwright check /d/b.tw\" "
              "tells which.");

    // A document read whole says nothing.
    files.openFile(
        DocumentRecord{"/d/c.tw", "c.tw", model::documentText(model::defaultDocument())});
    EXPECT_EQ(files.state().path, "/d/c.tw");
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(Actions, OpenFileEventAsksFirst) {
    edit();
    files.openFile(
        DocumentRecord{"/d/b.tw", "b.tw", model::documentText(model::defaultDocument())});
    ASSERT_EQ(shell.pending(), std::vector<std::string>{"ask"});
    shell.answer("ask", model::JsonIn("cancel"));
    EXPECT_TRUE(host.replaces.empty());
    // The record has to be sent again, as the cancelled open does not keep it for later.
    files.openFile(
        DocumentRecord{"/d/b.tw", "b.tw", model::documentText(model::defaultDocument())});
    shell.answer("ask", model::JsonIn("no"));
    EXPECT_EQ(files.state().path, "/d/b.tw");
}

TEST_F(Actions, GuardLetsOneFileActionRunAtATime) {
    edit();
    files.quit();
    files.quit();  // a second press of the close button
    files.open();
    files.save();
    files.openFile(DocumentRecord{"/d/b.tw", "b.tw", "{}"});
    // Actions that arrive while one is running are dropped, not queued: after five calls the shell
    // has seen a single question, and answering it does not set off the others.
    EXPECT_EQ(shell.commands(), std::vector<std::string>{"ask"});
    EXPECT_TRUE(files.busy());
    shell.answer("ask", model::JsonIn("cancel"));
    EXPECT_FALSE(files.busy());
    // last() gives something other than an object for a command that was not sent, so this says
    // the program did not quit.
    EXPECT_FALSE(shell.last("quit_now").is_object());
    files.open();
    EXPECT_EQ(shell.commands().size(), 2u);  // a new question
}

TEST_F(Actions, QuitWithoutSavingComesBackEdited) {
    files.saveAs();
    shell.answer("save_document_as", model::JsonIn{{"path", "/d/train.tw"}, {"name", "train.tw"}});
    edit();
    shell.clear();
    files.quit();
    EXPECT_EQ(shell.last("ask")["detail"],
              "If you don't save them, they will be here again, still unsaved, the next time "
              "Toothwright starts.");
    shell.answer("ask", model::JsonIn("no"));
    // The session is awaited before quitting.
    EXPECT_EQ(shell.pending(), std::vector<std::string>{"session_save"});
    // Kept as text, since this is all that passes from this run to the next one below; host, shell
    // and DocumentFiles are new there.
    const std::string session = shell.last("session_save")["json"];
    shell.answer("session_save", ok());
    EXPECT_EQ(shell.commands().back(), "quit_now");

    // The next start.
    FakeHost next;
    FakeShell nextShell;
    DocumentFiles restarted(next, nextShell);
    bool done = false;
    restarted.restoreSession([&] { done = true; });
    nextShell.answer("session_load", model::JsonIn(session));
    EXPECT_TRUE(done);
    EXPECT_EQ(next.doc.objects.at(1).N, 16);
    // The session holds the document with 16 teeth but the fingerprint from the save at 15.
    // Storing the current fingerprint instead would make the unsaved edit look saved.
    EXPECT_TRUE(restarted.isEdited());
    EXPECT_EQ(restarted.shownName(), "train.tw");
    EXPECT_EQ(next.fileName, "train");
    restarted.sendTitle();
    EXPECT_EQ(nextShell.last("set_document"),
              (model::JsonIn{{"name", "train.tw"}, {"edited", true}}));
}

TEST_F(Actions, RestoreWithoutAUsableSession) {
    // No session stored, text that is not JSON, and JSON whose document is not an object all lead
    // to the same result.
    for (const model::JsonIn& reply :
         {ok(), model::JsonIn("{broken"), model::JsonIn("{\"doc\":7}")}) {
        FakeHost h;
        h.doc.objects.at(1).N = 22;  // the autosave slot's document
        FakeShell s;
        DocumentFiles f(h, s);
        f.restoreSession({});
        s.answer("session_load", reply);
        // The host keeps the document it already had, with its 22 teeth, and that document's
        // fingerprint becomes the saved state, so a start without a session does not begin as
        // edited.
        EXPECT_TRUE(h.replaces.empty());
        EXPECT_EQ(f.state(),
                  (FileState{std::nullopt, "Untitled", changeFingerprint(h.doc), false}));
        EXPECT_FALSE(f.isEdited());
    }
    // A session that does not know its fingerprint takes the document's.
    files.restoreSession({});
    shell.answer("session_load",
                 model::JsonIn("{\"file\":{\"path\":\"/d/q.tw\",\"name\":\"q\"},\"doc\":" +
                               model::documentText(host.doc) + "}"));
    EXPECT_EQ(files.state(), (FileState{"/d/q.tw", "q", changeFingerprint(host.doc), false}));
}

TEST_F(Actions, TitleIsSentOnlyWhenItChanges) {
    files.sendTitle();
    files.sendTitle();
    edit();
    files.sendTitle();
    files.sendTitle();
    std::vector<model::JsonIn> sent;
    for (const auto& c : shell.calls)
        if (c.command == "set_document") sent.push_back(c.args);
    // Four calls send two titles: the first one, and the one after the edit changed the edited
    // mark. The repeats in between are swallowed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (model::JsonIn{{"name", "Untitled"}, {"edited", false}}));
    EXPECT_EQ(sent[1], (model::JsonIn{{"name", "Untitled"}, {"edited", true}}));
    EXPECT_EQ(windowTitle("gearset.tw", true), "gearset.tw* - Toothwright");
    EXPECT_EQ(windowTitle("gearset.tw", false), "gearset.tw - Toothwright");
}

TEST_F(Actions, SessionFailuresOnlyReachTheLog) {
    // Answers at the moment of the call, so no reply stays pending and the failure is logged
    // before saveSession returns.
    shell.autoReply["session_save"] = [](const model::JsonIn&) {
        return ShellResult(Error{"disk full"});
    };
    files.saveSession();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "session: disk full");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(TempDir, SaveAsNamesAndSavingInPlace) {
    // The extension is added unless the name already ends in a document extension, and it is added
    // rather than swapped: "design.json" becomes "design.json.tw".
    const std::pair<const char*, const char*> names[] = {
        {"design", "design.tw"},          {"design.tw", "design.tw"},
        {"design.tw3", "design.tw3"},     {"design.json", "design.json.tw"},
        {"/d/Design.TW", "/d/Design.TW"}, {"a.tw.old", "a.tw.old.tw"},
    };
    for (const auto& [chosen, written] : names) EXPECT_EQ(documentSavePath(chosen), written);

    // The result is an optional error, so an empty one means success, which is why the calls below
    // are wrapped in ASSERT_FALSE.
    EXPECT_EQ(saveDocumentFile(path("old.gear"), "x")->message, kNotInPlace);
    EXPECT_FALSE(fs::exists(path("old.gear")));
    ASSERT_FALSE(saveDocumentFile(path("a.tw"), "first"));
    ASSERT_FALSE(saveDocumentFile(path("a.tw"), "second"));
    EXPECT_EQ(slurp(path("a.tw")), "second");
    // One entry in the folder: the refused save created nothing, and the two saves that went
    // through left no helper file beside a.tw.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TempDir, DocumentRecordsAreBoundedUtf8) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path("a.tw")) << "{\"x\":\"\xc3\xa9\"}";
    auto r = readDocumentRecord(path("a.tw"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (DocumentRecord{path("a.tw"), "a.tw", "{\"x\":\"\xc3\xa9\"}"}));

    // A lone E9 byte is é in Latin-1 but not valid UTF-8. Such a file is refused, not repaired
    // with replacement characters.
    std::ofstream(path("latin.tw")) << "{\"x\":\"\xe9\"}";
    EXPECT_FALSE(readDocumentRecord(path("latin.tw")).ok());
    EXPECT_FALSE(readDocumentRecord(path("missing.tw")).ok());
    EXPECT_FALSE(readDocumentRecord(dir.string()).ok());

    // Past the bound: refused with a sentence that says so, before it is all read.
    { std::ofstream big(path("big.tw")); }
    // One byte past the bound, reached by setting the length, so the test need not write 64 MiB
    // itself.
    fs::resize_file(path("big.tw"), kMaxDocumentBytes + 1);
    auto big = readDocumentRecord(path("big.tw"));
    ASSERT_FALSE(big.ok());
    EXPECT_NE(big.error().find("larger than 64 MiB"), std::string::npos) << big.error();
}

TEST_F(TempDir, SessionFileIsCreatedWithItsFolders) {
    const std::string p = path("deep/er/session.json");
    EXPECT_FALSE(loadSessionFile(p).has_value());
    ASSERT_FALSE(saveSessionFile(p, "{\"version\":1}"));
    EXPECT_EQ(loadSessionFile(p), "{\"version\":1}");
    ASSERT_FALSE(saveSessionFile(p, "{\"version\":2}"));
    EXPECT_EQ(loadSessionFile(p), "{\"version\":2}");
    // A plain file stands where a folder is needed, so the folder cannot be made. The failure must
    // come back as an error value and not as an exception.
    std::ofstream(path("file")) << "x";
    EXPECT_TRUE(saveSessionFile(path("file/session.json"), "{}").has_value());
}

TEST(ExportNames, HeaderRoundTripAndFilter) {
    const std::string name = "tw_gear N15 M2 PA20.svg";
    EXPECT_EQ(encodeExportName(name), "tw_gear%20N15%20M2%20PA20.svg");
    EXPECT_EQ(decodeExportName(encodeExportName(name)), name);
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the d and e of "der" would be read as part of the escape.
    EXPECT_EQ(decodeExportName(encodeExportName("Zahnr\xc3\xa4"
                                                "der (1).stl")),
              "Zahnr\xc3\xa4"
              "der (1).stl");
    EXPECT_EQ(decodeExportName(std::nullopt), "export");
    EXPECT_EQ(decodeExportName("tw_\xc3\xa4.svg"), "export");  // raw non-ASCII bytes
    EXPECT_EQ(decodeExportName("a\nb"), "export");
    // "%zz" and the cut-off "%4" are not escapes and stay as they are, instead of spoiling the
    // whole name.
    EXPECT_EQ(decodeExportName("50%zz%4"), "50%zz%4");
    // The escape is well formed, but the byte FF is not valid UTF-8, so it turns into U+FFFD,
    // written here as its three bytes.
    EXPECT_EQ(decodeExportName("%FF.svg"), "\xef\xbf\xbd.svg");
    const auto f = exportFilter(name);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->label, "SVG");
    EXPECT_EQ(f->extension, "svg");
    EXPECT_EQ(exportFilter("x.STL")->extension, "stl");
    EXPECT_FALSE(exportFilter("noext").has_value());
}

// A writer killed at any moment leaves the old or the new document, whole.
TEST_F(TempDir, KilledWriterLeavesAWholeDocument) {
    const std::string target = path("train.tw");
    // Two large texts that differ throughout, so a mix of them would show.
    std::string oldText, newText;
    // The old text comes to 548890 bytes, so a write takes long enough to be interrupted. The key
    // differs on every line, so no line of one text occurs in the other.
    for (int i = 0; i < 40000; ++i) {
        oldText += "{\"old\":" + std::to_string(i) + "}\n";
        newText += "{\"new\":" + std::to_string(i * 7) + "}\n";
    }
    ASSERT_FALSE(writeFileAtomic(target, oldText));
    // The fixed seed repeats the same delays, though where a kill falls in the write still depends
    // on the scheduling.
    std::mt19937 rng(20240611);
    int sawNew = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child cannot run on into the rest of the test or the
            // fixture's TearDown. It writes the new text first and then alternates, so either text
            // can be in place when the kill comes.
            for (int k = 0;; ++k) writeFileAtomic(target, k % 2 ? oldText : newText);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(rng)));
        ::kill(child, SIGKILL);
        // kill only sends the signal. Waiting until the child has ended makes sure no write is
        // still under way when the file is read, and leaves no zombie process behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = slurp(target);
        // The target carries over from round to round, so both texts are valid in each one. The
        // size in the message tells a cut-off file from a mixed one.
        ASSERT_TRUE(now == oldText || now == newText) << "round " << round << ": " << now.size();
        sawNew += now == newText;
    }
    // The kills fell on both sides of a rename, not only before the first.
    EXPECT_GT(sawNew, 0);
}
