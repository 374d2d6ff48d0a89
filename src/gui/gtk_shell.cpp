// The shell's commands, events and flags on GTK's main loop.
#include "src/gui/gtk_shell.h"
#include "src/gui/startup_trace.h"

#include <gdkmm/window.h>
#include <giomm/appinfo.h>
#include <giomm/menu.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/editable.h>
#include <sys/stat.h>

#include <iostream>

#include "app/document_files.h"
#include "app/file_io.h"
#include "app/menu.h"
#include "app/report.h"
#include "app/shell_files.h"
#include "model/json_text.h"
#include "src/gui/dialogs.h"

namespace tw::gui {

namespace {

using app::ShellReply;
using app::ShellResult;
using model::JsonIn;

// Handlers read their strings through this after call() has run checkShellCall on the arguments;
// at() and get() throw on a missing key or a value of another type.
std::string text(const JsonIn& args, const char* key) {
    return args.at(key).get<std::string>();
}

// Looks at the name itself and does not follow a symbolic link, so a link whose target is gone
// still counts as existing. When lstat fails for whatever reason, the answer is false.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "CmdOrCtrl+Shift+S" as GTK writes it.
std::string gtkAccelerator(std::string_view accel) {
    // Each turn of the loop takes one modifier up to its '+': "CmdOrCtrl" gives "<Primary>",
    // "Shift" gives "<Shift>", and the "S" left over is lowered, so the whole becomes
    // "<Primary><Shift>s".
    std::string out;
    while (true) {
        const auto plus = accel.find('+');
        if (plus == std::string_view::npos) break;
        const std::string_view mod = accel.substr(0, plus);
        out += mod == "CmdOrCtrl" ? "<Primary>" : "<" + std::string(mod) + ">";
        accel.remove_prefix(plus + 1);
    }
    // Only A to Z are lowered; digits, punctuation and the small letters of a key name pass
    // through as they are.
    for (char c : accel) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

}  // namespace

// The window and the application are used by later calls and callbacks, so both have to outlive
// the shell.
GtkShell::GtkShell(Gtk::Application& application, Gtk::Window& window)
    : app_(application), window_(window) {}

GtkShell::~GtkShell() {
    // The timeout's handler holds `this`, so it must not stay connected once the shell is gone.
    // Disconnecting one that has already ended does nothing.
    watchdog_.disconnect();
}

void GtkShell::send(std::function<void(app::ShellEvents&)> event) {
    // Events reach the user interface on a turn of the main loop of their own,
    // never inside one of its own calls.
    Glib::signal_idle().connect_once([this, event = std::move(event)] {
        // The receiver is looked up at delivery, not when the event is posted: with none attached
        // by then, the event is dropped.
        if (events_) event(*events_);
    });
}

void GtkShell::handOut(const std::string& path) {
    // Paths go in as the system gives them, before pathText turns them into text for the user
    // interface; saveDocument turns that text back with pathFromText and looks for the same form
    // here. Adding a path twice changes nothing.
    handedOut_.insert(path);
}

void GtkShell::tellFailure(const std::string& title, const std::string& why) {
    // This only informs the user. The callers still send the error as their reply, so the user
    // interface learns of the failure too.
    showMessageBox(window_, title, why);
}

void GtkShell::call(std::string_view command, JsonIn args, ShellReply reply) {
    // This comes before every branch because the handlers below read their arguments with at() and
    // get(), without looking first whether they are there.
    if (auto err = app::checkShellCall(command, args)) return reply(*err);
    namespace cmd = app::cmd;
    // Branches that open a dialog hand `reply` on and return at once; the answer comes later, when
    // the dialog is answered, so a caller cannot count on a reply before call() returns.
    if (command == cmd::kAsk) return ask(args, std::move(reply));
    if (command == cmd::kOpenDocument) return openDocument(std::move(reply));
    if (command == cmd::kSaveDocument) return saveDocument(args, std::move(reply));
    if (command == cmd::kSaveDocumentAs) return saveDocumentAs(args, std::move(reply));
    if (command == cmd::kSessionLoad) return sessionLoad(std::move(reply));
    if (command == cmd::kMenuState) return applyMenuState(args.at("state"), std::move(reply));
    if (command == cmd::kFrontendReady) {
        // A document waiting to be opened is only posted by this call, through send(), so the user
        // interface gets this reply before the openFile event.
        frontendReady();
        return reply(JsonIn());
    }
    if (command == cmd::kSessionSave) {
        const auto path = app::sessionFilePath();
        if (!path) return reply(Error{"there is no data folder for the session"});
        if (auto err = app::saveSessionFile(*path, text(args, "json"))) return reply(*err);
        return reply(JsonIn());
    }
    if (command == cmd::kCopyText) {
        auto clipboard = Gtk::Clipboard::get();
        if (!clipboard) return reply(Error{"there is no clipboard"});
        clipboard->set_text(text(args, "text"));
        // Asks the desktop's clipboard manager to keep the text, which would otherwise be lost
        // when the program ends.
        clipboard->store();
        return reply(JsonIn());
    }
    if (command == cmd::kWindowFrame) {
        // There is no GDK window until the widget is realized; until then the frame is reported as
        // not fullscreen.
        const auto gdk = window_.get_window();
        const bool full = gdk && (gdk->get_state() & Gdk::WINDOW_STATE_FULLSCREEN);
        return reply(JsonIn{{"fullscreen", full}, {"top", 0}});
    }
    if (command == cmd::kSetDocument) {
        window_.set_title(app::windowTitle(text(args, "name"), args.at("edited").get<bool>()));
        return reply(JsonIn());
    }
    if (command == cmd::kOpenUrl) {
        const std::string url = text(args, "url");
        // Only web addresses reach the desktop's launcher; one with another scheme is ignored and
        // gets the same empty reply. The launch is asynchronous, so the reply says nothing of
        // whether a browser opened.
        if (url.starts_with("http://") || url.starts_with("https://")) {
            Gio::AppInfo::launch_default_for_uri_async(url);
        }
        return reply(JsonIn());
    }
    if (command == cmd::kOpenHelpWindow) {
        // The hook may be unset. When it is set, a value it returns is the error text, and an
        // empty result means success.
        if (!openHelpWindow) return reply(Error{"the manual is not part of this build"});
        if (auto err = openHelpWindow()) return reply(Error{*err});
        return reply(JsonIn());
    }
    if (command == cmd::kQuitNow) return quitNow();  // never replies: the program ends
    reply(Error{"unknown command " + std::string(command)});
}

void GtkShell::ask(const JsonIn& args, ShellReply reply) {
    app::Question q{text(args, "message"), text(args, "detail"), text(args, "yes"),
                    text(args, "no"), text(args, "cancel")};
    askQuestion(window_, q, [reply](std::string answer) { reply(JsonIn(answer)); });
}

void GtkShell::openDocument(ShellReply reply) {
    chooseFile(window_, false, "", FileFilter{"Toothwright Document", {"tw", "tw3"}},
               [this, reply](std::optional<std::string> path) {
                   // An empty JSON value stands for a cancelled dialog, which keeps it apart from
                   // the error reply for a file that could not be read.
                   if (!path) return reply(JsonIn());
                   auto record = app::readDocumentRecord(*path);
                   if (!record) return reply(Error{record.error()});
                   // Handed out only once the file has been read as a document, so that a later
                   // saveDocument may write back to it.
                   handOut(*path);
                   record->path = app::pathText(*path);
                   record->name = app::shownFileName(*path);
                   reply(JsonIn(app::toJson(*record)));
               });
}

void GtkShell::saveDocument(const JsonIn& args, ShellReply reply) {
    // The path arrives as text and has to turn back into a system path with a document's
    // extension; otherwise the reply is kNotInPlace and nothing is written.
    const auto path = app::pathFromText(text(args, "path"));
    if (!path || !app::hasDocumentExtension(*path))
        return reply(Error{std::string(app::kNotInPlace)});
    // Only a file this program was given or that the user chose is written in
    // place: a document never reaches a path it merely claims.
    if (!handedOut_.count(*path))
        return reply(Error{"the file " + app::shownFileName(*path) + " was not opened here"});
    if (auto err = app::saveDocumentFile(*path, text(args, "text"))) {
        tellFailure("Save", "The document could not be saved: " + err->message);
        return reply(*err);
    }
    reply(JsonIn());
}

void GtkShell::saveDocumentAs(const JsonIn& args, ShellReply reply) {
    // The text to save is copied into the callback, since `args` is only a reference and the
    // dialog is answered after this call has returned.
    chooseFile(window_, true, text(args, "defaultName"), FileFilter{"Toothwright Document", {"tw"}},
               [this, reply, body = text(args, "text")](std::optional<std::string> chosen) {
                   if (!chosen) return reply(JsonIn());
                   const std::string path = app::documentSavePath(*chosen);
                   // An unchanged path was already put to the user by the file dialog, and a new
                   // name that is free needs no question. Only a changed name that meets an
                   // existing file goes on to ask.
                   if (path == *chosen || !fileExists(path)) return finishSaveAs(path, body, reply);
                   // The dialog asked about the name it was given, not about the one
                   // the extension made of it.
                   app::Question q{"A file named \"" + app::shownFileName(path) +
                                       "\" already exists. Do you want to replace it?",
                                   "Replacing it will overwrite its contents.", "Replace", "Cancel",
                                   "Cancel"};
                   askQuestion(window_, q, [this, reply, path, body](std::string answer) {
                       // "no" and "cancel" both end here and reply as a cancelled file dialog
                       // does, with the file untouched.
                       if (answer != "yes") return reply(JsonIn());
                       finishSaveAs(path, body, reply);
                   });
               });
}

void GtkShell::finishSaveAs(std::string path, std::string body, ShellReply reply) {
    if (auto err = app::saveDocumentFile(path, body)) {
        tellFailure("Save As", "The document could not be saved: " + err->message);
        return reply(*err);
    }
    // Added after the write succeeded, so later saves in place are accepted for this file, while a
    // path that failed is not added.
    handOut(path);
    reply(JsonIn{{"path", app::pathText(path)}, {"name", app::shownFileName(path)}});
}

// Unlike the document saves, this replies true when written and false when cancelled, and it does
// not hand out the path: an export does not become a file to save in place.
void GtkShell::saveExport(std::string xName, std::string bytes, ShellReply reply) {
    const std::string name = app::decodeExportName(xName);
    std::optional<FileFilter> filter;
    // A name for which exportFilter knows no kind leaves the filter empty, and the dialog is shown
    // without one.
    if (auto f = app::exportFilter(name)) filter = FileFilter{f->label, {f->extension}};
    chooseFile(window_, true, name, filter,
               [this, reply, bytes = std::move(bytes)](std::optional<std::string> path) {
                   if (!path) return reply(JsonIn(false));
                   if (auto err = app::writeFileAtomic(*path, bytes)) {
                       tellFailure("Export", "The file could not be written: " + err->message);
                       return reply(*err);
                   }
                   reply(JsonIn(true));
               });
}

void GtkShell::sessionLoad(ShellReply reply) {
    const auto path = app::sessionFilePath();
    const auto session = path ? app::loadSessionFile(*path) : std::nullopt;
    // Having no data folder and having no stored session give the same empty reply, so a first
    // start is not an error.
    if (!session) return reply(JsonIn());
    // The session's document file was handed out by an earlier run of this shell.
    if (auto json = model::parseJson(*session); json && json->is_object()) {
        // Each level is checked for presence and type before it is read. A session that lacks any
        // of them, or does not parse, just hands out no path and is still returned below.
        auto file = json->find("file");
        if (file != json->end() && file->is_object()) {
            auto p = file->find("path");
            if (p != file->end() && p->is_string())
                if (auto raw = app::pathFromText(p->get_ref<const std::string&>())) handOut(*raw);
        }
    }
    // The reply is the session's text as one JSON string, not the parsed object.
    reply(JsonIn(*session));
}

void GtkShell::buildMenu() {
    auto bar = Gio::Menu::create();
    std::map<std::string, Glib::RefPtr<Gio::Menu>> menus;  // by path
    std::map<std::string, Glib::RefPtr<Gio::Menu>> sections;
    // Each menu is a list of sections: a separator starts a new section.
    auto sectionOf = [&](const std::string& path) -> Glib::RefPtr<Gio::Menu> {
        // Gives the section that new rows of this menu currently go to, making the menu on first
        // use. `menus` keeps the whole menu, while `sections` keeps only its latest section.
        if (auto it = sections.find(path); it != sections.end()) return it->second;
        auto menu = Gio::Menu::create();
        menus[path] = menu;
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) {
            bar->append_submenu(path, menu);
        } else {
            // For "File/Export" the parent is "File" and the label "Export". at() throws if the
            // parent has had no row yet, so the table must list a row of the outer menu first.
            auto parentSection = sections.at(path.substr(0, slash));
            parentSection->append_submenu(path.substr(slash + 1), menu);
        }
        auto section = Gio::Menu::create();
        menu->append_section(section);
        sections[path] = section;
        return section;
    };

    std::lock_guard lock(menuMutex_);
    for (const app::MenuRow& row : app::menuTable()) {
        const std::string path(row.menu);
        auto section = sectionOf(path);
        if (row.kind == app::MenuKind::Separator) {
            // The rows before the separator stay in the old section; replacing the entry in
            // `sections` sends the following ones to the new section, and GTK draws the line
            // between the two.
            auto next = Gio::Menu::create();
            menus.at(path)->append_section(next);
            sections[path] = next;
            continue;
        }
        const std::string id(row.id);
        Glib::RefPtr<Gio::SimpleAction> action;
        if (row.kind == app::MenuKind::Check) {
            action = Gio::SimpleAction::create_bool(id, false);
            // Remembered so that menuActivated can tell these ids apart and restore their mark
            // after a click.
            checkIds_.insert(id);
        } else {
            action = Gio::SimpleAction::create(id);
        }
        action->signal_activate().connect(
            [this, id](const Glib::VariantBase&) { menuActivated(id); });
        app_.add_action(action);
        actions_[id] = action;
        // Actions added to the application are addressed with the prefix "app.", so the item and
        // its accelerator find the action by the same id.
        section->append(std::string(row.label), "app." + id);
        if (!row.accel.empty()) app_.set_accel_for_action("app." + id, gtkAccelerator(row.accel));
    }
    app_.set_menubar(bar);
}

void GtkShell::menuActivated(const std::string& id) {
    // Quitting takes the same way as closing the window, so the user interface is asked first.
    if (id == "quit") return closeRequest();
    if (id == "cut" || id == "copy" || id == "paste" || id == "select_all") {
        // The toolkit's own editing, on whatever editable has the focus.
        Gtk::Widget* focus = window_.get_focus();
        // The cast gives null when nothing has the focus or the focused widget is not editable;
        // the command then does nothing. These four ids are not sent to the user interface.
        if (auto* editable = dynamic_cast<Gtk::Editable*>(focus)) {
            if (id == "cut") editable->cut_clipboard();
            if (id == "copy") editable->copy_clipboard();
            if (id == "paste") editable->paste_clipboard();
            // An end of -1 means the end of the text.
            if (id == "select_all") editable->select_region(0, -1);
        }
        return;
    }
    if (checkIds_.count(id)) {
        // The mark shows the program's state, not the click: put back the last
        // state until the user interface sends the new one.
        std::optional<JsonIn> last;
        {
            // The state is copied in a scope of its own because applyMenuState takes the same
            // mutex; holding it across that call would lock it twice on one thread.
            std::lock_guard lock(menuMutex_);
            last = lastMenuState_;
        }
        if (last) applyMenuState(*last, [](ShellResult) {});
    }
    send([id](app::ShellEvents& e) { e.menu(id); });
}

void GtkShell::applyMenuState(const JsonIn& state, ShellReply reply) {
    // Worked out before anything is changed, so a state that cannot be read leaves the menu and
    // the remembered state as they were.
    auto marks = app::menuMarks(state);
    if (!marks) return reply(Error{marks.error()});
    {
        std::lock_guard lock(menuMutex_);
        lastMenuState_ = state;
        for (const auto& [id, on] : marks->enabled)
            if (auto it = actions_.find(id); it != actions_.end()) it->second->set_enabled(on);
        // An id without a menu item is skipped. The state is changed directly and the action is
        // not activated, so setting a mark does not come back through menuActivated.
        for (const auto& [id, on] : marks->checked)
            if (auto it = actions_.find(id); it != actions_.end())
                it->second->change_state(Glib::Variant<bool>::create(on));
    }
    // Sent after the lock is released, so what the reply sets off may use the menu again.
    reply(JsonIn());
}

void GtkShell::startWatchdog() {
    // Runs once, since returning false ends the timeout. It leaves ready_ unset, so documents
    // offered after it still wait for frontendReady.
    watchdog_ = Glib::signal_timeout().connect(
        [this] {
            if (!ready_) {
                std::cerr << "the user interface did not start in time; showing the window\n";
                showWindow();
            }
            return false;
        },
        kWatchdogMs);
}

void GtkShell::showWindow() {
    window_.present();
}

void GtkShell::frontendReady() {
    traceStep("ready");
    // Set before the waiting path is taken, so that offerPath opens later ones directly instead of
    // storing them where nobody would fetch them.
    ready_ = true;
    watchdog_.disconnect();
    showWindow();
    traceStep("shown");
    std::vector<std::string> pending;
    {
        std::lock_guard lock(pendingMutex_);
        // Taken out under the lock but opened outside it, so the file is not read while the mutex
        // is held.
        pending.swap(pending_);
    }
    if (!pending.empty()) openPath(pending.back());
}

void GtkShell::openPath(const std::string& path) {
    auto record = app::readDocumentRecord(path);
    if (!record) {
        // The path and the error may hold control characters, which are escaped so that they
        // cannot act on the terminal.
        std::cerr << app::escapeControls("open " + path + ": " + record.error()) << '\n';
        return;
    }
    handOut(path);
    record->path = app::pathText(path);
    record->name = app::shownFileName(path);
    send([record = std::move(*record)](app::ShellEvents& e) { e.openFile(record); });
}

void GtkShell::offerPath(const std::string& path) {
    if (ready_) return openPath(path);
    std::lock_guard lock(pendingMutex_);
    // Only the latest path waits: if a.tw and then b.tw are offered before the user interface is
    // ready, b.tw alone is opened.
    pending_.clear();
    pending_.push_back(path);
}

void GtkShell::offerArguments(const std::vector<std::string>& paths) {
    const app::ArgumentChoice choice = app::chooseDocumentArgument(paths);
    // Before the window exists there is nowhere else to say it, and a box
    // would come up alone on the screen.
    for (const std::string& line : choice.problems) std::cerr << line << '\n';
    if (choice.open) offerPath(*choice.open);
}

void GtkShell::raise() {
    // Before that there is nothing to raise, and frontendReady presents the window itself.
    if (ready_) window_.present();
}

void GtkShell::closeRequest() {
    // Once quitNow has begun, a further close request is not put to the user interface again.
    if (quitting_) return quitNow();
    // A minimized window is brought back first, so that a question about closing appears over a
    // window the user can see. The program ends only if the user interface then sends kQuitNow.
    window_.deiconify();
    window_.present();
    send([](app::ShellEvents& e) { e.closeRequested(); });
}

void GtkShell::quitNow() {
    // Set first, so that a close request arriving during the steps below goes straight to
    // quitting. beforeQuit runs while the window is still shown and the main loop has not been
    // told to stop.
    quitting_ = true;
    if (beforeQuit) beforeQuit();
    window_.hide();
    app_.quit();
}

}  // namespace tw::gui
