// File names, the change fingerprint, document texts and the session record.
// The actions that use them are in file_actions.cpp.
#include "app/document_files.h"

#include "app/file_io.h"

#include <array>
#include <cmath>

#include "app/legacy_link.h"
#include "app/percent_text.h"
#include "model/json_text.h"
#include "model/text_chars.h"

namespace tw::app {

namespace {

// Only A to Z change. Other bytes, including those of multi-byte UTF-8 characters, pass through,
// and the locale plays no part.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths are what let the loop below index b with a's positions.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Hash lanes fed one UTF-16 code unit at a time.
struct Cyrb53 {
    // Both lanes see the same units but multiply by different constants. The unsigned arithmetic
    // wraps at 32 bits, and that wrapping is part of the hash.
    std::uint32_t h1 = 0xDEADBEEFu, h2 = 0x41C6CE57u;
    void add(std::uint32_t unit) {
        h1 = (h1 ^ unit) * 2654435761u;
        h2 = (h2 ^ unit) * 1597334677u;
    }
    std::uint64_t finish() {
        // The order matters: h1 is mixed with the raw h2, then h2 with the finished h1. The lanes
        // are overwritten, so a second call would give another value.
        h1 = (h1 ^ (h1 >> 16)) * 2246822507u;
        h1 ^= (h2 ^ (h2 >> 13)) * 3266489909u;
        h2 = (h2 ^ (h2 >> 16)) * 2246822507u;
        h2 ^= (h1 ^ (h1 >> 13)) * 3266489909u;
        // The low 21 bits of h2 sit above the 32 bits of h1. The 53-bit result fits a double
        // exactly, which the range check in readSession relies on.
        return (static_cast<std::uint64_t>(h2 & 0x1FFFFFu) << 32) | h1;
    }
};

}  // namespace

std::string_view lastPathComponent(std::string_view path) {
    // A path that ends in a separator gives an empty name.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view fileExtension(std::string_view path) {
    const std::string_view name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    // ".tw" has no extension, while "a.b.tw3" gives "tw3". A trailing dot also gives an empty
    // result.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool hasDocumentExtension(std::string_view path) {
    const auto ext = fileExtension(path);
    return equalsIgnoringCase(ext, "tw") || equalsIgnoringCase(ext, "tw3");
}

std::string documentBaseName(std::string_view fileName) {
    // One ending at most is removed, so "a.tw.json" becomes "a.tw". A name that is nothing but an
    // ending becomes empty.
    for (std::string_view ext : {".tw3", ".tw", ".json", ".txt"})
        if (fileName.size() >= ext.size() &&
            equalsIgnoringCase(fileName.substr(fileName.size() - ext.size()), ext))
            return std::string(fileName.substr(0, fileName.size() - ext.size()));
    return std::string(fileName);
}

std::string shownName(const FileState& state) {
    return state.path ? std::string(lastPathComponent(*state.path)) : state.name;
}

std::uint64_t cyrb53(std::u16string_view units) {
    Cyrb53 h;
    for (char16_t u : units) h.add(u);
    return h.finish();
}

// Decodes and hashes in one pass, giving the value cyrb53 would give for the UTF-16 form without
// building that string.
std::uint64_t cyrb53Utf8(std::string_view s) {
    Cyrb53 h;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            h.add(c);
            ++i;
            continue;
        }
        // The lead byte sets the length. A stray continuation byte or a lead from 0xF8 up gets 0
        // and is rejected below.
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = len != 0 && n - i >= len;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3Fu);
        }
        // The smallest code point that needs this length; it rejects overlong forms such as C0 80,
        // which decodes to 0.
        const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            h.add(0xFFFD);
            // Only one byte is skipped, so the next is judged afresh: a final E2 82 without its
            // third byte counts as two U+FFFD.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and then DE00.
            h.add(0xD800 + ((cp - 0x10000) >> 10));
            h.add(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            h.add(cp);
        }
        i += len;
    }
    return h.finish();
}

std::string canonicalText(const model::Document& doc) {
    model::Json j = model::toJson(doc);
    j.erase("view");
    j.erase("selected3d");
    auto& settings = j["settings"];
    for (std::string_view key : model::kViewSettings) settings.erase(key);
    // The key stays, with a fixed value. Any change to this text changes the fingerprints, so
    // those kept in session records would stop matching.
    j["selectedId"] = nullptr;
    return model::writeJson(j, model::JsonLayout::Compact);
}

std::uint64_t changeFingerprint(const model::Document& doc) {
    return cyrb53Utf8(canonicalText(doc));
}

bool isEdited(const model::Document& doc, const FileState& state) {
    // With an unknown fingerprint, saved as 0, the document counts as edited unless its own hash
    // happens to be 0.
    return changeFingerprint(doc) != state.saved;
}

Result<OpenedDocument> readDocumentText(std::string_view text) {
    model::ReadNotes notes;
    return readDocumentText(text, notes);
}

Result<OpenedDocument> readDocumentText(std::string_view text, model::ReadNotes& notes) {
    // The trimmed copy picks the format and feeds the legacy decoder. The JSON reader gets the
    // whole text, so positions in its messages are not shifted by the trimming.
    std::string_view t = text;
    while (!t.empty() && model::isSpace(t.front())) t.remove_prefix(1);
    if (t.starts_with('{')) {
        auto doc = model::readDocument(text, notes);
        if (!doc) return Error{doc.error()};
        return OpenedDocument{std::move(*doc), false};
    }
    auto doc = decodeLegacy(t);
    if (!doc) return Error{doc.error()};
    return OpenedDocument{std::move(*doc), true};
}

std::string sessionText(const FileState& state, const model::Document& doc) {
    model::Json file = {{"path", state.path ? model::Json(*state.path) : model::Json(nullptr)},
                        {"name", state.name},
                        {"saved", state.saved},
                        {"tw2", state.tw2}};
    model::Json j = {{"version", 1}, {"file", std::move(file)}, {"doc", model::toJson(doc)}};
    return model::writeJson(j, model::JsonLayout::Compact);
}

std::optional<Session> readSession(std::string_view text) {
    auto json = model::parseJson(text);
    if (!json || !json->is_object()) return std::nullopt;
    auto docJson = json->find("doc");
    if (docJson == json->end()) return std::nullopt;
    // The document is the one part a session can't do without; it is checked before the file
    // state, whose parts may each be missing.
    auto doc = model::normalizeDocument(*docJson);
    if (!doc) return std::nullopt;
    Session s{FileState{}, std::move(*doc)};
    auto file = json->find("file");
    if (file == json->end() || !file->is_object()) return s;
    // A field of the wrong type keeps its default, so the null written for a document without a
    // path leaves the path unset.
    if (auto p = file->find("path"); p != file->end() && p->is_string())
        s.file.path = p->get<std::string>();
    if (auto n = file->find("name"); n != file->end() && n->is_string())
        s.file.name = n->get<std::string>();
    if (auto f = file->find("saved"); f != file->end() && f->is_number()) {
        // A fingerprint is a whole number below 2^53; anything else is unknown.
        const double v = f->get<double>();
        // The range is tested before the cast because converting a double outside the target's
        // range is undefined. A value such as 12.5 fails the floor test, and saved stays 0.
        if (v >= 0 && v < 9007199254740992.0 && v == std::floor(v))
            s.file.saved =
                f->is_number_unsigned() ? f->get<std::uint64_t>() : static_cast<std::uint64_t>(v);
    }
    if (auto t = file->find("tw2"); t != file->end() && t->is_boolean())
        s.file.tw2 = t->get<bool>();
    return s;
}

std::string encodeExportName(std::string_view name) {
    return percentEncode(name, "-_.!~*'()");
}

// A document file of either generation, as File ▸ Open reads it. JSON text
// gets the reader's own message (what and where); anything else is not read as
// a legacy document either, which says nothing more useful than that.
Result<model::Document> loadDocumentFile(const std::string& path) {
    model::ReadNotes notes;
    return loadDocumentFile(path, notes);
}

Result<model::Document> loadDocumentFile(const std::string& path, model::ReadNotes& notes) {
    auto text = readFile(path, kMaxDocumentBytes);
    if (!text) return Error{text.error()};
    auto opened = readDocumentText(*text, notes);
    if (!opened) {
        // A failed result doesn't say which reader ran, so the opening brace is looked for again.
        // This test has to stay in step with the one in readDocumentText.
        const auto first = text->find_first_not_of(" \t\n\r\f\v");
        const bool json = first != std::string::npos && (*text)[first] == '{';
        return Error{path + ": " + (json ? opened.error() : std::string(kOpenError))};
    }
    // A member of a local is not moved implicitly on return; without the move the whole document
    // would be copied.
    return std::move(opened->doc);
}

}  // namespace tw::app
