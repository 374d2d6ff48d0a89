// The shell protocol's fixed parts: the argument shapes every command must
// have, event delivery, answers to questions, the window title.
#include <gtest/gtest.h>

#include "app/shell.h"

using namespace tw;
using namespace tw::app;
using model::JsonIn;

namespace {

// Flattens each delivered event into one string, in arrival order, so a single vector comparison
// covers which handler ran, with what payload and in what sequence. An event that reaches no
// handler leaves no entry.
struct Recorder : ShellEvents {
    std::vector<std::string> seen;
    void openFile(DocumentRecord r) override {
        seen.push_back("open " + r.path + " " + r.name + " " + r.text);
    }
    void closeRequested() override { seen.push_back("close"); }
    void menu(std::string id) override { seen.push_back("menu " + id); }
};

}  // namespace

TEST(ShellCalls, ArgumentsHaveTheirFixedShape) {
    const std::pair<std::string, JsonIn> good[] = {
        {"ask", {{"message", "m"}, {"detail", "d"}, {"yes", "y"}, {"no", "n"}, {"cancel", "c"}}},
        {"save_document", {{"path", "/a.tw"}, {"text", "{}"}}},
        {"open_document", JsonIn::object()},
        {"open_document", nullptr},
        {"frontend_ready", JsonIn::object()},
        {"session_load", JsonIn::object()},
        {"session_save", {{"json", "{}"}}},
        {"copy_text", {{"text", "t3:x"}}},
        {"window_frame", JsonIn::object()},
        {"set_document", {{"name", "a.tw"}, {"edited", true}}},
        {"menu_state", {{"state", JsonIn::object()}}},
        {"save_document_as", {{"defaultName", "gearset.tw"}, {"text", "{}"}}},
        {"open_help_window", JsonIn::object()},
        {"open_url", {{"url", "https://example.com"}}},
        {"quit_now", JsonIn::object()},
        {"session_save", {{"json", "{}"}, {"extra", 1}}},  // more keys are no harm
    };
    // An empty result means the call is accepted. `open_document` passes with either an empty
    // object or null, since it needs no argument.
    for (const auto& [command, args] : good) EXPECT_FALSE(checkShellCall(command, args)) << command;

    // Messages are compared in full, so a change of wording breaks these rows. The `ask` row lacks
    // four arguments, yet the expected text names only `detail`: one error is reported per call,
    // not a list.
    const std::tuple<std::string, JsonIn, std::string> bad[] = {
        {"ask", {{"message", "m"}}, "ask: missing argument `detail`"},
        {"set_document",
         {{"name", "a"}, {"edited", "yes"}},
         "set_document: argument `edited` must be true or false"},
        {"save_document",
         {{"path", 3}, {"text", ""}},
         "save_document: argument `path` must be a text"},
        {"menu_state",
         {{"state", JsonIn::array()}},
         "menu_state: argument `state` must be an object"},
        {"session_save", nullptr, "session_save: the arguments must be an object"},
        {"save_export", JsonIn::object(), "save_export: expected the file's bytes"},
        {"format_disk", JsonIn::object(), "unknown command format_disk"},
    };
    for (const auto& [command, args, says] : bad) {
        const auto err = checkShellCall(command, args);
        // Must come before the dereference below. A failed ASSERT leaves the whole test, so the
        // rows after it are not tried.
        ASSERT_TRUE(err.has_value()) << command;
        EXPECT_EQ(err->message, says);
    }
}

TEST(ShellEvents, AreDeliveredByName) {
    Recorder r;
    const DocumentRecord record{"/d/a.tw", "a.tw", "{}"};
    // The record goes through `toJson` and back, so the keys written there must be the ones the
    // dispatcher reads.
    EXPECT_FALSE(dispatchShellEvent(r, "open-file", JsonIn(toJson(record))));
    EXPECT_FALSE(dispatchShellEvent(r, "close-requested", nullptr));
    EXPECT_FALSE(dispatchShellEvent(r, "menu", "export_svg_all"));
    EXPECT_EQ(r.seen,
              (std::vector<std::string>{"open /d/a.tw a.tw {}", "close", "menu export_svg_all"}));

    // Each refusal has its own cause: no `text` key, a payload that is not an object, a menu id
    // that is a number, and an unknown event name.
    EXPECT_TRUE(dispatchShellEvent(r, "open-file", {{"path", "/d/a.tw"}, {"name", "a.tw"}}));
    EXPECT_TRUE(dispatchShellEvent(r, "open-file", "a.tw"));
    EXPECT_TRUE(dispatchShellEvent(r, "menu", 3));
    EXPECT_TRUE(dispatchShellEvent(r, "resize", nullptr));
    // Still the three entries from above: a refused event must return its error without having
    // called a handler.
    EXPECT_EQ(r.seen.size(), 3u);
}

TEST(ShellQuestions, AnythingButYesOrNoIsCancel) {
    EXPECT_EQ(answerFrom(JsonIn("yes")), Answer::Yes);
    EXPECT_EQ(answerFrom(JsonIn("no")), Answer::No);
    EXPECT_EQ(answerFrom(JsonIn("cancel")), Answer::Cancel);
    // The match is case-sensitive, so "YES" falls through to Cancel.
    EXPECT_EQ(answerFrom(JsonIn("YES")), Answer::Cancel);
    EXPECT_EQ(answerFrom(JsonIn(nullptr)), Answer::Cancel);
    // A question that failed to be asked counts as Cancel too, so callers have no separate error
    // case to handle.
    EXPECT_EQ(answerFrom(Error{"dialog gone"}), Answer::Cancel);
    const Question q{"m", "d", "Save", "Don't Save", "Cancel"};
    // Ties the keys `toJson` writes for a question to the arguments `ask` demands; renaming one on
    // either side fails here.
    EXPECT_FALSE(checkShellCall("ask", toJson(q)));
}
