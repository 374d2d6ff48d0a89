// Colours per theme and the shared shapes: 12 px text, 15 px bold section
// headings, buttons with 4 px corners joined in groups, a warning outline on a
// bad field, disabled controls at 40 % opacity.
#include "src/gui/panel_style.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <fmt/format.h>

namespace tw::gui {

namespace {

// Each colour is CSS text pasted into the sheet as it stands, so hex and rgba() forms can be
// mixed. The members share one type and the rows are filled by position: two swapped values still
// compile and only show up as wrong colours.
struct Palette {
    const char* name;
    const char* background;
    const char* text;
    const char* control;
    const char* controlText;
    const char* choice;
    const char* chosen;
    const char* chosenText;
    const char* hover;
    const char* hoverText;
    const char* listText;
    const char* listSelected;
    const char* listSelectedText;
    const char* warning;
};

// The name in each row becomes part of a CSS class, "light" giving "theme-light", so it has to
// stay in step with the class that is set on the window.
constexpr Palette kPalettes[] = {
    {"light", "#f8f8f8", "#444", "#ddd", "#444", "#ddd", "#666", "#f8f8f8", "#444", "#f8f8f8",
     "rgba(68, 68, 68, 0.55)", "#444", "#f8f8f8", "#9a6700"},
    {"blueprint", "#0071b8", "#fefefe", "#3f8fd0", "#fefefe", "#377fc6", "#3f8fd0", "#fefefe",
     "#fefefe", "#0071b8", "rgba(255, 255, 255, 0.55)", "#fefefe", "#0071b8", "#f5b301"},
    {"dark", "#222", "#ccc", "#444", "#ccc", "#444", "#888", "#222", "#ccc", "#222", "#888", "#ccc",
     "#222", "#f5b301"},
};

}  // namespace

// Builds the sheet from the shared shapes, written once, and one block of colour rules per
// palette. The result holds the themes side by side, so a change of theme takes another class on
// an ancestor widget and no new style sheet.
std::string panelStyleSheet() {
    // This text does not pass through fmt, so its braces are single. The colour rules in the loop
    // are a format string, where a literal brace must be doubled.
    std::string css = R"(
.panel, .panel * { font-family: Helvetica, Arial, sans-serif; font-size: 12px; }
.panel .section-heading { font-size: 15px; font-weight: bold; }
.panel .sub-heading { font-size: 13px; font-weight: bold; }
.panel button, .stage-tools button { border-radius: 4px; padding: 2px 6px; min-height: 20px; background-image: none; box-shadow: none; text-shadow: none; }
.panel .linked > button:not(:first-child), .stage-tools .linked > button:not(:first-child) { border-top-left-radius: 0; border-bottom-left-radius: 0; }
.panel .linked > button:not(:last-child), .stage-tools .linked > button:not(:last-child) { border-top-right-radius: 0; border-bottom-right-radius: 0; }
/* A field's two steppers, side by side in its row, drawn as one joined pair. */
.panel button.stepper.down { border-right-style: none; border-top-right-radius: 0; border-bottom-right-radius: 0; }
.panel button.stepper.up { border-top-left-radius: 0; border-bottom-left-radius: 0; }
.panel entry { min-height: 20px; padding: 1px 6px; border-radius: 4px; background-image: none; box-shadow: none; }
.panel *:disabled { opacity: 0.4; }
.panel .object-list row { padding: 2px 4px; }
.panel .object-list row.chosen label, .panel .object-list row.chosen .list-line { font-weight: bold; }
.panel separator { min-height: 1px; }
/* The default check mark is recoloured from its file for every checkbox made; a theme icon is loaded once. */
.panel check:checked { -gtk-icon-source: -gtk-icontheme("object-select-symbolic"); }
.panel button.choice .pictogram { margin: 0; }
.panel .choice-bar button.choice { padding: 2px 4px; }
.info-box { background-color: rgba(0, 0, 0, 0.6); color: #f4f4f4; border-radius: 10px; }
.info-box label { color: #f4f4f4; }
.info-box .info-heading { font-weight: bold; margin-top: 4px; }
.info-box .warn, .info-box label.warn { color: #f5b301; }
)";
    for (const Palette& p : kPalettes) {
        // The selectors put a space after this class, so it must sit on an ancestor of the .panel
        // or .stage-tools widget, not on that widget itself.
        const std::string t = fmt::format(".theme-{}", p.name);
        // {0} is the scope and {1} to {13} are the colours in member order, so an argument put in
        // the middle shifts the numbers after it. For "light" the first rule sets background
        // #f8f8f8 and text #444. Specificity decides between checked and hover: a checked choice
        // button in the panel keeps its checked colours under the pointer, since its selector has
        // one class more, while for a checked stage tool both rules weigh the same and the later
        // one, hover, wins.
        css += fmt::format(R"(
{0} .panel, {0} .panel viewport {{ background-color: {1}; color: {2}; }}
{0} .panel label {{ color: {2}; }}
{0} .panel button, {0} .stage-tools button {{ background-color: {3}; color: {4}; border-color: {3}; }}
{0} .panel button label, {0} .stage-tools button label {{ color: {4}; }}
{0} .panel button.choice, {0} .stage-tools button.choice {{ background-color: {5}; }}
{0} .panel button.choice:checked, {0} .stage-tools button:checked {{ background-color: {6}; color: {7}; }}
{0} .panel button.choice:checked label, {0} .stage-tools button:checked label {{ color: {7}; }}
{0} .panel button.choice:checked .pictogram {{ color: {7}; }}
{0} .panel button:hover, {0} .stage-tools button:hover {{ background-color: {8}; color: {9}; }}
{0} .panel button:hover label, {0} .stage-tools button:hover label {{ color: {9}; }}
{0} .panel entry {{ background-color: {3}; color: {4}; border-color: {3}; }}
{0} .panel entry.bad {{ border: 1px solid {13}; }}
{0} .panel separator {{ background-color: {3}; }}
{0} .panel .object-list, {0} .panel .object-list row {{ background-color: {1}; }}
{0} .panel .object-list row label, {0} .panel .object-list row .list-line {{ color: {10}; }}
{0} .panel .object-list row.chosen {{ background-color: {11}; }}
{0} .panel .object-list row.chosen label, {0} .panel .object-list row.chosen .list-line {{ color: {12}; }}
{0} .panel .warn, {0} .panel label.warn {{ color: {13}; }}
{0} .panel .pictogram {{ color: {4}; }}
/* A list's menu hangs from its button in the panel: its captions take the menu's colours. */
{0} .panel menu.list-menu label {{ color: inherit; }}
)",
                           t, p.background, p.text, p.control, p.controlText, p.choice, p.chosen,
                           p.chosenText, p.hover, p.hoverText, p.listText, p.listSelected,
                           p.listSelectedText, p.warning);
    }
    return css;
}

void installPanelStyle() {
    static bool installed = false;
    if (installed) return;
    // Set before the load, so a load that throws is not tried again by a later call.
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(panelStyleSheet());
    // The screen keeps its own reference to the provider, so the local one may go out of scope.
    // Application priority places these rules above the desktop theme's. A default screen must
    // exist by now, so GTK has to be initialised first.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace tw::gui
