// Dialogs live on the heap from the moment they are shown until their answer
// has been handed on; then they are deleted on the next turn of the main loop.
#include "src/gui/dialogs.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/textview.h>

#include <cmath>
#include <memory>

#include "app/menu.h"
#include "app/share_code.h"

namespace tw::gui {

namespace {

// Deletes a finished dialog once its signal handlers have returned.
template <typename T>
void deleteLater(T* dialog) {
    // The window vanishes at once, but the object stays valid until the idle callback runs, so a
    // handler may go on using its widgets after this call.
    dialog->hide();
    // Deleting here directly would destroy the dialog, and the handler's own captures with it,
    // while its signal is still being emitted. Each call queues its own delete, so a dialog must
    // be passed here just once.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
}

// A glob that matches ".ext" in any ASCII case.
std::string anyCase(const std::string& extension) {
    // "svg" becomes "*.[sS][vV][gG]".
    std::string out = "*.";
    for (char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and signs must bypass the bit trick below: clearing 0x20 in '3' (0x33) would give
        // the control character 0x13.
        if (!letter) {
            out += c;
            continue;
        }
        out += '[';
        // ASCII cases differ in bit 0x20 alone: 'G' is 0x47, setting the bit gives 0x67 'g',
        // clearing it gives 0x47 again.
        out += static_cast<char>(c | 0x20);
        out += static_cast<char>(c & ~0x20);
        out += ']';
    }
    return out;
}

}  // namespace

// Returns as soon as the dialog is shown; the answer reaches the caller later, through done, as
// "yes", "no" or "cancel".
void askQuestion(Gtk::Window& parent, const app::Question& q,
                 std::function<void(std::string)> done) {
    // The first false turns markup off, so a message holding < or & shows as written. The last
    // true makes the dialog modal.
    auto* dialog = new Gtk::MessageDialog(parent, q.message, false, Gtk::MESSAGE_QUESTION,
                                          Gtk::BUTTONS_NONE, true);
    dialog->set_secondary_text(q.detail);
    dialog->add_button(q.yes, Gtk::RESPONSE_YES);
    dialog->add_button(q.no, Gtk::RESPONSE_NO);
    dialog->add_button(q.cancel, Gtk::RESPONSE_CANCEL);
    dialog->set_default_response(Gtk::RESPONSE_YES);
    dialog->signal_response().connect([dialog, done](int response) {
        // Hiding comes first so the question is off the screen before done runs, which may take a
        // while or show another dialog.
        deleteLater(dialog);
        // Closing the window or pressing Escape arrives as a response of its own and falls through
        // to "cancel", so it never counts as a "no".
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
    // The response value is ignored, because OK and closing the window both just dismiss the
    // message.
    dialog->signal_response().connect([dialog](int) { deleteLater(dialog); });
    dialog->show();
}

// done receives the chosen path, or an empty optional when the person cancels or the choice has no
// local file name. proposedName is used only when saving.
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
        // Patterns in one filter are alternatives, so a file shows when it matches any of the
        // extensions.
        for (const std::string& ext : filter->extensions) f->add_pattern(anyCase(ext));
        chooser->add_filter(f);
    }
    // GTK does not keep a native dialog alive: the holder does, until it has answered.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    // The chooser owns this handler and the handler owns a reference to the chooser through
    // holder. That cycle keeps the dialog alive after the function returns, and it lasts until
    // holder is reset.
    chooser->signal_response().connect([holder, done](int response) {
        std::optional<std::string> path;
        if (response == Gtk::RESPONSE_ACCEPT) {
            // The name is empty for a place that has no local path; path then stays unset, just as
            // on cancel.
            const std::string chosen = (*holder)->get_filename();
            if (!chosen.empty()) path = chosen;
        }
        // Breaks the cycle, but only on a later turn of the main loop: dropping the last reference
        // here would destroy the chooser in the middle of its own signal.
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
    // Widgets packed into the content area start hidden in GTK 3, so a plain show() would leave
    // the dialog without its text and address.
    dialog->show_all();
    entry->grab_focus();
    // The whole address is selected, from 0 to the end (-1), so the copy shortcut works at once.
    entry->select_region(0, -1);
}

// open may be called many times: the dialog stays up after each refused or empty attempt and
// closes only when a link opens or the person gives up.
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
    // With no sideways scrolling the text has to wrap at the view's width. It wraps by character
    // because a link has no spaces to break at.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* text = Gtk::make_managed<Gtk::TextView>();
    text->set_wrap_mode(Gtk::WRAP_CHAR);
    // Tab moves the focus on to the buttons instead of being typed into the link.
    text->set_accepts_tab(false);
    // Five lines of text at the view's own font.
    const int line = text->create_pango_layout("X")->get_pixel_logical_extents().get_height();
    scroller->set_min_content_height(5 * line + 8);
    text->set_tooltip_text(std::string(app::kSharePage) + "#t3:…");
    scroller->add(*text);
    // Stays empty until an attempt is refused; it is packed now so the message has its place below
    // the text.
    auto* warning = Gtk::make_managed<Gtk::Label>();
    warning->set_xalign(0);
    auto* caller = Gtk::make_managed<Gtk::Label>();
    caller->set_xalign(0);
    // The note is set inside markup, so a raw < or & in it would break the parsing.
    caller->set_markup("<span foreground='#2e7d32'>" + Glib::Markup::escape_text(note) + "</span>");
    box->pack_start(*intro, Gtk::PACK_SHRINK);
    box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    box->pack_start(*warning, Gtk::PACK_SHRINK);
    box->pack_start(*caller, Gtk::PACK_SHRINK);
    dialog->add_button("Open", Gtk::RESPONSE_OK);
    dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);

    // Shared by the Open button and the Enter key. The widget pointers are captured by value and
    // stay valid because the dialog owns the widgets.
    auto tryOpen = [dialog, text, warning, open] {
        const auto buffer = text->get_buffer();
        switch (open(buffer->get_text())) {
            case app::ImportOutcome::Nothing:
                // Leaves the dialog as it is, including a warning from an earlier attempt.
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
        // Returns before the deletion below, since tryOpen decides for itself whether the dialog
        // closes. Every other response closes it without calling open.
        if (response == Gtk::RESPONSE_OK) return tryOpen();
        deleteLater(dialog);
    });
    // Enter opens; Shift+Enter is a line break.
    text->signal_key_press_event().connect(
        [tryOpen](GdkEventKey* e) {
            const bool enter = e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter;
            // Returning false hands the key on to the text view, which types it. Returning true
            // further down keeps the line break out of the text; that works because the handler is
            // connected ahead of the view's own.
            if (!enter || (e->state & GDK_SHIFT_MASK)) return false;
            tryOpen();
            return true;
        },
        false);
    dialog->show_all();
    text->grab_focus();
}

// done is called only on Export, with a copy of settings that carries the edits. On cancel the
// caller hears nothing.
void askLayout(Gtk::Window& parent, const app::LayoutSettings& settings, bool canSelect,
               std::function<void(app::LayoutSettings)> done) {
    const bool plate = settings.plate;
    auto* dialog = new Gtk::Dialog(plate ? "Print Plate" : "Cut Sheet", parent, true);
    dialog->set_resizable(false);
    auto* box = dialog->get_content_area();
    box->set_spacing(10);
    box->set_border_width(12);
    auto* intro = Gtk::make_managed<Gtk::Label>(
        plate ? "Every part laid flat on print beds, none overlapping."
              : "Every part laid flat on sheets for cutting, none overlapping.");
    intro->set_xalign(0);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(6);
    grid->set_column_spacing(8);

    int row = 0;
    // Captures by reference, row included, so it may be used only while this function runs. A null
    // unit leaves the third column empty.
    auto addRow = [&](const std::string& text, Gtk::Widget& field, const char* unit) {
        auto* label = Gtk::make_managed<Gtk::Label>(text, true);
        label->set_xalign(1);
        // Alt plus the underlined letter must lead to the field, as the label itself cannot take
        // the focus.
        label->set_mnemonic_widget(field);
        // Assistive tools name a field by the label a person reads beside it.
        std::string name = text;
        // Drops the mnemonic mark: "_Width" is announced as "Width".
        std::erase(name, '_');
        atk_object_set_name(gtk_widget_get_accessible(field.gobj()), name.c_str());
        grid->attach(*label, 0, row, 1, 1);
        grid->attach(field, 1, row, 1, 1);
        if (unit) {
            auto* u = Gtk::make_managed<Gtk::Label>(unit);
            u->set_xalign(0);
            grid->attach(*u, 2, row, 1, 1);
        }
        ++row;
    };
    // A field in mm.
    auto number = [](double value, double lo, double hi, double step, int digits) {
        auto* spin = Gtk::make_managed<Gtk::SpinButton>(
            Gtk::Adjustment::create(value, lo, hi, step, 10 * step), step, digits);
        spin->set_numeric(true);
        // Enter in a field triggers the default response, which is Export.
        spin->set_activates_default(true);
        spin->set_value(value);
        return spin;
    };

    const auto presets = app::sizePresets(plate);
    auto* size = Gtk::make_managed<Gtk::ComboBoxText>();
    for (const app::SizePreset& p : presets) size->append(std::string(p.label));
    // Must stay last: its row number equals presets.size(), which showPreset uses as its fallback.
    // With four presets they take rows 0 to 3 and "Custom" is row 4.
    size->append("Custom");
    auto* width = number(settings.width, 1, 100000, 1, 1);
    auto* height = number(settings.height, 1, 100000, 1, 1);
    auto* gap = number(settings.gap, 0, 1000, 0.5, 1);
    // A print plate has no kerf field, so the pointer is null there and later uses have to check
    // for it.
    Gtk::SpinButton* kerf = plate ? nullptr : number(settings.kerf, 0, 10, 0.05, 2);
    addRow(plate ? "_Bed" : "_Sheet", *size, nullptr);
    addRow("_Width", *width, "mm");
    addRow("_Height", *height, "mm");
    addRow("_Gap", *gap, "mm");
    gap->set_tooltip_text("Space kept between parts and from the edge");
    if (!plate) {
        addRow("_Kerf", *kerf, "mm");
        kerf->set_tooltip_text("Width the cut takes away; outlines grow by half of it");
    }

    // The preset list shows the size when it is one of them, else "Custom";
    // choosing a preset fills in the size.
    auto syncing = std::make_shared<bool>(false);
    // syncing is shared with the size handler below and stops the two from answering each other.
    // Without it, a preset's new width would be compared with the old height, and the list would
    // jump to "Custom" halfway through.
    auto showPreset = [size, width, height, presets, syncing] {
        if (*syncing) return;
        *syncing = true;
        // Starts at "Custom" and is replaced only when both width and height match, so a preset
        // turned on its side counts as custom.
        int chosen = static_cast<int>(presets.size());
        for (size_t i = 0; i < presets.size(); ++i)
            if (std::abs(presets[i].width - width->get_value()) < 1e-9 &&
                std::abs(presets[i].height - height->get_value()) < 1e-9)
                chosen = static_cast<int>(i);
        size->set_active(chosen);
        *syncing = false;
    };
    // Run once by hand, before the signals are connected, so the list starts on the right row.
    showPreset();
    width->signal_value_changed().connect(showPreset);
    height->signal_value_changed().connect(showPreset);
    size->signal_changed().connect([size, width, height, presets, syncing] {
        // The row is -1 when none is active. That and "Custom" both leave the typed size alone.
        const int i = size->get_active_row_number();
        if (*syncing || i < 0 || i >= static_cast<int>(presets.size())) return;
        *syncing = true;
        width->set_value(presets[static_cast<size_t>(i)].width);
        height->set_value(presets[static_cast<size_t>(i)].height);
        *syncing = false;
    });

    auto* only =
        Gtk::make_managed<Gtk::CheckButton>("_Only the selected object and what hangs on it", true);
    // Without a selection the box is unticked and greyed out, whatever the settings say.
    only->set_active(canSelect && settings.selectedOnly);
    only->set_sensitive(canSelect);

    box->pack_start(*intro, Gtk::PACK_SHRINK);
    box->pack_start(*grid, Gtk::PACK_SHRINK);
    box->pack_start(*only, Gtk::PACK_SHRINK);
    dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
    dialog->add_button("Export…", Gtk::RESPONSE_OK);
    dialog->set_default_response(Gtk::RESPONSE_OK);
    // The captures must be copies: this runs after askLayout has returned, when the settings
    // reference may no longer be valid. Capturing a reference by value copies the object it refers
    // to.
    dialog->signal_response().connect([=](int response) {
        // Starting from the old settings keeps what the dialog does not edit, such as plate, and
        // the kerf when laying out a print plate.
        app::LayoutSettings chosen = settings;
        if (response == Gtk::RESPONSE_OK) {
            // Typing not yet committed by leaving the field counts too.
            for (Gtk::SpinButton* spin : {width, height, gap, kerf})
                if (spin) spin->update();
            chosen.width = width->get_value();
            chosen.height = height->get_value();
            chosen.gap = gap->get_value();
            if (kerf) chosen.kerf = kerf->get_value();
            chosen.selectedOnly = canSelect && only->get_active();
        }
        deleteLater(dialog);
        if (response == Gtk::RESPONSE_OK) done(chosen);
    });
    dialog->show_all();
    width->grab_focus();
}

void showAboutBox(Gtk::Window& parent) {
    auto* dialog = new Gtk::AboutDialog();
    dialog->set_transient_for(parent);
    dialog->set_modal(true);
    dialog->set_program_name("Toothwright");
    dialog->set_version("Version " + std::string(app::kVersion));
    dialog->set_comments("Involute gear designer and simulator.");
    dialog->set_logo_icon_name("applications-engineering");
    // Closing is the only action here, so any response ends the dialog.
    dialog->signal_response().connect([dialog](int) { deleteLater(dialog); });
    dialog->show();
}

}  // namespace tw::gui
