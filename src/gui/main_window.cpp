// The main window: title from the document's file name, the stage with its
// bar, and the wiring between GTK's events and the controller.
#include "src/gui/main_window.h"

#include <gtkmm/messagedialog.h>

#include <fmt/format.h>

#include "app/document_files.h"

namespace tw::gui {

MainWindow::MainWindow(std::string path) : path_(std::move(path)) {
    set_default_size(1280, 820);
    set_size_request(800, 600);
    set_title("Toothwright");

    for (Gtk::Label* label : {&hud_, &readout_}) {
        label->set_margin_start(8);
        label->set_margin_end(8);
        label->set_margin_top(3);
        label->set_margin_bottom(3);
    }
    hud_.set_xalign(0.0);
    hud_.set_ellipsize(Pango::ELLIPSIZE_END);
    bar_.pack_start(hud_, Gtk::PACK_EXPAND_WIDGET);
    bar_.pack_end(readout_, Gtk::PACK_SHRINK);
    column_.pack_start(stage_, Gtk::PACK_EXPAND_WIDGET);
    column_.pack_start(bar_, Gtk::PACK_SHRINK);
    add(column_);

    store_ = app::KeyValueStore::forUser();
    controller_ = std::make_unique<app::Controller>(
        clock_, app::Frontend{&view_, nullptr, nullptr, this}, store_ ? &*store_ : nullptr);

    views::ViewFrame& frame = stage_.frame();
    frame.onView = [this](const views::WorldRect&, double s) {
        readout_.set_text(views::zoomReadout(s));
    };
    frame.onClick = [this](int, const views::PointerEvent& e) {
        controller_->select(
            views::clickSelection(controller_->document().selectedId, view_.hitAt(e.x, e.y)));
    };
    stage_.hitTest = [this](double cx, double cy) {
        const auto hit = view_.hitAt(cx, cy);
        return hit ? static_cast<int>(hit->id) : 0;
    };
    stage_.hover = [this](double cx, double cy) {
        const auto hit = view_.hitAt(cx, cy);
        std::optional<model::ObjectId> id;
        if (hit) id = hit->id;
        return view_.scene().setHover(id);
    };
    stage_.paint = [this](cairo_t* cr, int w, int h) { view_.paint(cr, w, h); };
    // The controller's frame asks the view to redraw; frames stop once nothing moves.
    stage_.tick = [this](double ms) { return controller_->frame(ms); };
    controller_->wantFrames = [this] { stage_.wake(); };
    stage_.firstSize = [this] { startController(); };
    controller_->onChange([this] { updateTitle(); });
    show_all_children();
}

MainWindow::~MainWindow() {
    // The controller's timers call into it: it goes before the clock.
    controller_.reset();
}

void MainWindow::startController() {
    // A document of no file counts as edited once it differs from a new one.
    file_.saved = app::changeFingerprint(model::defaultDocument());
    controller_->start();
    if (!path_.empty()) openFile(path_);
    updateTitle();
}

void MainWindow::openFile(const std::string& path) {
    auto doc = app::loadDocumentFile(path);
    if (!doc) {
        showMessage("Open", doc.error());
        return;
    }
    const std::string fileName(app::lastPathComponent(path));
    controller_->replaceDocument(std::move(*doc), {.resetHistory = true, .fit = true});
    controller_->setFileName(app::documentBaseName(fileName));
    file_.path = path;
    file_.name = app::documentBaseName(fileName);
    file_.saved = app::changeFingerprint(controller_->document());
}

void MainWindow::setViewFlags(std::string_view flags) {
    view_.scene().setFlags(views::parseViewClass(flags));
    stage_.queue_draw();
}

void MainWindow::setHud(const mechanics::HudLines& hud) {
    std::string text;
    for (const std::string& line : hud.lines) text += (text.empty() ? "" : "   ") + line;
    if (!hud.hint.empty()) text += (text.empty() ? "" : "   ") + hud.hint;
    if (hud_.get_text() != text) hud_.set_text(text);
}

void MainWindow::showMessage(std::string_view title, std::string_view text) {
    Gtk::MessageDialog dialog(*this, std::string(title), false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK,
                              true);
    dialog.set_secondary_text(std::string(text));
    dialog.run();
}

bool MainWindow::on_delete_event(GdkEventAny*) {
    hide();
    return true;
}

void MainWindow::on_hide() {
    // Every way out (the close button, Quit, the window manager, a signal)
    // hides the window first: the autosave slot keeps the last state at once.
    controller_->windowHidden();
    Gtk::ApplicationWindow::on_hide();
}

void MainWindow::updateTitle() {
    const bool edited = app::isEdited(controller_->document(), file_);
    const std::string title =
        fmt::format("{}{} - Toothwright", app::shownName(file_), edited ? "*" : "");
    if (get_title() != title) set_title(title);
}

}  // namespace tw::gui
