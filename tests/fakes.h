// Stand-ins for the native shell and the application controller, for tests of
// the file and share actions. The fake shell records every command, checks
// its arguments as the real transport does, and leaves each reply to the test
// (or to an automatic answer the test installs); the fake host keeps one
// document and records what was done to it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/document_files.h"
#include "app/shell.h"
#include "model/document.h"

namespace tw::fakes {

class FakeShell : public app::Shell {
  public:
    struct Call {
        std::string command;
        model::JsonIn args;
        std::string bytes;  // save_export only
        app::ShellReply reply;
        bool answered = false;
    };

    std::vector<Call> calls;
    /// Calls the transport itself refused (wrong argument keys or types).
    std::vector<std::string> malformed;
    /// Commands answered at once, by what the function returns.
    std::map<std::string, std::function<app::ShellResult(const model::JsonIn&)>, std::less<>>
        autoReply;

    void call(std::string_view command, model::JsonIn args, app::ShellReply reply) override {
        if (auto err = app::checkShellCall(command, args)) {
            malformed.push_back(err->message);
            reply(*err);
            return;
        }
        calls.push_back({std::string(command), std::move(args), {}, std::move(reply)});
        if (auto it = autoReply.find(command); it != autoReply.end())
            answerAt(calls.size() - 1, it->second(calls.back().args));
    }

    void saveExport(std::string xName, std::string bytes, app::ShellReply reply) override {
        calls.push_back({"save_export", {{"x-name", xName}}, std::move(bytes), std::move(reply)});
    }

    /// Answers the oldest unanswered call of `command`; false when there is none.
    bool answer(std::string_view command, app::ShellResult result) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (!calls[i].answered && calls[i].command == command) {
                answerAt(i, std::move(result));
                return true;
            }
        return false;
    }

    /// Command names in the order they were called.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.command);
        return out;
    }

    /// Names of the calls still waiting for a reply.
    std::vector<std::string> pending() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (!c.answered) out.push_back(c.command);
        return out;
    }

    /// The arguments of the latest call of `command` (null when there was none).
    model::JsonIn last(std::string_view command) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->command == command) return it->args;
        return nullptr;
    }

    /// Forgets the calls made so far.
    void clear() { calls.clear(); }

  private:
    void answerAt(size_t i, app::ShellResult result) {
        // The reply may call again and grow the list: take it out first.
        auto reply = std::move(calls[i].reply);
        calls[i].answered = true;
        reply(std::move(result));
    }
};

class FakeHost : public app::DocumentHost {
  public:
    model::Document doc = model::defaultDocument();
    /// What captureView writes into the document.
    model::SavedView view;
    std::optional<std::string> fileName;
    std::vector<ReplaceOptions> replaces;
    std::vector<std::pair<std::string, std::string>> messages;
    /// Snapshots a history would hold: replacements that do not reset it record the old document.
    std::vector<model::Document> history;

    const model::Document& document() const override { return doc; }
    void captureView() override { doc.view = view; }
    void replaceDocument(model::Document d, ReplaceOptions options) override {
        if (options.resetHistory) {
            history.clear();
        } else {
            history.push_back(doc);
        }
        doc = std::move(d);
        replaces.push_back(options);
    }
    void newDocument() override {
        fileName.reset();
        model::Document d = model::defaultDocument();
        model::copyViewSettings(d, doc);
        replaceDocument(std::move(d), {.resetHistory = true, .fit = true});
    }
    void setFileName(std::optional<std::string> name) override { fileName = std::move(name); }
    void showMessage(std::string_view title, std::string_view text) override {
        messages.emplace_back(title, text);
    }
};

}  // namespace tw::fakes
