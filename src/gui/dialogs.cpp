// Dialogs live on the heap from the moment they are shown until their answer
// has been handed on; then they are deleted on the next turn of the main loop.
#include "src/gui/dialogs.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>

#include "app/menu.h"
#include "app/share_code.h"

namespace tw::gui {

namespace {

// Deletes a finished dialog once its signal handlers have returned.
template <typename T>
void deleteLater(T* dialog) {
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
}

// A glob that matches ".ext" in any ASCII case.
std::string anyCase(const std::string& extension) {
    std::string out = "*.";
    for (char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            out += c;
            continue;
        }
        out += '[';
        out += static_cast<char>(c | 0x20);
        out += static_cast<char>(c & ~0x20);
        out += ']';
    }
    return out;
}

}  // namespace

void askQuestion(Gtk::Window& parent, const app::Question& q,
                 std::function<void(std::string)> done) {
    auto* dialog = new Gtk::MessageDialog(parent, q.message, false, Gtk::MESSAGE_QUESTION,
                                          Gtk::BUTTONS_NONE, true);
    dialog->set_secondary_text(q.detail);
    dialog->add_button(q.yes, Gtk::RESPONSE_YES);
    dialog->add_button(q.no, Gtk::RESPONSE_NO);
    dialog->add_button(q.cancel, Gtk::RESPONSE_CANCEL);
    dialog->set_default_response(Gtk::RESPONSE_YES);
    dialog->signal_response().connect([dialog, done](int response) {
        deleteLater(dialog);
        done(response == Gtk::RESPONSE_YES  ? "yes"
             : response == Gtk::RESPONSE_NO ? "no"
                                            : "cancel");
    });
    dialog->show();
}

void showMessageBox(Gtk::Window& parent, const std::string& title, const std::string& text) {
    auto* dialog =
        new Gtk::MessageDialog(parent, title, false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, true);
    dialog->set_title(title);  // the window's title too, so a person (or a test) can find it
    dialog->set_secondary_text(text);
    dialog->signal_response().connect([dialog](int) { deleteLater(dialog); });
    dialog->show();
}

void chooseFile(Gtk::Window& parent, bool save, const std::string& proposedName,
                const std::optional<FileFilter>& filter,
                std::function<void(std::optional<std::string>)> done) {
    auto chooser = Gtk::FileChooserNative::create(
        save ? "Save" : "Open", parent,
        save ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN);
    chooser->set_modal(true);
    if (save) {
        chooser->set_do_overwrite_confirmation(true);
        chooser->set_current_name(proposedName);
    }
    if (filter) {
        auto f = Gtk::FileFilter::create();
        f->set_name(filter->label);
        for (const std::string& ext : filter->extensions) f->add_pattern(anyCase(ext));
        chooser->add_filter(f);
    }
    // GTK does not keep a native dialog alive: the holder does, until it has answered.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([holder, done](int response) {
        std::optional<std::string> path;
        if (response == Gtk::RESPONSE_ACCEPT) {
            const std::string chosen = (*holder)->get_filename();
            if (!chosen.empty()) path = chosen;
        }
        Glib::signal_idle().connect_once([holder] { holder->reset(); });
        done(std::move(path));
    });
    chooser->show();
}

void showShareDialog(Gtk::Window& parent, const std::string& text, const std::string& address) {
    auto* dialog = new Gtk::Dialog("Share URL", parent, true);
    dialog->set_default_size(520, -1);
    auto* box = dialog->get_content_area();
    box->set_spacing(10);
    box->set_border_width(12);
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_line_wrap(true);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_text(address);
    entry->set_editable(false);
    box->pack_start(*label, Gtk::PACK_SHRINK);
    box->pack_start(*entry, Gtk::PACK_SHRINK);
    dialog->add_button("Close", Gtk::RESPONSE_CLOSE);
    dialog->signal_response().connect([dialog](int) { deleteLater(dialog); });
    dialog->show_all();
    entry->grab_focus();
    entry->select_region(0, -1);
}

void showImportDialog(Gtk::Window& parent, const std::string& note,
                      std::function<app::ImportOutcome(const std::string&)> open) {
    auto* dialog = new Gtk::Dialog("Open a share link", parent, true);
    dialog->set_default_size(560, -1);
    auto* box = dialog->get_content_area();
    box->set_spacing(8);
    box->set_border_width(12);
    auto* intro = Gtk::make_managed<Gtk::Label>(
        "Paste a Toothwright 3 or Toothwright 2 share link (or just the part after the #).");
    intro->set_xalign(0);
    intro->set_line_wrap(true);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_shadow_type(Gtk::SHADOW_IN);
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* text = Gtk::make_managed<Gtk::TextView>();
    text->set_wrap_mode(Gtk::WRAP_CHAR);
    text->set_accepts_tab(false);
    // Five lines of text at the view's own font.
    const int line = text->create_pango_layout("X")->get_pixel_logical_extents().get_height();
    scroller->set_min_content_height(5 * line + 8);
    text->set_tooltip_text(std::string(app::kSharePage) + "#t3:…");
    scroller->add(*text);
    auto* warning = Gtk::make_managed<Gtk::Label>();
    warning->set_xalign(0);
    auto* caller = Gtk::make_managed<Gtk::Label>();
    caller->set_xalign(0);
    caller->set_markup("<span foreground='#2e7d32'>" + Glib::Markup::escape_text(note) + "</span>");
    box->pack_start(*intro, Gtk::PACK_SHRINK);
    box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    box->pack_start(*warning, Gtk::PACK_SHRINK);
    box->pack_start(*caller, Gtk::PACK_SHRINK);
    dialog->add_button("Open", Gtk::RESPONSE_OK);
    dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);

    auto tryOpen = [dialog, text, warning, open] {
        const auto buffer = text->get_buffer();
        switch (open(buffer->get_text())) {
            case app::ImportOutcome::Nothing:
                return;
            case app::ImportOutcome::Opened:
                deleteLater(dialog);
                return;
            case app::ImportOutcome::Refused:
                warning->set_markup("<span foreground='#c62828'>" +
                                    Glib::Markup::escape_text(std::string(app::kShareLinkError)) +
                                    "</span>");
                return;
        }
    };
    dialog->signal_response().connect([dialog, tryOpen](int response) {
        if (response == Gtk::RESPONSE_OK) return tryOpen();
        deleteLater(dialog);
    });
    // Enter opens; Shift+Enter is a line break.
    text->signal_key_press_event().connect(
        [tryOpen](GdkEventKey* e) {
            const bool enter = e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter;
            if (!enter || (e->state & GDK_SHIFT_MASK)) return false;
            tryOpen();
            return true;
        },
        false);
    dialog->show_all();
    text->grab_focus();
}

void showAboutBox(Gtk::Window& parent) {
    auto* dialog = new Gtk::AboutDialog();
    dialog->set_transient_for(parent);
    dialog->set_modal(true);
    dialog->set_program_name("Toothwright");
    dialog->set_version("Version " + std::string(app::kVersion));
    dialog->set_comments("Involute gear designer and simulator.");
    dialog->set_logo_icon_name("applications-engineering");
    dialog->signal_response().connect([dialog](int) { deleteLater(dialog); });
    dialog->show();
}

}  // namespace tw::gui
