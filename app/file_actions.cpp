// The file actions as sequences of shell commands. Each step that waits for
// the shell continues in the command's reply; the re-entrancy guard is held
// from the start of an action until its last reply, whatever the outcome.
#include <memory>

#include "app/document_files.h"

namespace tw::app {

namespace {

std::string inQuotes(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// What a reading left out or changed, said once, short: the count, and where
// the whole list is, before the next save makes the loss permanent.
std::string readNotesMessage(const DocumentRecord& record, std::size_t count) {
    const std::string what = count == 1 ? "one thing" : std::to_string(count) + " things";
    return "Reading " + inQuotes(record.name) + " left out or changed " + what + "; " +
           inQuotes("toothwright check " + record.path) +
           (count == 1 ? " tells which." : " lists them.");
}

}  // namespace

// The document the host starts with becomes the baseline that later edits are measured against.
DocumentFiles::DocumentFiles(DocumentHost& host, Shell& shell, Log log)
    : host_(host), shell_(shell), log_(std::move(log)) {
    state_.saved = changeFingerprint(host_.document());
}

// The app:: prefix is needed: inside the class, the plain name would find this member instead of
// the free function.
bool DocumentFiles::isEdited() const {
    return app::isEdited(host_.document(), state_);
}

void DocumentFiles::log(std::string line) const {
    if (log_) log_(std::move(line));
}

// Replaces the state as a whole and keeps the host's file name in step with it. Without a path the
// host gets no name at all, not "Untitled".
void DocumentFiles::setState(FileState state) {
    state_ = std::move(state);
    host_.setFileName(state_.path ? std::optional<std::string>(state_.name) : std::nullopt);
}

// An action that arrives while another is running is dropped, not queued, and its done callback is
// never called. Each path through an action must reach finish, or every later action would be
// ignored.
void DocumentFiles::guarded(std::function<void(std::function<void()> finish)> action) {
    if (busy_) return;
    busy_ = true;
    action([this] { busy_ = false; });
}

// Calls next(true) when the caller may go on and next(false) when it must stop. With nothing to
// save, next runs at once, before this returns; otherwise it runs in a later reply. The callers
// already hold the guard.
void DocumentFiles::askToSave(bool quitting, Done next) {
    if (!isEdited()) return next(true);
    Question q;
    q.message = "Do you want to save the changes you made to " + inQuotes(shownName()) + "?";
    q.detail = quitting ? "If you don't save them, they will be here again, still unsaved, the "
                          "next time Toothwright starts."
                        : "Your changes will be lost if you don't save them.";
    q.yes = "Save";
    q.no = "Don't Save";
    q.cancel = "Cancel";
    shell_.call(cmd::kAsk, toJson(q), [this, next](ShellResult reply) {
        switch (answerFrom(reply)) {
            case Answer::Yes:
                // runSave and not save(): the guard is held by now, so save() would return without
                // doing anything. A save that fails or is cancelled passes false to next, which
                // keeps the unsaved document from being replaced.
                return runSave(false, next);
            case Answer::No:
                return next(true);
            case Answer::Cancel:
                return next(false);
        }
    });
}

// Shared by save, saveAs and askToSave, and run under their guard. The view is captured before the
// text and the fingerprint are taken, so both describe the same document. done gets true only
// after the shell has confirmed the write.
void DocumentFiles::runSave(bool asNew, Done done) {
    host_.captureView();
    const model::Document& doc = host_.document();
    // The fingerprint of what is written, not of what the document has become
    // by the time the dialog returns: an edit made meanwhile stays an edit.
    const auto text = std::make_shared<const std::string>(model::documentText(doc));
    const std::uint64_t fingerprint = changeFingerprint(doc);

    // Captures by value, because it may run from the reply to the conversion question below, long
    // after runSave has returned. The shared text spares a copy for each callback.
    auto write = [this, text, fingerprint, done](bool asNew) {
        if (asNew || !state_.path) return saveAsDialog(*text, fingerprint, done);
        const std::string path = *state_.path;
        shell_.call(cmd::kSaveDocument, {{"path", path}, {"text", *text}},
                    [this, text, fingerprint, done, path](ShellResult reply) {
                        if (!reply) {
                            log("save " + path + ": " + reply.error());
                            // A failed write to the known path is not the end: the same text and
                            // fingerprint go to the Save As dialog, which then takes over the duty
                            // to call done.
                            return saveAsDialog(*text, fingerprint, done);
                        }
                        // The state comes first, since both the session and the title are made
                        // from it. The false clears the Toothwright 2 mark, so the next save
                        // doesn't ask about converting again.
                        setState({path, state_.name, fingerprint, false});
                        saveSession();
                        sendTitle();
                        done(true);
                    });
    };
    // Only a write over the original Toothwright 2 file needs the question; a new file leaves the
    // original alone.
    if (asNew || !state_.path || !state_.tw2) return write(asNew);

    Question q;
    q.message = inQuotes(shownName()) + " is a Toothwright 2 document.";
    q.detail =
        "Saving it here stores it in the Toothwright 3 format, which Toothwright 2 can't "
        "open. Save it as a new file to keep the original as it is.";
    q.yes = "Convert";
    q.no = "Save As…";
    q.cancel = "Cancel";
    shell_.call(cmd::kAsk, toJson(q), [write, done](ShellResult reply) {
        switch (answerFrom(reply)) {
            case Answer::Yes:
                return write(false);
            case Answer::No:
                return write(true);
            case Answer::Cancel:
                return done(false);
        }
    });
}

// Works from the text and fingerprint runSave took, so edits made while the dialog is open are not
// counted as saved.
void DocumentFiles::saveAsDialog(std::string text, std::uint64_t fingerprint, Done done) {
    // A document named "bracket" is offered as "bracket.tw"; one without a file is offered as
    // "gearset.tw", not under its "Untitled" name.
    const std::string defaultName = (state_.path ? state_.name : std::string("gearset")) + ".tw";
    shell_.call(
        cmd::kSaveDocumentAs, {{"defaultName", defaultName}, {"text", std::move(text)}},
        [this, fingerprint, done](ShellResult reply) {
            if (!reply) {
                log("save as: " + reply.error());
                return done(false);
            }
            if (reply->is_null()) return done(false);  // cancelled
            const auto path = reply->find("path");
            const auto name = reply->find("name");
            if (!reply->is_object() || path == reply->end() || !path->is_string() ||
                name == reply->end() || !name->is_string()) {
                log("save as: the shell's reply names no file");
                return done(false);
            }
            // Path and name come from the reply, as the user may have picked another name than the
            // one offered.
            setState({path->get<std::string>(),
                      documentBaseName(name->get_ref<const std::string&>()), fingerprint, false});
            saveSession();
            sendTitle();
            done(true);
        });
}

// The text is parsed before anything is changed, so a file that can't be read leaves the current
// document, its state and the session as they were.
void DocumentFiles::readRecord(const DocumentRecord& record) {
    model::ReadNotes notes;
    auto opened = readDocumentText(record.text, notes);
    if (!opened) {
        log("open " + record.path + ": " + opened.error());
        host_.showMessage(kOpenTitle, kOpenError);
        return;
    }
    const std::string name = documentBaseName(record.name);
    host_.setFileName(name);
    host_.replaceDocument(std::move(opened->doc), {.resetHistory = true, .fit = true});
    // The fingerprint is taken from the host after the replacement, as opened->doc has been moved
    // from. Anything left out in reading is therefore not seen as an edit, and the message below
    // is what tells the user. The legacy flag is what makes runSave ask before converting.
    setState({record.path, name, changeFingerprint(host_.document()), opened->legacy});
    saveSession();
    sendTitle();
    if (!notes.empty()) host_.showMessage(kOpenTitle, readNotesMessage(record, notes.size()));
}

// The question about unsaved changes comes before the file dialog. A cancelled question, a
// cancelled dialog, a shell error and a bad record all end in finish.
void DocumentFiles::open() {
    guarded([this](std::function<void()> finish) {
        askToSave(false, [this, finish](bool go) {
            if (!go) return finish();
            shell_.call(cmd::kOpenDocument, model::JsonIn::object(),
                        [this, finish](ShellResult reply) {
                            if (!reply) {
                                log("open: " + reply.error());
                            } else if (!reply->is_null()) {
                                if (auto record = documentRecordFrom(*reply)) {
                                    readRecord(*record);
                                } else {
                                    log("open: " + record.error());
                                }
                            }
                            finish();
                        });
        });
    });
}

void DocumentFiles::save(Done done) {
    guarded([this, done](std::function<void()> finish) {
        runSave(false, [finish, done](bool ok) {
            // The guard is released before done runs, so done may start another action; in the
            // other order that action would be dropped.
            finish();
            if (done) done(ok);
        });
    });
}

void DocumentFiles::saveAs(Done done) {
    guarded([this, done](std::function<void()> finish) {
        // Passing true always leads to the dialog, even when the document already has a path, and
        // skips the conversion question.
        runSave(true, [finish, done](bool ok) {
            finish();
            if (done) done(ok);
        });
    });
}

void DocumentFiles::newDocument() {
    guarded([this](std::function<void()> finish) {
        askToSave(false, [this, finish](bool go) {
            if (go) {
                host_.newDocument();
                // With no path set, the first save of this document goes to the Save As dialog.
                // The fingerprint must follow host_.newDocument(), or it would describe the
                // document just discarded.
                setState({std::nullopt, "Untitled", changeFingerprint(host_.document()), false});
                saveSession();
                sendTitle();
            }
            finish();
        });
    });
}

// The record already carries the file's text, so no dialog is needed. The inner callback holds its
// own copy, because the outer one is gone by the time the shell answers the question.
void DocumentFiles::openFile(DocumentRecord record) {
    guarded([this, record = std::move(record)](std::function<void()> finish) {
        askToSave(false, [this, finish, record](bool go) {
            if (go) readRecord(record);
            finish();
        });
    });
}

void DocumentFiles::quit() {
    guarded([this](std::function<void()> finish) {
        askToSave(true, [this, finish](bool go) {
            if (!go) return finish();
            host_.captureView();
            // Not saveSession(), which doesn't report back: the quit command has to wait for this
            // reply, so that the session is handed over first. It carries the edits the user chose
            // not to save. A failed session save is logged and doesn't stop the quit.
            shell_.call(cmd::kSessionSave, {{"json", sessionText(state_, host_.document())}},
                        [this, finish](ShellResult reply) {
                            if (!reply) log("session: " + reply.error());
                            shell_.call(cmd::kQuitNow, model::JsonIn::object(), [](ShellResult) {});
                            finish();
                        });
        });
    });
}

// Runs outside the guard and calls done whatever happens. A failed load, a reply that isn't text
// or a session that can't be read leaves the host's present document in place.
void DocumentFiles::restoreSession(std::function<void()> done) {
    shell_.call(cmd::kSessionLoad, model::JsonIn::object(), [this, done](ShellResult reply) {
        if (!reply) log("session: " + reply.error());
        if (reply && reply->is_string()) {
            if (auto session = readSession(reply->get_ref<const std::string&>())) {
                host_.replaceDocument(std::move(session->doc),
                                      {.resetHistory = true, .fit = false});
                // Brings back the fingerprint stored in the session instead of taking a new one,
                // so edits that were unsaved when the session was written still count as unsaved.
                setState(std::move(session->file));
            }
        }
        // A session written before the file was known, or none at all.
        if (state_.saved == 0) state_.saved = changeFingerprint(host_.document());
        if (done) done();
    });
}

// Nothing waits for this; a failure is only logged. Call it after setState, since the session text
// is built from state_ at once.
void DocumentFiles::saveSession() {
    host_.captureView();
    shell_.call(cmd::kSessionSave, {{"json", sessionText(state_, host_.document())}},
                [this](ShellResult reply) {
                    if (!reply) log("session: " + reply.error());
                });
}

void DocumentFiles::sendTitle() {
    const std::string name = shownName();
    const bool edited = isEdited();
    // Name and edited flag form one key, such as "bracket|true", so the shell is called only when
    // either has changed since the last title sent.
    std::string key = name + (edited ? "|true" : "|false");
    if (key == lastTitle_) return;
    lastTitle_ = std::move(key);
    shell_.call(cmd::kSetDocument, {{"name", name}, {"edited", edited}}, [](ShellResult) {});
}

}  // namespace tw::app
