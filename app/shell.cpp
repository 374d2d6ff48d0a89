// The fixed parts of the shell protocol: argument shapes, document records,
// questions and event delivery, shared by the real shell and the fake.
#include "app/shell.h"

#include <array>
#include <utility>

namespace tw::app {

namespace {

// Checks and converts the messages that pass between the user interface and the native shell.
// Commands are compared with one constant table of names and argument kinds; events are matched by
// name, their payload is checked, and then the matching handler is called. Problems come back as
// error values, so a malformed event reaches no handler. The other functions convert document
// records, questions and answers to or from JSON and build the window title.
enum class Kind { Text, Boolean, Object };

struct Arg {
    std::string_view key;
    Kind kind;
};

struct CommandShape {
    std::string_view name;
    // Five slots fit the longest list, that of the ask command. Only the first `count` are in use;
    // the others hold an empty key and must not be checked.
    std::array<Arg, 5> args;
    size_t count;
};

// A command without an entry here is reported as unknown by checkShellCall. The order of the
// arguments decides which missing one is named first.
constexpr std::array<CommandShape, 15> kCommands = {{
    {cmd::kAsk,
     {{{"message", Kind::Text},
       {"detail", Kind::Text},
       {"yes", Kind::Text},
       {"no", Kind::Text},
       {"cancel", Kind::Text}}},
     5},
    {cmd::kSaveExport, {}, 0},
    {cmd::kSaveDocument, {{{"path", Kind::Text}, {"text", Kind::Text}}}, 2},
    {cmd::kOpenDocument, {}, 0},
    {cmd::kFrontendReady, {}, 0},
    {cmd::kSessionLoad, {}, 0},
    {cmd::kSessionSave, {{{"json", Kind::Text}}}, 1},
    {cmd::kCopyText, {{{"text", Kind::Text}}}, 1},
    {cmd::kWindowFrame, {}, 0},
    {cmd::kSetDocument, {{{"name", Kind::Text}, {"edited", Kind::Boolean}}}, 2},
    {cmd::kMenuState, {{{"state", Kind::Object}}}, 1},
    {cmd::kSaveDocumentAs, {{{"defaultName", Kind::Text}, {"text", Kind::Text}}}, 2},
    {cmd::kOpenHelpWindow, {}, 0},
    {cmd::kOpenUrl, {{{"url", Kind::Text}}}, 1},
    {cmd::kQuitNow, {}, 0},
}};

bool hasKind(const model::JsonIn& v, Kind kind) {
    switch (kind) {
        case Kind::Text:
            return v.is_string();
        case Kind::Boolean:
            return v.is_boolean();
        case Kind::Object:
            return v.is_object();
    }
    return false;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "a text";
        case Kind::Boolean:
            return "true or false";
        case Kind::Object:
            return "an object";
    }
    return "";
}

}  // namespace

model::Json toJson(const DocumentRecord& r) {
    return {{"path", r.path}, {"name", r.name}, {"text", r.text}};
}

Result<DocumentRecord> documentRecordFrom(const model::JsonIn& v) {
    if (!v.is_object()) return Error{"a document record must be an object"};
    DocumentRecord r;
    // Pairs each key with the field it fills. All of them must be present and be texts, though an
    // empty text passes; the first that fails is named in the error.
    for (auto [key, field] :
         {std::pair{"path", &r.path}, std::pair{"name", &r.name}, std::pair{"text", &r.text}}) {
        auto it = v.find(key);
        if (it == v.end() || !it->is_string())
            return Error{std::string("a document record needs the text `") + key + "`"};
        *field = it->get<std::string>();
    }
    return r;
}

std::optional<Error> dispatchShellEvent(ShellEvents& to, std::string_view name,
                                        const model::JsonIn& payload) {
    if (name == event::kOpenFile) {
        // Converted in full before the handler is called, so openFile does not see a half-filled
        // record.
        auto record = documentRecordFrom(payload);
        if (!record) return Error{record.error()};
        to.openFile(std::move(*record));
        return std::nullopt;
    }
    if (name == event::kCloseRequested) {
        to.closeRequested();
        return std::nullopt;
    }
    if (name == event::kMenu) {
        if (!payload.is_string()) return Error{"a menu event carries the item's id as a text"};
        to.menu(payload.get<std::string>());
        return std::nullopt;
    }
    return Error{"unknown event " + std::string(name)};
}

std::optional<Error> checkShellCall(std::string_view command, const model::JsonIn& args) {
    const CommandShape* shape = nullptr;
    for (const auto& c : kCommands)
        if (c.name == command) shape = &c;
    if (!shape) return Error{"unknown command " + std::string(command)};
    // The bytes go through Shell::saveExport, so a JSON call of this command is refused whatever
    // its arguments are.
    if (command == cmd::kSaveExport) return Error{"save_export: expected the file's bytes"};
    // A command without arguments accepts null as well as an object; other JSON values fall
    // through to the error below.
    if (shape->count == 0 && args.is_null()) return std::nullopt;
    if (!args.is_object()) return Error{std::string(command) + ": the arguments must be an object"};
    for (size_t i = 0; i < shape->count; ++i) {
        const Arg& a = shape->args[i];
        auto it = args.find(a.key);
        if (it == args.end())
            return Error{std::string(command) + ": missing argument `" + std::string(a.key) + "`"};
        if (!hasKind(*it, a.kind))
            return Error{std::string(command) + ": argument `" + std::string(a.key) + "` must be " +
                         kindName(a.kind)};
    }
    return std::nullopt;
}

model::JsonIn toJson(const Question& q) {
    return {{"message", q.message},
            {"detail", q.detail},
            {"yes", q.yes},
            {"no", q.no},
            {"cancel", q.cancel}};
}

Answer answerFrom(const ShellResult& reply) {
    // A failed reply and one that is not a text both count as Cancel, so trouble with the dialog
    // is not mistaken for a yes or a no.
    if (!reply || !reply->is_string()) return Answer::Cancel;
    const auto& s = reply->get_ref<const std::string&>();
    if (s == "yes") return Answer::Yes;
    if (s == "no") return Answer::No;
    return Answer::Cancel;
}

std::string windowTitle(std::string_view name, bool edited) {
    // An edited "gear.tw" is shown as "gear.tw*" before the fixed ending.
    return std::string(name) + (edited ? "*" : "") + " - Toothwright";
}

}  // namespace tw::app
