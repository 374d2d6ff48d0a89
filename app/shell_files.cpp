// The disk side of the shell's file commands: reading, saving and naming documents and exports.
#include "app/shell_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/document_files.h"
#include "app/file_io.h"
#include "app/percent_text.h"
#include "app/report.h"
#include "app/share_code.h"
#include "app/user_dirs.h"
#include "model/text_chars.h"

namespace tw::app {

namespace {

using model::hexValue;

// Replaces each ill-formed byte of UTF-8 with U+FFFD.
std::string repairUtf8(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The length the lead byte announces; 0 for a continuation byte or a byte that cannot
        // start a character.
        const size_t len = c < 0x80             ? 1
                           : (c & 0xE0) == 0xC0 ? 2
                           : (c & 0xF0) == 0xE0 ? 3
                           : (c & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (len > 0 && s.size() - i >= len && isValidUtf8(s.substr(i, len))) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // Moves on by one byte only, so a good character after a broken one is kept: E2 82 41
            // gives two replacement characters and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

// The extension is added, not exchanged: "gear.txt" becomes "gear.txt.tw".
std::string documentSavePath(std::string_view chosen) {
    return hasDocumentExtension(chosen) ? std::string(chosen) : std::string(chosen) + ".tw";
}

Result<DocumentRecord> readDocumentRecord(const std::string& path) {
    auto text = readFile(path, kMaxDocumentBytes);
    if (!text) return Error{text.error()};
    // Bad text is refused rather than repaired, since a repaired document could later be saved
    // over the original bytes.
    if (!isValidUtf8(*text)) return Error{"cannot read " + path + ": it is not UTF-8 text."};
    return DocumentRecord{path, std::string(lastPathComponent(path)), std::move(*text)};
}

std::optional<Error> saveDocumentFile(const std::string& path, std::string_view text) {
    // Refuses before touching the disk, so a file without a document extension is not overwritten.
    if (!hasDocumentExtension(path)) return Error{std::string(kNotInPlace)};
    return writeFileAtomic(path, text);
}

std::optional<std::string> sessionFilePath() {
    auto folder = userDataFolder();
    if (!folder) return std::nullopt;
    return *folder + "/" + std::string(kSessionFileName);
}

std::optional<Error> saveSessionFile(const std::string& path, std::string_view json) {
    const auto folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent, for which there is nothing to create. A folder that
    // already exists is no error, and the error_code form reports failure without throwing.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return Error{"cannot create " + folder.string() + ": " + ec.message() + "."};
    return writeFileAtomic(path, json);
}

// A file that is missing, unreadable or too large gives nothing, with the reason dropped, so a
// caller cannot tell these cases apart.
std::optional<std::string> loadSessionFile(const std::string& path) {
    auto text = readFile(path, kMaxDocumentBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// A missing header, or one with a byte other than a tab or printable ASCII, gives the name
// "export"; other characters have to arrive percent-encoded.
std::string decodeExportName(std::optional<std::string_view> header) {
    if (!header) return "export";
    for (char ch : *header) {
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 32 || c > 126)) return "export";
    }
    // Escapes can spell bytes that are not UTF-8, so the repair has to come after decoding.
    return repairUtf8(*percentDecode(*header, BadEscape::Keep));
}

std::optional<ExportFilter> exportFilter(std::string_view name) {
    const std::string_view ext = fileExtension(name);
    if (ext.empty()) return std::nullopt;
    ExportFilter f;
    for (char c : ext) {
        // Only ASCII letters change case, whatever the locale: "Svg" gives the extension "svg" and
        // the label "SVG".
        f.extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        f.label += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return f;
}

namespace {
constexpr std::string_view kFileScheme = "file://";
}  // namespace

// Turns a path into valid text that pathFromText can reverse. A path that itself begins with
// "file:" is encoded too, or it could be mistaken for an encoded one on the way back.
std::string pathText(std::string_view path) {
    if (isValidUtf8(path) && !path.starts_with("file:")) return std::string(path);
    return std::string(kFileScheme) + percentEncode(path, "-._~/");
}

std::optional<std::string> pathFromText(std::string_view text) {
    if (!text.starts_with(kFileScheme)) return std::string(text);
    text.remove_prefix(kFileScheme.size());
    auto out = percentDecode(text, BadEscape::Refuse);
    // A decoded zero byte would end the path early in system calls, which would then name a
    // different file.
    if (!out || out->find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// For display only: a repaired name may no longer match the file on disk.
std::string shownFileName(std::string_view path) {
    return repairUtf8(lastPathComponent(path));
}

// Joins the text only; "." and ".." stay as they are and the disk is not consulted. An empty
// folder leaves the path relative.
std::string absolutePath(std::string_view path, std::string_view folder) {
    if (path.starts_with('/') || folder.empty()) return std::string(path);
    std::string out(folder);
    if (!out.ends_with('/')) out += '/';
    return out + std::string(path);
}

namespace {

// Why `path` cannot be opened as a document; nothing when it can. The file is
// opened without blocking, so a FIFO with no writer is refused at once rather
// than holding up the start.
std::optional<std::string> argumentProblem(const std::string& path) {
    // O_NOCTTY keeps a terminal device named as an argument from becoming the controlling
    // terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    // errno is saved here because close may overwrite it before the message is built.
    const int err = errno;
    ::close(fd);
    if (!statted) return std::string(std::strerror(err));
    if (S_ISDIR(st.st_mode)) return std::string("it is a folder");
    if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
    if (!hasDocumentExtension(path)) return std::string("it is not a .tw or .tw3 document");
    return std::nullopt;
}

}  // namespace

// The first path that passes is chosen and the rest are not looked at, so problems lists only the
// paths refused before it. If none passes, open keeps its initial value.
ArgumentChoice chooseDocumentArgument(const std::vector<std::string>& paths) {
    ArgumentChoice out;
    for (const std::string& p : paths) {
        if (auto why = argumentProblem(p)) {
            // File names may contain control characters, so the whole message is escaped before it
            // is shown.
            out.problems.push_back(escapeControls("open " + p + ": " + *why));
            continue;
        }
        out.open = p;
        break;
    }
    return out;
}

}  // namespace tw::app
