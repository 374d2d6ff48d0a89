// The main window: title from the document's file name, the stage with its
// bar, and the wiring between GTK's events and the controller.
#include "src/gui/main_window.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/textview.h>

#include <fmt/format.h>

#include <glibmm/main.h>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/document_files.h"
#include "src/gui/dialogs.h"
#include "src/gui/list_button.h"
#include "src/gui/panel_style.h"
#include "views/keys.h"
#include "views/scene_parts.h"

namespace tw::gui {

MainWindow::MainWindow() {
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
    column_.pack_start(solid_, Gtk::PACK_EXPAND_WIDGET);
    column_.pack_start(notice_, Gtk::PACK_EXPAND_WIDGET);
    solid_.set_no_show_all(true);
    notice_.set_no_show_all(true);
    noticeBody_.set_line_wrap(true);
    noticeBody_.set_max_width_chars(48);
    noticeBody_.set_justify(Gtk::JUSTIFY_CENTER);
    noticeText_.set_valign(Gtk::ALIGN_CENTER);
    noticeText_.set_halign(Gtk::ALIGN_CENTER);
    noticeText_.pack_start(noticeHead_, Gtk::PACK_SHRINK);
    noticeText_.pack_start(noticeBody_, Gtk::PACK_SHRINK);
    notice_.pack_start(noticeText_, Gtk::PACK_EXPAND_WIDGET);
    noticeText_.show_all();
    notice_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
            const views::Colour bg = views::themeColour(stageTheme_, views::Role::Screen);
            cr->set_source_rgba(bg.r, bg.g, bg.b, bg.a);
            cr->paint();
            return false;  // the labels are drawn over it
        },
        false);
    showNoticeTheme();
    column_.pack_start(bar_, Gtk::PACK_SHRINK);

    store_ = app::KeyValueStore::forUser();
    installPanelStyle();
    panel_ = std::make_unique<PropertiesPanel>(store_ ? &*store_ : nullptr);
    stageOverlay_.add(column_);
    root_.pack_start(*panel_, Gtk::PACK_SHRINK);
    root_.pack_start(stageOverlay_, Gtk::PACK_EXPAND_WIDGET);
    add(root_);
    controller_ = std::make_unique<app::Controller>(
        clock_,
        app::Frontend{&view_, SolidArea::switchedOff() ? nullptr : &solid_, panel_.get(), this},
        store_ ? &*store_ : nullptr);
    panel_->attach(*controller_);
    solid_.attach(*controller_);
    // Only the surface that shows drives the frame: the hidden one's tick may
    // still run out its last frames after a switch, and would step the
    // controller a second time in the same display frame. In 3D without
    // OpenGL the notice shows and drives it instead (wakeShown).
    solid_.tick = [this](double ms) { return solid_.get_visible() && controller_->frame(ms); };
    panel_->zoom = [this](const std::string& mode) { zoomTo(mode); };
    stageOverlay_.add_overlay(panel_->stageTools());
    stageOverlay_.add_overlay(panel_->infoBox());

    // The manual sheet needs a window at least 1000 px wide; it takes the
    // theme the last run left in the view-class slot until the document's
    // own theme arrives.
    std::string theme = "blueprint";
    if (store_)
        if (auto slot = store_->get(app::kViewClassSlot))
            theme = model::themeName(model::parseViewClass(*slot).theme);
    manual_ = std::make_unique<Manual>(theme);
    sheet_ = std::make_unique<ManualSheet>(*manual_);
    stageOverlay_.add_overlay(*sheet_);
    sheet_->moveToWindow = [this] {
        (void)manual_->openWindow();
        panel_->toggleHelp(false);
    };
    panel_->showManual = [this](bool show, bool ownWindow) {
        if (!show) {
            sheet_->close();
            return false;
        }
        if (ownWindow || get_width() < 1000) {
            if (auto error = manual_->openWindow()) std::cerr << "manual: " << *error << "\n";
            sheet_->close();
            return false;
        }
        return sheet_->open();
    };
    stageOverlay_.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        sheet_->fitStage(a.get_width());
        // Not inside the allocation: showing or hiding the sheet asks for another.
        manualRoom_.disconnect();
        manualRoom_ = Glib::signal_idle().connect([this] {
            panel_->setManualRoom(get_width() >= 1000);
            return false;
        });
    });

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
    stage_.leave = [this] { return view_.scene().setHover(std::nullopt); };
    frame.onDblClick = [this] { zoomTo("all"); };
    // A press on a marker turns the train while it stands still; any other press pans.
    frame.onDragStart = [this](int hit, double wx, double wy, const views::PointerEvent& e) {
        if (hit == 0) return false;
        const auto h = view_.hitAt(e.x, e.y);
        return h && h->kind == views::ElementKind::Marker &&
               controller_->startTurn(h->id, h->member, wx, wy);
    };
    frame.onDragMove = [this](double wx, double wy, const views::PointerEvent&) {
        controller_->moveTurn(wx, wy);
    };
    frame.onDragEnd = [this] { controller_->endTurn(); };
    stage_.handleAt = [this](double cx, double cy) {
        const auto h = view_.hitAt(cx, cy);
        return h && h->kind == views::ElementKind::Marker && controller_->canTurn(h->id, h->member);
    };
    // The first frame of the started document clears the store's note of an
    // unfinished start, once it is drawn. TOOTHWRIGHT_DIE_AT_FIRST_FRAME makes
    // the start die in that frame, as a document that cannot be drawn would:
    // tests use it.
    auto noted = std::make_shared<bool>(true);
    stage_.paint = [this, noted](cairo_t* cr, int w, int h) {
        const bool first = *noted && controller_->started();
        if (first && std::getenv("TOOTHWRIGHT_DIE_AT_FIRST_FRAME")) std::abort();
        view_.paint(cr, w, h);
        if (first) {
            *noted = false;
            controller_->firstFrameDrawn();
        }
    };
    // The controller's frame asks the view to redraw; frames stop once nothing moves.
    stage_.tick = [this](double ms) { return stage_.get_visible() && controller_->frame(ms); };
    controller_->wantFrames = [this] { wakeShown(); };
    // The controller starts before the window is shown, when the stage has no
    // size yet: the saved view is shown once it has one.
    stage_.firstSize = [this] {
        if (controller_->started()) controller_->restoreView();
    };
    show_all_children();
}

MainWindow::~MainWindow() {
    mapWait_.disconnect();
    manualRoom_.disconnect();
    // The controller's timers call into it: it goes before the clock.
    controller_.reset();
}

void MainWindow::showNoticeTheme() {
    const views::Colour ink = views::themeColour(stageTheme_, views::Role::Stroke);
    const std::string colour = fmt::format(
        "#{:02x}{:02x}{:02x}", static_cast<int>(std::lround(ink.r * 255)),
        static_cast<int>(std::lround(ink.g * 255)), static_cast<int>(std::lround(ink.b * 255)));
    noticeHead_.set_markup("<span foreground=\"" + colour + "\"><b>3D settings</b></span>");
    noticeBody_.set_markup("<span foreground=\"" + colour +
                           "\">The 3D preview can't be shown on this machine. The 3D properties "
                           "on the left still work, and the exports use them.</span>");
    notice_.queue_draw();
}

void MainWindow::setViewFlags(const model::ViewFlags& flags) {
    view_.scene().setFlags(flags);
    stageTheme_ = flags.theme;
    showNoticeTheme();
    const std::string theme(model::themeName(flags.theme));
    auto style = get_style_context();
    for (const char* t : {"light", "blueprint", "dark"}) {
        const std::string cls = std::string("theme-") + t;
        if (t == theme)
            style->add_class(cls);
        else
            style->remove_class(cls);
    }
    panel_->setTheme(theme);
    stage_.queue_draw();
}

void MainWindow::showViewMode(bool threeD, bool available) {
    // The GL context is made the first time 3D is shown, never for a 2D session.
    const bool solids = threeD && available && solid_.ensureRenderer();
    stage_.set_visible(!threeD);
    readout_.set_visible(!threeD);
    solid_.set_visible(solids);
    notice_.set_visible(threeD && !solids);
    wakeShown();
}

void MainWindow::wakeShown() {
    if (solid_.get_visible()) return solid_.wake();
    if (!notice_.get_visible()) return stage_.wake();
    // The notice stands in for both surfaces, so it keeps the train running:
    // a hidden widget gets no frames.
    if (noticeTick_ == 0)
        noticeTick_ = notice_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            const bool more =
                notice_.get_visible() &&
                controller_->frame(static_cast<double>(clock->get_frame_time()) / 1000.0);
            if (!more) noticeTick_ = 0;
            return more;
        });
}

void MainWindow::setStopped(bool stopped) {
    solid_.setStopped(stopped);
    // Markers become handles, and the pointer over one says so, only while stopped.
    view_.scene().setHandles(stopped);
    stage_.updateCursor();
}

void MainWindow::setManualTheme(std::string_view theme) {
    if (manual_) manual_->setTheme(std::string(theme));
}

void MainWindow::setHud(const mechanics::HudLines& hud) {
    std::string text;
    for (const std::string& line : hud.lines) text += (text.empty() ? "" : "   ") + line;
    if (!hud.hint.empty()) text += (text.empty() ? "" : "   ") + hud.hint;
    if (hud_.get_text() != text) hud_.set_text(text);
}

void MainWindow::showMessage(std::string_view title, std::string_view text) {
    // A message of the start (the note after a start that died) is asked for
    // while the window is still hidden: it waits for the window, so that it
    // shows over it rather than alone on an empty screen.
    if (get_mapped()) return showMessageBox(*this, std::string(title), std::string(text));
    waitingMessages_.emplace_back(title, text);
    if (mapWait_) return;
    mapWait_ = signal_map_event().connect([this](GdkEventAny*) {
        mapWait_.disconnect();
        // On the next turn, once the window has had its first frame.
        Glib::signal_idle().connect_once([this] {
            auto waiting = std::move(waitingMessages_);
            waitingMessages_.clear();
            for (const auto& [title, text] : waiting) showMessageBox(*this, title, text);
        });
        return false;
    });
}

bool MainWindow::on_delete_event(GdkEventAny*) {
    // Closing is the user interface's decision: the question about unsaved
    // changes, then the session, then the shell ends the program.
    if (closeRequested) closeRequested();
    return true;
}

void MainWindow::on_hide() {
    // Every way out (the close button, Quit, the window manager, a signal)
    // hides the window first: the autosave slot keeps the last state at once.
    controller_->windowHidden();
    Gtk::ApplicationWindow::on_hide();
}

bool MainWindow::on_key_press_event(GdkEventKey* event) {
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const bool ctrl = (mods & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
    if (ctrl) {
        // The menu's accelerators come first; undo and redo work without them too.
        if (Gtk::ApplicationWindow::on_key_press_event(event)) return true;
        const guint key = gdk_keyval_to_lower(event->keyval);
        if (key == GDK_KEY_z) {
            if (mods & GDK_SHIFT_MASK)
                controller_->redo();
            else
                controller_->undo();
            return true;
        }
        return false;
    }
    // A list with the keyboard takes Space, Enter and the arrows as a text
    // field does, so the single-key shortcuts keep quiet for it too.
    Gtk::Widget* focus = get_focus();
    const bool textFocus = dynamic_cast<Gtk::Entry*>(focus) ||
                           dynamic_cast<Gtk::TextView*>(focus) ||
                           dynamic_cast<Gtk::ComboBox*>(focus) || dynamic_cast<ListButton*>(focus);
    const char* name = gdk_keyval_name(event->keyval);
    views::KeyPress press;
    press.key = name ? name : "";
    press.alt = (mods & GDK_MOD1_MASK) != 0;
    press.textFocus = textFocus;
    press.helpShown = panel_->helpOpen();
    press.threeD = controller_->viewMode() == "3d";
    using A = views::KeyAction;
    switch (views::keyAction(press)) {
        case A::None:
            return Gtk::ApplicationWindow::on_key_press_event(event);
        case A::RemoveSelected:
            controller_->removeSelected();
            break;
        case A::TogglePlay:
            controller_->togglePlay();
            break;
        case A::ZoomAll:
            zoomTo("all");
            break;
        case A::ZoomSelection:
            zoomTo("selection");
            break;
        case A::ZoomConnection:
            zoomTo("connection");
            break;
        case A::Zoom100:
            zoomTo("100%");
            break;
        case A::FitLayer:
            zoomTo("all");
            break;
        case A::ToggleInfo:
            panel_->toggleInfo();
            break;
        case A::ToggleHelp:
            panel_->toggleHelp();
            break;
        case A::HideHelp:
            panel_->toggleHelp(false);
            break;
        case A::Leave3d:
            controller_->setViewMode("2d");
            break;
        case A::ClearSelection:
            controller_->select(std::nullopt);
            break;
    }
    return true;
}

void MainWindow::zoomTo(const std::string& mode) {
    // In 3D every zoom fits the layer.
    if (controller_->viewMode() == "3d") return solid_.fit(true);
    if (mode == "100%") {
        stage_.frame().setScale(views::kRealSize, true);
        stage_.wake();
        return;
    }
    const model::Document& doc = controller_->document();
    std::vector<model::ObjectId> ids;
    if (mode != "all" && doc.selectedId) {
        ids.push_back(*doc.selectedId);
        if (mode == "connection") {
            if (auto it = doc.objects.find(*doc.selectedId);
                it != doc.objects.end() && it->second.parentId)
                ids.push_back(*it->second.parentId);
            for (model::ObjectId child : model::childrenOf(doc, *doc.selectedId))
                ids.push_back(child);
        }
    }
    std::optional<views::WorldRect> box;
    for (model::ObjectId id : ids) {
        auto s = controller_->kin().states.find(id);
        auto g = controller_->geo().objects.find(id);
        if (s == controller_->kin().states.end() || g == controller_->geo().objects.end()) continue;
        if (auto r = views::objectBounds(s->second, g->second, 0)) {
            if (!box)
                box = r;
            else
                box = views::WorldRect{std::min(box->x0, r->x0), std::max(box->x1, r->x1),
                                       std::min(box->y0, r->y0), std::max(box->y1, r->y1)};
        }
    }
    if (box) {
        stage_.frame().setView(*box, true);
        stage_.wake();
    } else {
        view_.fitAll(true);
    }
}

}  // namespace tw::gui
