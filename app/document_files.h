// Moving the design between the program and the disk, as the user interface
// sees it: the file state of the current document, whether it is edited (by a
// fingerprint of its text without view settings, view and selection), the
// session record that brings the last state back at the next start, and the
// actions Open, Save, Save As, New, Close and Quit with their questions and
// fall-backs. Everything that touches the system goes through Shell commands;
// everything that touches the running design goes through DocumentHost,
// which the application controller implements.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "model/document.h"
#include "model/read_notes.h"
#include "model/result.h"

namespace tw::app {

/// Largest document file the program opens.
inline constexpr std::size_t kMaxDocumentBytes = 64u << 20;

inline constexpr std::string_view kOpenTitle = "Open";
inline constexpr std::string_view kOpenError =
    "This file could not be read as a Toothwright 3 or Toothwright 2 document.";
/// Refusal of `save_document` for a path without a document extension.
inline constexpr std::string_view kNotInPlace = "only Toothwright documents are saved in place";

/// Whether a file name's extension (after its last dot; a name whose only dot
/// starts it has none) is "tw" or "tw3", ignoring ASCII case.
bool hasDocumentExtension(std::string_view path);
/// The extension of a path's last component as it is written ("" when none).
std::string_view fileExtension(std::string_view path);
/// The last component of a path, split at slashes and backslashes.
std::string_view lastPathComponent(std::string_view path);
/// A file name without one final ".tw3", ".tw", ".json" or ".txt" (ASCII case ignored).
std::string documentBaseName(std::string_view fileName);

/// Which file the current document belongs to.
struct FileState {
    std::optional<std::string> path;
    std::string name = "Untitled";  // without the document extension
    std::uint64_t saved = 0;        // fingerprint as last opened or saved; 0 when unknown
    bool tw2 = false;               // read from a legacy file and not saved since
    friend bool operator==(const FileState&, const FileState&) = default;
};
/// The name the title and the questions show: the path's last component, else `name`.
std::string shownName(const FileState& state);

/// The 53-bit cyrb53 hash (seed 0) of UTF-16 code units.
std::uint64_t cyrb53(std::u16string_view units);
/// cyrb53 of the UTF-16 form of UTF-8 text (ill-formed bytes count as U+FFFD).
std::uint64_t cyrb53Utf8(std::string_view text);
/// The document's text without what is not an edit: the saved view, the view
/// settings and the selection.
std::string canonicalText(const model::Document& doc);
/// The change fingerprint: cyrb53 of the canonical text.
std::uint64_t changeFingerprint(const model::Document& doc);
/// Whether the document differs from the one the file state last saw.
bool isEdited(const model::Document& doc, const FileState& state);

/// A document read from a file's text, and whether it came from a legacy file.
struct OpenedDocument {
    model::Document doc;
    bool legacy = false;
};
/// Reads a document file's text: JSON when it starts with "{" (after white
/// space), else a legacy document.
Result<OpenedDocument> readDocumentText(std::string_view text);
/// The same, telling in `notes` what reading dropped or changed.
Result<OpenedDocument> readDocumentText(std::string_view text, model::ReadNotes& notes);

/// Reads a document file of either generation from disk, as File ▸ Open reads it;
/// the error names the file.
Result<model::Document> loadDocumentFile(const std::string& path);
/// The same, telling in `notes` what reading dropped or changed.
Result<model::Document> loadDocumentFile(const std::string& path, model::ReadNotes& notes);

/// The session file's text: the file state and the document.
std::string sessionText(const FileState& state, const model::Document& doc);
/// What a session text restores: nothing when it holds no readable document.
struct Session {
    FileState file;
    model::Document doc;
};
std::optional<Session> readSession(std::string_view text);

/// The percent-encoded form of an export's file name for the "x-name" header.
std::string encodeExportName(std::string_view name);

/// The running design as the file actions need it; the controller implements it.
class DocumentHost {
  public:
    struct ReplaceOptions {
        bool resetHistory = false;
        bool fit = false;
    };
    virtual ~DocumentHost() = default;
    /// The current document.
    virtual const model::Document& document() const = 0;
    /// Writes the current view into the document's saved view.
    virtual void captureView() = 0;
    /// Makes `doc` current (undoable unless the history is reset).
    virtual void replaceDocument(model::Document doc, ReplaceOptions options) = 0;
    /// Makes a new default document current, keeping the view settings.
    virtual void newDocument() = 0;
    /// The open file's name without extension, or none.
    virtual void setFileName(std::optional<std::string> name) = 0;
    /// A message box with a title and one sentence.
    virtual void showMessage(std::string_view title, std::string_view text) = 0;
};

/// The file actions of the user interface. Actions that ask the shell wait
/// for its replies through callbacks; one re-entrancy guard keeps a second file
/// action from starting while one runs.
class DocumentFiles {
  public:
    using Done = std::function<void(bool)>;
    using Log = std::function<void(std::string)>;

    /// Starts with the file state of a new document for the host's current document.
    DocumentFiles(DocumentHost& host, Shell& shell, Log log = {});

    const FileState& state() const { return state_; }
    bool isEdited() const;
    std::string shownName() const { return app::shownName(state_); }
    /// Whether a guarded action is running.
    bool busy() const { return busy_; }

    /// File ▸ Open: the question about unsaved changes, the open dialog, reading.
    void open();
    /// File ▸ Save; `done` gets whether the document was written.
    void save(Done done = {});
    /// File ▸ Save As…
    void saveAs(Done done = {});
    /// File ▸ New and File ▸ Close: the question, then a new document.
    void newDocument();
    /// The "open-file" event: the question, then reading the record.
    void openFile(DocumentRecord record);
    /// The "close-requested" event: the question for quitting, the session
    /// saved and awaited, then `quit_now`.
    void quit();

    /// Start-up: the session restore. `done` runs when it has finished.
    void restoreSession(std::function<void()> done);
    /// Sends the session now, without waiting; failures go to the log.
    void saveSession();
    /// Sends the window title when its name or edit mark changed since the last one sent.
    void sendTitle();

  private:
    void guarded(std::function<void(std::function<void()> finish)> action);
    void askToSave(bool quitting, Done next);
    void runSave(bool asNew, Done done);
    void saveAsDialog(std::string text, std::uint64_t fingerprint, Done done);
    void readRecord(const DocumentRecord& record);
    void setState(FileState state);
    void log(std::string line) const;

    DocumentHost& host_;
    Shell& shell_;
    Log log_;
    FileState state_;
    bool busy_ = false;
    std::optional<std::string> lastTitle_;
};

}  // namespace tw::app
