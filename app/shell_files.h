// The disk side of the shell's file commands, free of any window: reading a
// document record, saving a document or the session through a temporary file
// and a rename, and reading the name an export arrives with. The native shell
// calls these after its dialogs; the command line uses them too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"
#include "model/result.h"

namespace tw::app {

/// File name of the session inside our data folder.
inline constexpr std::string_view kSessionFileName = "session.json";

/// The path a chosen Save As name is written to: ".tw" appended unless it
/// already has a document extension.
std::string documentSavePath(std::string_view chosen);

/// Reads a document file whole (at most kMaxDocumentBytes, valid UTF-8) into a record.
Result<DocumentRecord> readDocumentRecord(const std::string& path);

/// `save_document`: refuses a path without a document extension, else
/// replaces the file through a temporary file beside it, so a crash or a full
/// disk never leaves it half-written.
std::optional<Error> saveDocumentFile(const std::string& path, std::string_view text);

/// Where the session lives; nothing when the user has no data folder.
std::optional<std::string> sessionFilePath();
/// `session_save`: creates the folders as needed, then writes atomically.
std::optional<Error> saveSessionFile(const std::string& path, std::string_view json);
/// `session_load`: the whole text, or nothing when it cannot be read.
std::optional<std::string> loadSessionFile(const std::string& path);

/// The export name from the "x-name" header: "export" when the header is
/// missing or holds a byte that is neither a tab nor printable ASCII; "%" and two
/// hex digits become that byte (any other "%" stays); invalid UTF-8 is replaced.
std::string decodeExportName(std::optional<std::string_view> header);
/// The save dialog's one filter for an export: the extension in lower case and
/// its label in upper case; nothing when the name has no extension.
struct ExportFilter {
    std::string label;
    std::string extension;
};
std::optional<ExportFilter> exportFilter(std::string_view name);

/// A path as the protocol carries it: the system's bytes as they are when they
/// are UTF-8 text, else a "file://" address with every byte outside A–Z, a–z,
/// 0–9, "-._~/" percent-encoded, so that no path is lost in the JSON.
std::string pathText(std::string_view path);
/// The system's bytes of a path text; nothing for a broken "file://" address.
std::optional<std::string> pathFromText(std::string_view text);
/// A path's last component as text to show (ill-formed bytes become U+FFFD).
std::string shownFileName(std::string_view path);
/// `path` made absolute against `folder` when it is relative.
std::string absolutePath(std::string_view path, std::string_view folder);

/// What a launch's arguments come to: the document to open, and a line
/// "open {path}: {error}" for each argument before it that could not be.
struct ArgumentChoice {
    std::optional<std::string> open;
    std::vector<std::string> problems;
};
/// Looks at the arguments in order and takes the first that is a readable
/// regular file (symbolic links followed) with a document extension; the rest
/// are ignored. A folder, a missing or unreadable file, a FIFO or device (never
/// waited on) or a file of another kind is named in `problems`, not skipped.
ArgumentChoice chooseDocumentArgument(const std::vector<std::string>& paths);

}  // namespace tw::app
