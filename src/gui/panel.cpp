// The panel's long-lived parts: title, animation head, object list and its
// buttons, type buttons, document row, stage tools and info box, and the
// render/update cycle that keeps them in step with the controller.
#include "src/gui/panel.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/window.h>

#include <cmath>
#include <typeinfo>

#include <fmt/format.h>

#include "mechanics/units.h"
#include "model/editing.h"
#include "output/stroke_font.h"
#include "src/gui/pictograms.h"
#include "views/panel_model.h"
#include "views/panel_texts.h"

namespace tw::gui {

namespace T = views::texts;
using std::string;

namespace {

// Builds the properties panel and keeps its widgets in step with the controller. attach stores the
// controller and builds the long-lived parts; after that render compares shape keys, remakes the
// parts whose rows changed, and ends in update, which brings current values into the widgets that
// stay. User actions go back through the controller rather than changing the document here.
// Replaced rows wait in a graveyard until the main loop is idle. The info box and the manual sheet
// exclude each other, and their toggle buttons are set from code under syncingToggles_.
void setAccessible(Gtk::Widget& w, const string& name) {
    if (auto a = w.get_accessible()) a->set_name(name);
}

Gtk::Box* headRow(const std::string_view label) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    row->pack_start(*rowLabel(string(label)), Gtk::PACK_SHRINK);
    return row;
}

struct Rgb {
    double r, g, b;
};
// The scroll fades are painted in this colour. A theme name other than "light" or "dark" gets the
// blueprint blue.
Rgb backgroundOf(const string& theme) {
    if (theme == "light") return {0xf8 / 255.0, 0xf8 / 255.0, 0xf8 / 255.0};
    if (theme == "dark") return {0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0};
    return {0x00 / 255.0, 0x71 / 255.0, 0xb8 / 255.0};
}
// Ink for the title, which is stroked by hand and so does not take its colour from the style
// sheet. It falls back to the blueprint's near-white in the same way as backgroundOf.
Rgb textOf(const string& theme) {
    if (theme == "light") return {0x44 / 255.0, 0x44 / 255.0, 0x44 / 255.0};
    if (theme == "dark") return {0xcc / 255.0, 0xcc / 255.0, 0xcc / 255.0};
    return {0xfe / 255.0, 0xfe / 255.0, 0xfe / 255.0};
}

}  // namespace

// ---------------------------------------------------------------------------
// Section

Section::Section() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
    get_style_context()->add_class("section");
    title_.set_xalign(0);
    title_.get_style_context()->add_class("section-heading");
    // An untitled section keeps its heading hidden through a show_all; setTitle alone decides
    // whether it shows.
    title_.set_no_show_all(true);
    pack_start(title_, Gtk::PACK_SHRINK);
    pack_start(body_, Gtk::PACK_SHRINK);
    // show_all passes over a section marked no_show_all, as attach marks several, so the body is
    // shown by hand.
    body_.show();
}

// An empty title hides the heading, so it takes no room above the rows.
void Section::setTitle(const string& title) {
    if (title_.get_text() != title) title_.set_text(title);
    title_.set_visible(!title.empty());
}

// Unpacks the rows but does not destroy them: ownership moves to the graveyard, so a row whose own
// signal led here lives until the caller empties that list.
void Section::clear(std::vector<std::unique_ptr<Gtk::Widget>>& graveyard) {
    for (auto& w : rows_) {
        body_.remove(*w);
        graveyard.push_back(std::move(w));
    }
    rows_.clear();
    // update() walks these plain pointers, so they go together with the rows.
    updaters_.clear();
}

void Section::update() {
    for (Updatable* u : updaters_) u->update();
}

// Makes one kept body the visible one and hides the one before it. Null hides the current body and
// leaves none shown.
void Section::showBody(Gtk::Widget* body) {
    // Kept bodies stay packed and are only hidden: taking a widget out and
    // putting it back makes GTK work out the style of every widget inside again.
    if (body == shownBody_) return;
    if (shownBody_) shownBody_->hide();
    shownBody_ = body;
    if (!body) return;
    // A body prepared by keepBody is packed already; another is packed here the first time it is
    // shown.
    if (body->get_parent() != &body_) body_.pack_start(*body, Gtk::PACK_SHRINK);
    body->show();
}

// Packs a body ahead of its use, so that a later showBody has only to switch visibility. A body
// that is already here is left alone.
void Section::keepBody(Gtk::Widget& body) {
    if (body.get_parent() != &body_) body_.pack_start(body, Gtk::PACK_SHRINK);
}

// Forgets the body as the shown one before taking it out; otherwise the next showBody would call
// hide on a widget that may no longer exist.
void Section::dropBody(Gtk::Widget& body) {
    if (&body == shownBody_) shownBody_ = nullptr;
    if (body.get_parent() == &body_) body_.remove(body);
}

// Gives the first number field with exactly this label, or null. Updaters of other kinds fail the
// cast and are skipped.
NumberField* Section::field(std::string_view label) {
    for (Updatable* u : updaters_)
        if (auto* f = dynamic_cast<NumberField*>(u); f && f->logic().options().label == label)
            return f;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Construction

PropertiesPanel::PropertiesPanel(app::KeyValueStore* store)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), store_(store) {
    set_size_request(kPanelWidth, -1);
    get_style_context()->add_class("panel");
    if (store_) {
        // A slot that was never written reads as "0", so both sheets start closed on a first run.
        infoOn_ = store_->get("tw3.info").value_or("0") == "1";
        // Only the wish is restored here. The manual itself opens later, when setManualRoom
        // reports that the window is wide enough.
        helpWanted_ = store_->get("tw3.help").value_or("0") == "1";
    }
}

PropertiesPanel::~PropertiesPanel() {
    // The idle and timer callbacks work on this panel, so they are cut off before its members go.
    graveyardIdle_.disconnect();
    prepareTimer_.disconnect();
    // The kept row sets outlive the sections that show them: take them out first.
    for (auto [s, b] :
         {std::pair{&object_, &objectRows_}, {&holes_, &holeRows_}, {&threeD_, &threeDRows_}})
        for (auto& [shape, set] : b->sets) s->dropBody(set->box);
}

// Null when nothing is selected and also when the selected id is not in the document. The pointer
// leads into the document's own map, so fetch it again after an edit rather than keeping it.
const model::DesignObject* PropertiesPanel::selected() const {
    const model::Document& d = controller_->document();
    if (!d.selectedId) return nullptr;
    auto it = d.objects.find(*d.selectedId);
    return it == d.objects.end() ? nullptr : &it->second;
}

// Runs a change on the selected object as one controller edit, and does nothing without a
// selection. The key joins id and property: object 7 with "width" gives "f:7:width". change is
// captured by reference, so this counts on edit running the lambda before it returns.
void PropertiesPanel::editSelected(const string& property,
                                   std::function<void(model::Document&, model::ObjectId)> change) {
    const model::DesignObject* o = selected();
    if (!o) return;
    // The id is copied because the object pointer belongs to the document as it was before the
    // edit.
    const model::ObjectId id = o->id;
    c().edit(fmt::format("f:{}:{}", id, property), [id, &change](model::Document& d) {
        // Looked up again in the document that the edit hands over, so change can rely on the
        // object being there.
        if (d.objects.count(id)) change(d, id);
    });
}

void PropertiesPanel::attach(app::Controller& controller) {
    // Comes first, since the builders below make callbacks that reach the controller, and render
    // and update do nothing while it is null.
    controller_ = &controller;
    // Rows are made ahead only once the window has shown its first frame.
    signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            // The handler stays connected and runs at later draws too; the flag keeps the
            // scheduling to the first.
            if (!drawn_) {
                drawn_ = true;
                schedulePrepare();
            }
            return false;
        },
        true);
    buildTitle();

    content_.set_margin_start(10);
    content_.set_margin_end(10);
    content_.set_margin_bottom(16);
    buildHead();
    content_.pack_start(drives_, Gtk::PACK_SHRINK);
    content_.pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    buildObjects();
    for (Section* s : {&connection_, &object_, &holes_, &threeD_}) {
        // The show_all_children at the end of attach passes over these sections, so they do not
        // appear before they have something to show.
        s->set_no_show_all(true);
        content_.pack_start(*s, Gtk::PACK_SHRINK);
    }
    buildDocument();

    // The panel keeps its width whatever a row would like.
    scroll_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
    scroll_.set_size_request(kPanelWidth, -1);
    scroll_.add(content_);
    scrollOverlay_.add(scroll_);
    for (Gtk::DrawingArea* fade : {&fadeTop_, &fadeBottom_}) {
        fade->set_size_request(-1, 32);
        fade->set_valign(fade == &fadeTop_ ? Gtk::ALIGN_START : Gtk::ALIGN_END);
        scrollOverlay_.add_overlay(*fade);
        // The fades lie over the rows, so pointer events must go through them to the fields
        // beneath.
        scrollOverlay_.set_overlay_pass_through(*fade, true);
        const bool top = fade == &fadeTop_;
        fade->signal_draw().connect([this, fade, top](const Cairo::RefPtr<Cairo::Context>& cr) {
            auto adj = scroll_.get_vadjustment();
            // How many pixels of content lie beyond this edge. With an upper of 900, a page of 600
            // and a value of 290, 10 px are hidden below, so the bottom fade gets an alpha of
            // 10/32, about 0.31. From 32 px on it is at full strength, and at the end of the
            // scroll it is gone.
            const double hidden =
                top ? adj->get_value() : adj->get_upper() - adj->get_page_size() - adj->get_value();
            const double alpha = std::min(32.0, std::max(0.0, hidden)) / 32;
            if (alpha <= 0) return true;
            const Rgb bg = backgroundOf(theme_);
            const double h = fade->get_allocated_height();
            // The gradient starts at the outer edge for either fade, top or bottom, so the first
            // stop is the strong one in both cases.
            auto g = Cairo::LinearGradient::create(0, top ? 0 : h, 0, top ? h : 0);
            g->add_color_stop_rgba(0, bg.r, bg.g, bg.b, alpha);
            g->add_color_stop_rgba(1, bg.r, bg.g, bg.b, 0);
            cr->set_source(g);
            cr->paint();
            return true;
        });
    }
    auto adj = scroll_.get_vadjustment();
    // Scrolling changes the value, while rows that come, go or grow change the range; the fades
    // depend on both.
    adj->signal_value_changed().connect([this] { updateFades(); });
    adj->signal_changed().connect([this] { updateFades(); });
    pack_start(scrollOverlay_, Gtk::PACK_EXPAND_WIDGET);

    // The tools and the info box are built here but not packed into the panel: the main window
    // lays them over the stage. They therefore show their own children instead of relying on the
    // call below.
    buildTools();
    buildInfo();
    show_all_children();
}

void PropertiesPanel::buildTitle() {
    // "TOOTHWRIGHT 3" in the stroke font: 5 px per font unit and 5 px strokes,
    // smaller only when the panel is too narrow for it.
    title_.set_size_request(-1, 64);
    setAccessible(title_, string(T::kTitle));
    title_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        string caps;
        // The cast matters because toupper is undefined for negative values, which a plain char
        // can hold.
        for (char ch : T::kTitle)
            caps += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Laid out at scale 1, so the width and the points are in font units until they are
        // multiplied by unit.
        const output::ScaledText t = output::scaledText(caps, 1);
        const double w = title_.get_allocated_width();
        // 28 px are kept free at the sides, and the extra unit makes room for half a stroke at
        // each end. A text 59 units wide in 300 px gives 272 / 60, about 4.5 px per unit; in 350
        // px it would be 5.4 and is held at 5.
        const double unit = std::min(5.0, (w - 28) / std::max(1.0, t.width + 1));
        const Rgb fg = textOf(theme_);
        cr->set_source_rgb(fg.r, fg.g, fg.b);
        cr->set_line_width(unit);
        cr->set_line_cap(Cairo::LINE_CAP_ROUND);
        cr->set_line_join(Cairo::LINE_JOIN_ROUND);
        // The font's y grows upwards and Cairo's downwards, so points are subtracted from the
        // baseline. At 5 px per unit the baseline is at 52, inside the 64 px height.
        const double x0 = (w - t.width * unit) / 2, base = 12 + 8 * unit;
        for (const auto& line : t.lines) {
            for (std::size_t i = 0; i < line.size(); ++i) {
                const double x = x0 + line[i].x * unit, y = base - line[i].y * unit;
                if (i == 0)
                    cr->move_to(x, y);
                else
                    cr->line_to(x, y);
            }
            // A lone move_to strokes nothing. A line back to the same point makes Cairo draw a dot
            // with the round caps.
            if (line.size() == 1) cr->line_to(x0 + line[0].x * unit, base - line[0].y * unit);
        }
        cr->stroke();
        return true;
    });
    pack_start(title_, Gtk::PACK_SHRINK);
}

void PropertiesPanel::buildHead() {
    Gtk::Box* head = headRow(T::kAnimation);
    auto* bar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    bar->get_style_context()->add_class("linked");
    bar->pack_start(*toolButton(string(T::kStartStop), "", [this] { c().togglePlay(); }),
                    Gtk::PACK_SHRINK);
    bar->pack_start(*toolButton(string(T::kFreeze), "", [this] { c().freeze(); }),
                    Gtk::PACK_SHRINK);
    bar->pack_start(*toolButton(string(T::kReset), "", [this] { c().resetAnimation(); }),
                    Gtk::PACK_SHRINK);
    head->pack_start(*bar, Gtk::PACK_SHRINK);
    content_.pack_start(*head, Gtk::PACK_SHRINK);
}

void PropertiesPanel::buildObjects() {
    Gtk::Box* head = headRow(T::kGears);
    addNew_ = toolButton(string(T::kAddNew), string(T::kAddNewTip),
                         [this] { c().addChild(model::ObjectType::Gear); });
    remove_ =
        toolButton(string(T::kRemove), string(T::kRemoveTip), [this] { c().removeSelected(); });
    clear_ = toolButton(string(T::kClear), string(T::kClearTip), [this] { c().clearAll(); });
    auto* bar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    bar->get_style_context()->add_class("linked");
    for (Gtk::Button* b : {addNew_, remove_, clear_}) bar->pack_start(*b, Gtk::PACK_SHRINK);
    head->pack_start(*bar, Gtk::PACK_SHRINK);
    content_.pack_start(*head, Gtk::PACK_SHRINK);

    // GTK's own selection is off because the document holds the selection; updateList marks the
    // row with the "chosen" class instead.
    list_.set_selection_mode(Gtk::SELECTION_NONE);
    list_.set_activate_on_single_click(true);
    list_.get_style_context()->add_class("object-list");
    setAccessible(list_, "Objects");
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        const int i = row->get_index();
        // A row that is not in the list has index -1. Any other index must have an id in listIds_,
        // which runs parallel to the rows.
        if (i < 0 || static_cast<std::size_t>(i) >= listIds_.size()) return;
        const model::ObjectId id = listIds_[i];
        const auto& sel = c().document().selectedId;
        // Activating the row of the selected object clears the selection.
        c().select(sel && *sel == id ? std::nullopt : std::optional<model::ObjectId>(id));
    });
    content_.pack_start(list_, Gtk::PACK_SHRINK);

    visibility_ = Gtk::manage(new RadioGroup(
        string(T::kVisibility),
        {{"all", string(T::kVisAll), string(T::kVisAllTip)},
         {"level", string(T::kVisLevel), string(T::kVisLevelTip)},
         {"object", string(T::kVisObject), string(T::kVisObjectTip)}},
        [this] { return string(model::word(c().document().settings.visibility)); },
        [this](const string& word) {
            // A word that names no visibility gives an empty result and changes nothing.
            if (const auto v = model::fromWord<model::Visibility>(word))
                c().editSettings("visibility", [v](model::Settings& s) { s.visibility = *v; });
        }));
    content_.pack_start(*visibility_, Gtk::PACK_SHRINK);

    std::vector<RadioGroup::Choice> types;
    // The label stays empty because each button gets a pictogram as its face below; the type's
    // name goes into the tooltip.
    for (model::ObjectType t : model::kObjectTypes)
        types.push_back({string(model::word(t)), "", string(model::displayName(t))});
    types_ = Gtk::manage(new RadioGroup(
        string(T::kGearType), types,
        [this] {
            const model::DesignObject* o = selected();
            // Without a selection there is no current type, hence the empty word; update hides the
            // group in that case.
            return o ? string(model::word(o->type)) : string();
        },
        [this](const string& word) {
            if (auto t = model::fromWord<model::ObjectType>(word)) c().changeType(*t);
        },
        [this](const string& word) -> std::optional<string> {
            const model::DesignObject* o = selected();
            const auto t = model::fromWord<model::ObjectType>(word);
            // No objection when there is nothing to change: no selection, an unknown word, or the
            // type the object already has.
            if (!o || !t || o->type == *t) return std::nullopt;
            // Asks the model whether the change would be allowed, without making it. A refusal
            // comes back as text, with the type's display name in front of the model's reason.
            const model::Outcome r = model::checkTypeChange(c().document(), o->id, *t);
            if (r.ok) return std::nullopt;
            return fmt::format("{}: {}", model::displayName(*t), r.reason);
        }));
    for (model::ObjectType t : model::kObjectTypes)
        types_->setFace(string(model::word(t)), pictogram(t));
    types_->set_orientation(Gtk::ORIENTATION_VERTICAL);  // six pictograms need the whole width
    content_.pack_start(*types_, Gtk::PACK_SHRINK);
}

void PropertiesPanel::buildDocument() {
    document_.setTitle(string(T::kDocument));
    views::FieldOptions o;
    o.label = string(T::kCurvePrecision);
    // Shown in thousandths of the stored value: a stored 0.005 reads 5 µm, and a typed 5 is stored
    // as 0.005. The limits below are stored values too, so they span 0.1 to 50 µm.
    o.view = views::FieldView{[](double v) { return v * 1000; }, [](double v) { return v / 1000; },
                              "µm"};
    o.decimals = 2;
    o.min = views::fixedLimit(0.0001);
    o.max = views::fixedLimit(0.05);
    o.drag = views::DragRange{0.0002, 0.02, true, 0};
    o.title = string(T::kCurvePrecisionTip);
    o.get = [this] { return c().document().settings.curveTolerance; };
    o.set = [this](double v, views::FieldFlags) {
        c().editSettings("curveTolerance", [v](model::Settings& s) { s.curveTolerance = v; });
    };
    document_.add(std::make_unique<NumberField>(std::move(o)));
    content_.pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    content_.pack_start(document_, Gtk::PACK_SHRINK);
}

void PropertiesPanel::buildTools() {
    tools_.get_style_context()->add_class("stage-tools");
    mode_ = Gtk::manage(new RadioGroup(
        "", {{"2d", string(T::k2d), string(T::k2dTip)}, {"3d", string(T::k3d), string(T::k3dTip)}},
        [this] { return c().viewMode(); }, [this](const string& m) { c().setViewMode(m); }));
    tools_.pack_start(*mode_, Gtk::PACK_SHRINK);
    // The tools belong to no section, so update() reaches them through this separate list.
    toolUpdaters_.push_back(mode_);

    tools2d_.get_style_context()->add_class("linked");
    tools2d_.pack_start(*toolButton(string(T::kFit), string(T::kFitTip),
                                    [this] {
                                        // Tested at the click rather than now: the window sets
                                        // zoom only after attach has built these buttons.
                                        if (zoom) zoom("all");
                                    }),
                        Gtk::PACK_SHRINK);
    tools2d_.pack_start(*toolButton(string(T::kSelection), string(T::kSelectionTip),
                                    [this] {
                                        if (zoom) zoom("selection");
                                    }),
                        Gtk::PACK_SHRINK);
    tools2d_.pack_start(*toolButton(string(T::k100), string(T::k100Tip),
                                    [this] {
                                        if (zoom) zoom("100%");
                                    }),
                        Gtk::PACK_SHRINK);
    tools_.pack_start(tools2d_, Gtk::PACK_SHRINK);

    auto* projection = Gtk::manage(new RadioGroup(
        "",
        {{"axonometric", string(T::kAxonometric), string(T::kAxonometricTip)},
         {"perspective", string(T::kPerspective), ""}},
        [this] { return string(model::word(c().document().settings.projection)); },
        [this](const string& word) {
            if (const auto p = model::fromWord<model::Projection>(word))
                c().editSettings("projection", [p](model::Settings& s) { s.projection = *p; });
        }));
    toolUpdaters_.push_back(projection);
    tools3d_.pack_start(*projection, Gtk::PACK_SHRINK);
    tools3d_.pack_start(*toolButton(string(T::kFit), string(T::kFit3dTip),
                                    [this] {
                                        if (zoom) zoom("all");
                                    }),
                        Gtk::PACK_SHRINK);
    // The show_all at the end of this method leaves the 3D tools hidden; render shows them when
    // the view mode is 3D.
    tools3d_.set_no_show_all(true);
    tools_.pack_start(tools3d_, Gtk::PACK_SHRINK);

    auto* history = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    history->get_style_context()->add_class("linked");
    undo_ = toolButton("↶", string(T::kUndoTip), [this] { c().undo(); });
    redo_ = toolButton("↷", string(T::kRedoTip), [this] { c().redo(); });
    setAccessible(*undo_, "Undo");
    setAccessible(*redo_, "Redo");
    history->pack_start(*undo_, Gtk::PACK_SHRINK);
    history->pack_start(*redo_, Gtk::PACK_SHRINK);
    tools_.pack_start(*history, Gtk::PACK_SHRINK);

    help_.set_label(string(T::kHelp));
    help_.set_tooltip_text(string(T::kHelpTip));
    // A click leaves the keyboard focus where it was, so the shortcuts and a field being edited
    // are not disturbed.
    help_.set_focus_on_click(false);
    help_.get_style_context()->add_class("choice");
    help_.signal_toggled().connect([this] {
        // set_active from code emits this signal as well. The flag tells that apart from a click;
        // without it, syncing the button would run the toggle again from inside itself.
        if (!syncingToggles_) toggleHelp(help_.get_active());
    });
    infoToggle_.set_label(string(T::kInfo));
    infoToggle_.set_tooltip_text(string(T::kInfoTip));
    infoToggle_.set_focus_on_click(false);
    infoToggle_.get_style_context()->add_class("choice");
    infoToggle_.signal_toggled().connect([this] {
        if (!syncingToggles_) toggleInfo(infoToggle_.get_active());
    });
    auto* sheets = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    sheets->get_style_context()->add_class("linked");
    sheets->pack_start(help_, Gtk::PACK_SHRINK);
    sheets->pack_start(infoToggle_, Gtk::PACK_SHRINK);
    tools_.pack_start(*sheets, Gtk::PACK_SHRINK);
    tools_.set_halign(Gtk::ALIGN_END);
    tools_.set_valign(Gtk::ALIGN_START);
    tools_.set_margin_top(10);
    tools_.set_margin_end(16);
    tools_.show_all();
}

void PropertiesPanel::buildInfo() {
    info_.get_style_context()->add_class("info-box");
    info_.set_size_request(290, -1);
    info_.set_halign(Gtk::ALIGN_END);
    info_.set_valign(Gtk::ALIGN_START);
    info_.set_margin_top(55);
    info_.set_margin_end(16);
    setAccessible(info_, "Details");
    infoEmpty_.set_text(string(T::kSelectToSee));
    infoEmpty_.set_line_wrap(true);
    infoEmpty_.set_xalign(0);
    infoWarnings_.set_xalign(0);
    infoWarnings_.set_line_wrap(true);
    infoWarnings_.get_style_context()->add_class("warn");
    infoBody_.pack_start(infoEmpty_, Gtk::PACK_SHRINK);
    infoBody_.pack_start(infoList_, Gtk::PACK_SHRINK);
    infoBody_.pack_start(infoWarnings_, Gtk::PACK_SHRINK);
    infoBody_.set_margin_start(12);
    infoBody_.set_margin_end(12);
    infoBody_.set_margin_top(10);
    infoBody_.set_margin_bottom(10);
    infoScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The box is as tall as its content until it reaches the maximum that updateInfo sets, and
    // scrolls beyond that.
    infoScroll_.set_propagate_natural_height(true);
    infoScroll_.add(infoBody_);
    info_.pack_start(infoScroll_, Gtk::PACK_EXPAND_WIDGET);
    // Must come before set_no_show_all, after which show_all would do nothing for this box. The
    // last line then applies the state read from the store.
    info_.show_all();
    info_.set_no_show_all(true);
    info_.set_visible(infoOn_);
}

// ---------------------------------------------------------------------------
// Render and update

void PropertiesPanel::render(bool force) {
    // May be called before attach, when there is nothing to draw from.
    if (!controller_) return;
    const string key = views::rebuildKey(c().document(), c().viewMode());
    if (force) {
        forgetRows(object_, objectRows_);
        forgetRows(holes_, holeRows_);
        forgetRows(threeD_, threeDRows_);
    }
    // With an unchanged key the widgets stay and only their values are brought up to date by the
    // update() at the end.
    if (force || key != key_) {
        key_ = key;
        // A list or field that reshapes its own section (a hole's type) is
        // made anew; the keyboard stays on its new self, or the next key
        // would go to the window's shortcuts (Delete removes the object).
        auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
        // Noted before the rebuilds, because a widget taken out of the window loses the focus.
        Gtk::Widget* focus = window ? window->get_focus() : nullptr;
        const bool inPanel = focus && focus->is_ancestor(*this);
        const std::string focusName = inPanel ? controlName(*focus) : std::string{};
        // The dynamic type of the focused widget. type_info objects last as long as the program,
        // so this pointer stays good after the widget is gone.
        const std::type_info* focusKind = inPanel ? &typeid(*focus) : nullptr;
        // The key names the selected object; each part is made again only when
        // its own rows change shape, else its widgets stay and read the new object.
        if (string shape = driveShape(); force || shape != driveShape_) {
            driveShape_ = std::move(shape);
            rebuildDrives();
        }
        if (string shape = connectionShape(); force || shape != connectionShape_) {
            connectionShape_ = std::move(shape);
            rebuildConnection();
        }
        rebuildObject();
        const bool threeD = c().viewMode() == "3d";
        tools2d_.set_visible(!threeD);
        tools3d_.set_visible(threeD);
        // buildTools could not show these children, as its show_all passes over a no_show_all box.
        if (threeD) tools3d_.show_all_children();
        // Old rows die once the signal that replaced them has returned.
        if ((!graveyard_.empty() || !setGraveyard_.empty()) && !graveyardIdle_.connected())
            graveyardIdle_ = Glib::signal_idle().connect([this] {
                // One idle run empties both lists, including what further renders add before it
                // comes; the connected() test keeps a second run from being queued.
                graveyard_.clear();
                setGraveyard_.clear();
                return false;
            });
        schedulePrepare();
        // A filled focusName implies that the window was found. If the focused widget survived the
        // rebuild, the focus has not moved and is left alone.
        if (!focusName.empty() && window->get_focus() != focus)
            if (Gtk::Widget* again = findControl(*this, *focusKind, focusName)) again->grab_focus();
    }
    update();
}

void PropertiesPanel::update() {
    if (!controller_) return;
    const model::Document& d = c().document();
    const model::DesignObject* sel = selected();
    const bool threeD = c().viewMode() == "3d";

    drives_.update();
    const mechanics::UnitContext units{d.settings.unitSystem, d.settings.scale, {}};
    for (std::size_t i = 0; i < driveNotes_.size(); ++i) {
        // Notes are matched to drives by index, so driveNotes_ has to stay in the order of the
        // drives. An empty note hides its line.
        const string note = mechanics::driveNote(c().forces(), i, units);
        driveNotes_[i]->setText(note);
        driveNotes_[i]->set_visible(!note.empty());
    }
    updateConnection();
    // The kept rows show the selected object; with none selected there are no values to bring into
    // them.
    if (sel) {
        updateRows(objectRows_);
        updateRows(holeRows_);
        updateRows(threeDRows_);
    }
    document_.update();

    updateList();
    // A new gear would be attached to the selected object, or to the root when nothing is
    // selected. If the model allows no connection between that type and a gear, the button is
    // greyed. The lookup with at() relies on the root always being in the document.
    const bool canAdd = !model::allowedConnections(sel ? sel->type : d.objects.at(d.rootId).type,
                                                   model::ObjectType::Gear)
                             .empty();
    addNew_->set_sensitive(canAdd);
    // An object without a parent, such as the root, cannot be removed.
    remove_->set_sensitive(sel && sel->parentId);
    // In 3D the buttons vanish but are not hidden in GTK's sense, so they keep their room and the
    // row does not change its layout. Turning off child visibility as well keeps the invisible
    // buttons from taking clicks.
    for (Gtk::Button* b : {addNew_, remove_, clear_}) b->set_opacity(threeD ? 0 : 1);
    for (Gtk::Button* b : {addNew_, remove_, clear_}) b->set_child_visible(!threeD);
    visibility_->set_visible(!threeD);
    visibility_->update();
    types_->set_visible(sel && !threeD);
    if (sel) types_->update();

    for (Updatable* u : toolUpdaters_) u->update();
    undo_->set_sensitive(c().canUndo());
    redo_->set_sensitive(c().canRedo());
    updateInfo();
}

void PropertiesPanel::updateList() {
    const std::vector<views::ObjectRow> rows =
        views::objectRows(c().document(), c().geo(), c().kin());
    const auto& sel = c().document().selectedId;
    // Rows are rebuilt only when their number changes. Otherwise the existing ones are reused by
    // position, and the loop at the end gives them their new ids, texts and marks, even if they
    // now stand for other objects.
    if (rows.size() != listIds_.size()) {
        for (Gtk::Widget* w : list_.get_children()) list_.remove(*w);
        // These three run parallel to the rows, and the pointers in them belong to the rows just
        // removed, so they are emptied together.
        listIds_.clear();
        listTexts_.clear();
        listMarks_.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
            auto* text = Gtk::manage(new ListLine());
            auto* mark = Gtk::manage(new Gtk::Label("⚠"));
            mark->set_tooltip_text(string(T::kWarning));
            mark->get_style_context()->add_class("warn");
            // Without this the list's show_all would light the warning sign on every new row.
            mark->set_no_show_all(true);
            line->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
            line->pack_start(*mark, Gtk::PACK_SHRINK);
            auto* row = Gtk::manage(new Gtk::ListBoxRow());
            row->add(*line);
            list_.append(*row);
            // A placeholder that the loop below replaces, so that the vector has its full length
            // first.
            listIds_.push_back(0);
            listTexts_.push_back(text);
            listMarks_.push_back(mark);
        }
        list_.show_all();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        listIds_[i] = rows[i].id;
        // Touched only when the text differs, which spares a new layout. The accessible name
        // follows the text, so screen readers hear the same line.
        if (listTexts_[i]->text() != rows[i].text) {
            listTexts_[i]->setText(rows[i].text);
            if (auto* row = list_.get_row_at_index(static_cast<int>(i)))
                setAccessible(*row, rows[i].text);
        }
        listMarks_[i]->set_visible(rows[i].warning);
        auto* row = list_.get_row_at_index(static_cast<int>(i));
        const bool chosen = sel && *sel == rows[i].id;
        auto style = row->get_style_context();
        // The class is changed only when it disagrees with the document's selection, which avoids
        // needless restyling.
        if (style->has_class("chosen") != chosen) {
            if (chosen)
                style->add_class("chosen");
            else
                style->remove_class("chosen");
        }
    }
}

void PropertiesPanel::updateInfo() {
    // A closed box is not kept up to date; toggleInfo fills it when it opens.
    if (!infoOn_) return;
    const model::Document& d = c().document();
    const model::DesignObject* sel = selected();
    infoEmpty_.set_visible(!sel);
    infoList_.set_visible(sel != nullptr);
    std::vector<InfoList::Row> rows;
    string warnings;
    if (sel) {
        for (const views::InfoRow& r :
             views::infoRows(d, c().geo(), c().kin(), c().forces(), sel->id))
            rows.push_back({r.heading, r.term, r.value, r.warn ? "warn" : ""});
        if (auto w = c().geo().warnings.find(sel->id); w != c().geo().warnings.end())
            for (const string& line : w->second)
                warnings += (warnings.empty() ? "• " : "\n• ") + line;
    }
    infoList_.setRows(rows);
    if (infoWarnings_.get_text() != warnings) infoWarnings_.set_text(warnings);
    infoWarnings_.set_visible(!warnings.empty());
    // Never taller than the stage less the room above and below it.
    if (auto* parent = info_.get_parent()) {
        // The 103 px cover the 55 px margin above the box and 48 px below it, so a stage 800 px
        // high leaves 697. Before the stage has a real size the result is negative and is ignored.
        const int room = parent->get_allocated_height() - 103;
        if (room > 0) infoScroll_.set_max_content_height(room);
    }
}

NumberField* PropertiesPanel::field(std::string_view label) {
    // The selected object's rows are searched first, then the other sections. Sets that are not
    // showing are skipped, because a kept set may hold a field with the same label. is_visible
    // also asks the parents, so a set inside a hidden section does not count.
    for (BoundRows* b : {&objectRows_, &holeRows_, &threeDRows_})
        if (b->current && b->current->box.is_visible())
            for (Updatable* u : b->current->updaters)
                if (auto* f = dynamic_cast<NumberField*>(u);
                    f && f->logic().options().label == label)
                    return f;
    for (Section* s : {&drives_, &connection_, &document_})
        if (s->get_visible())
            if (NumberField* f = s->field(label)) return f;
    return nullptr;
}

// Only asks for a redraw; each fade works out its strength from the scroll position while drawing.
void PropertiesPanel::updateFades() {
    fadeTop_.queue_draw();
    fadeBottom_.queue_draw();
}

// Without a value the state flips; with one it is set, so asking for the present state is
// harmless.
void PropertiesPanel::toggleInfo(std::optional<bool> on) {
    infoOn_ = on.value_or(!infoOn_);
    if (infoOn_) helpWanted_ = false;  // one sheet at a time
    // If the manual sheet is up it is closed here, and helpShown_ takes whatever showManual
    // reports.
    if (infoOn_ && helpShown_ && showManual) helpShown_ = showManual(false, false);
    syncingToggles_ = true;
    infoToggle_.set_active(infoOn_);
    // Both buttons are set, as opening the info box may just have closed the manual.
    help_.set_active(helpShown_);
    syncingToggles_ = false;
    info_.set_visible(infoOn_);
    if (store_) store_->set("tw3.info", infoOn_ ? "1" : "0");
    // Before attach there is no document to read the details from.
    if (controller_) updateInfo();
    if (infoChanged) infoChanged();
}

void PropertiesPanel::toggleHelp(std::optional<bool> on) {
    helpWanted_ = on.value_or(!helpWanted_);
    // toggleInfo(false) leaves helpWanted_ as it was just set: it clears the wish only when the
    // info box is turned on.
    if (helpWanted_ && infoOn_) toggleInfo(false);
    GdkModifierType state{};
    // Without a current event, as in a call from code, the query returns false and Shift counts as
    // not held.
    const bool shift = gtk_get_current_event_state(&state) && (state & GDK_SHIFT_MASK);
    // showManual returns whether the sheet is now showing, not whether the manual opened. In a
    // window 900 px wide the manual goes to its own window and false comes back.
    helpShown_ = showManual ? showManual(helpWanted_, shift) : false;
    // Asked for in a narrow window or with Shift, the manual went to its own
    // window: the button does not light up and the sheet is not wished for.
    if (!helpShown_) helpWanted_ = false;
    syncingToggles_ = true;
    help_.set_active(helpShown_);
    syncingToggles_ = false;
    if (store_) store_->set("tw3.help", helpWanted_ ? "1" : "0");
}

// Follows the window's width without touching the wish. With the manual wanted, narrowing from
// 1100 to 900 px closes the sheet and widening to 1000 px brings it back. This is also how a wish
// restored from the store first opens the sheet. If opening fails, helpShown_ stays false and the
// next call tries again.
void PropertiesPanel::setManualRoom(bool room) {
    const bool show = room && helpWanted_;
    if (show == helpShown_ || !showManual) return;
    helpShown_ = showManual(show, false);
    syncingToggles_ = true;
    help_.set_active(helpShown_);
    syncingToggles_ = false;
}

// Only the parts painted by hand, the title and the fades, need a redraw from here, since they
// read theme_ while drawing.
void PropertiesPanel::setTheme(const string& theme) {
    if (theme == theme_) return;
    theme_ = theme;
    title_.queue_draw();
    updateFades();
}

}  // namespace tw::gui
