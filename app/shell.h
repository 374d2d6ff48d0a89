// The protocol between the user interface and the native shell. The user
// interface calls named commands with a JSON argument record and gets a JSON
// result or an error text back, possibly later (the dialog commands wait for
// the user); the shell sends named events. The real shell implements Shell
// with GTK; tests use a fake. Nothing here knows about windows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/json_text.h"
#include "model/result.h"

namespace tw::app {

/// A command's reply: its JSON result, or its error text.
using ShellResult = Result<model::JsonIn>;
/// Receives a command's reply exactly once, on the user interface's thread.
using ShellReply = std::function<void(ShellResult)>;

/// Command names.
namespace cmd {
inline constexpr std::string_view kAsk = "ask";
inline constexpr std::string_view kSaveExport = "save_export";
inline constexpr std::string_view kSaveDocument = "save_document";
inline constexpr std::string_view kOpenDocument = "open_document";
inline constexpr std::string_view kFrontendReady = "frontend_ready";
inline constexpr std::string_view kSessionLoad = "session_load";
inline constexpr std::string_view kSessionSave = "session_save";
inline constexpr std::string_view kCopyText = "copy_text";
inline constexpr std::string_view kWindowFrame = "window_frame";
inline constexpr std::string_view kSetDocument = "set_document";
inline constexpr std::string_view kMenuState = "menu_state";
inline constexpr std::string_view kSaveDocumentAs = "save_document_as";
inline constexpr std::string_view kOpenHelpWindow = "open_help_window";
inline constexpr std::string_view kOpenUrl = "open_url";
inline constexpr std::string_view kQuitNow = "quit_now";
}  // namespace cmd

/// Event names.
namespace event {
inline constexpr std::string_view kOpenFile = "open-file";
inline constexpr std::string_view kCloseRequested = "close-requested";
inline constexpr std::string_view kMenu = "menu";
}  // namespace event

/// The shell as the user interface sees it.
class Shell {
  public:
    virtual ~Shell() = default;
    /// Calls a named command with its argument record (an object).
    virtual void call(std::string_view command, model::JsonIn args, ShellReply reply) = 0;
    /// The one command that carries raw bytes: `save_export`, with the suggested
    /// file name percent-encoded as the transport's "x-name" header.
    virtual void saveExport(std::string xName, std::string bytes, ShellReply reply) = 0;
};

/// A document read from disk by the shell.
struct DocumentRecord {
    std::string path;
    std::string name;  // last path component, extension included
    std::string text;  // the whole file, valid UTF-8
    friend bool operator==(const DocumentRecord&, const DocumentRecord&) = default;
};
model::Json toJson(const DocumentRecord& record);
/// A document record from a command result or event payload.
Result<DocumentRecord> documentRecordFrom(const model::JsonIn& value);

/// What the user interface does with the shell's events.
class ShellEvents {
  public:
    virtual ~ShellEvents() = default;
    virtual void openFile(DocumentRecord record) = 0;
    virtual void closeRequested() = 0;
    virtual void menu(std::string id) = 0;
};

/// Hands a named event with its payload to `to`; the error says why it was not delivered.
std::optional<Error> dispatchShellEvent(ShellEvents& to, std::string_view name,
                                        const model::JsonIn& payload);

/// Checks a command's name and argument keys and types; the error is the
/// transport's own wording, as the shell replies to a malformed call.
std::optional<Error> checkShellCall(std::string_view command, const model::JsonIn& args);

/// The three buttons of a question, and which was pressed.
enum class Answer { Yes, No, Cancel };
struct Question {
    std::string message, detail, yes, no, cancel;
};
model::JsonIn toJson(const Question& q);
/// The button a reply names; anything unexpected counts as "cancel".
Answer answerFrom(const ShellResult& reply);

/// The window title `set_document` shows.
std::string windowTitle(std::string_view name, bool edited);

}  // namespace tw::app
