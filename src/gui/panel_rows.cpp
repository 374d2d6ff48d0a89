// The sections of the selected object's own properties, holes and 3D
// properties, made from the rows views::objectSectionRows and its siblings
// describe. The widgets read the selected object anew each time, so when
// another object with rows of the same shape is selected they stay and only
// their values are shown again.
#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "src/gui/panel.h"
#include "views/panel_model.h"
#include "views/panel_texts.h"

namespace tw::gui {

namespace T = views::texts;
using std::string;

views::RowContext PropertiesPanel::rowContext() const {
    const model::Document& d = controller_->document();
    // Rows made ahead read the object they are made for, not the selected one.
    return {&d, &controller_->geo(), &controller_->kin(),
            preparing_.value_or(d.selectedId.value_or(0))};
}

// Funnels what the row widgets change into one controller edit. The key is joined with the id of
// the object selected now, so the same row of two objects gives two keys. Without a selection or a
// change function nothing happens. The lambda holds `ctx` and `change` by reference, so it must
// run before this method returns.
void PropertiesPanel::editRow(const string& key, const views::ObjectEdit& change) {
    const model::DesignObject* o = selected();
    if (!o || !change) return;
    const views::RowContext ctx = rowContext();
    c().edit(views::editKey(key, o->id), [&ctx, &change](model::Document& d) {
        // The id comes from the controller's document, while the change goes to the document
        // handed in, so the object is looked up there first.
        if (d.objects.count(ctx.id)) change(d, ctx);
    });
}

std::unique_ptr<Gtk::Widget> PropertiesPanel::rowWidget(RowSet& b, std::size_t i) {
    const views::RowPlan& plan = b.plans[i];
    // Every closure looks its row up again: a rebind swaps the rows under the widgets.
    RowSet* bp = &b;
    const auto row = [bp, i]() -> const views::RowPlan& { return bp->plans[i]; };
    using views::RowKind;
    switch (plan.kind) {
        case RowKind::Number: {
            views::FieldOptions o;
            o.label = plan.label;
            o.quantity = plan.quantity;
            o.context = [this] { return rowContext().units(); };
            o.view = plan.view;
            o.integer = plan.integer;
            o.decimals = plan.decimals;
            o.title = plan.tooltip;
            if (plan.min)
                o.min = [this, row] { return row().min ? row().min(rowContext()) : -INFINITY; };
            if (plan.max)
                o.max = [this, row] { return row().max ? row().max(rowContext()) : INFINITY; };
            if (plan.suffix)
                o.suffix = [this, row] {
                    return row().suffix ? row().suffix(rowContext()) : string();
                };
            if (plan.step)
                o.step = [this, row](double v, int dir, bool shift) {
                    return row().step(v, dir, shift, rowContext());
                };
            if (plan.drag)
                o.dragRange = [this, row]() -> std::optional<views::DragRange> {
                    return row().drag ? row().drag(rowContext()) : std::nullopt;
                };
            o.readOnly = !plan.setNumber;
            o.get = [this, row] {
                return row().number ? row().number(rowContext()) : std::nan("");
            };
            o.set = [this, row](double v, views::FieldFlags f) {
                const views::RowPlan& r = row();
                editRow(r.key, [&r, v, f](model::Document& d, const views::RowContext& ctx) {
                    r.setNumber(d, ctx, v, f);
                });
            };
            std::vector<ExtraButton> buttons;
            for (std::size_t k = 0; k < plan.buttons.size(); ++k)
                buttons.push_back({plan.buttons[k].text, plan.buttons[k].tooltip, [this, row, k] {
                                       const views::RowButton& btn = row().buttons.at(k);
                                       editRow(btn.key, btn.apply);
                                   }});
            return std::make_unique<NumberField>(std::move(o), std::move(buttons));
        }
        case RowKind::Choice:
        case RowKind::List: {
            const auto get = [this, row] {
                return row().word ? row().word(rowContext()) : string();
            };
            const auto set = [this, row](const string& v) {
                const views::RowPlan& r = row();
                editRow(r.key, [&r, &v](model::Document& d, const views::RowContext& ctx) {
                    r.setWord(d, ctx, v);
                });
            };
            if (plan.kind == RowKind::List) {
                std::vector<std::pair<string, string>> items;
                for (const views::RowChoice& ch : plan.choices)
                    items.emplace_back(ch.value, ch.caption);
                return std::make_unique<ChoiceRow>(plan.label, std::move(items), get, set);
            }
            std::vector<RadioGroup::Choice> choices;
            for (const views::RowChoice& ch : plan.choices)
                choices.push_back({ch.value, ch.caption, ch.tooltip});
            std::function<std::optional<string>(const string&)> disabled;
            if (plan.disabled)
                disabled = [this, row](const string& v) { return row().disabled(rowContext(), v); };
            return std::make_unique<RadioGroup>(plan.label, std::move(choices), get, set, disabled);
        }
        case RowKind::Tick:
            return std::make_unique<CheckRow>(
                plan.label, [this, row] { return row().number && row().number(rowContext()) != 0; },
                [this, row](bool on) {
                    const views::RowPlan& r = row();
                    editRow(r.key, [&r, on](model::Document& d, const views::RowContext& ctx) {
                        r.setNumber(d, ctx, on ? 1 : 0, {});
                    });
                });
        case RowKind::Text:
            return std::make_unique<TextRow>(
                plan.label,
                [this, row] { return row().word ? row().word(rowContext()) : string(); },
                [this, row](const string& v) {
                    const views::RowPlan& r = row();
                    editRow(r.key, [&r, &v](model::Document& d, const views::RowContext& ctx) {
                        r.setWord(d, ctx, v);
                    });
                });
        case RowKind::Button: {
            auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
            for (std::size_t k = 0; k < plan.buttons.size(); ++k)
                box->pack_start(*toolButton(plan.buttons[k].text, plan.buttons[k].tooltip,
                                            [this, row, k] {
                                                const views::RowButton& btn = row().buttons.at(k);
                                                editRow(btn.key, btn.apply);
                                            }),
                                Gtk::PACK_SHRINK);
            return box;
        }
        case RowKind::Note:
        case RowKind::Warning:
        case RowKind::SubHeading: {
            auto l = std::make_unique<NoteLabel>(plan.label);
            l->get_style_context()->add_class(plan.kind == RowKind::Warning      ? "warn"
                                              : plan.kind == RowKind::SubHeading ? "sub-heading"
                                                                                 : "note");
            if (plan.text) b.labels.emplace_back(i, l.get());
            return l;
        }
    }
    return nullptr;
}

PropertiesPanel::RowSet& PropertiesPanel::rowSet(Section& section, BoundRows& b,
                                                 std::vector<views::RowPlan> plans) {
    std::string shape = views::rowsShape(plans);
    auto it = b.sets.find(shape);
    if (it != b.sets.end()) {
        // The same rows for another object or another state: the widgets stay, their values are
        // read again.
        it->second->plans = std::move(plans);
        return *it->second;
    }
    // A handful of shapes covers what one person selects in turn; the least
    // recently shown set goes when there are more.
    constexpr std::size_t kKept = 8;
    if (b.sets.size() >= kKept) {
        auto oldest = b.sets.end();
        for (auto s = b.sets.begin(); s != b.sets.end(); ++s)
            if (s->second.get() != b.current &&
                (oldest == b.sets.end() || s->second->used < oldest->second->used))
                oldest = s;
        if (oldest != b.sets.end()) {
            section.dropBody(oldest->second->box);
            setGraveyard_.push_back(std::move(oldest->second));
            b.sets.erase(oldest);
        }
    }
    auto set = std::make_unique<RowSet>();
    set->plans = std::move(plans);
    for (std::size_t i = 0; i < set->plans.size(); ++i) {
        std::unique_ptr<Gtk::Widget> w = rowWidget(*set, i);
        if (!w) continue;
        if (set->plans[i].visible) {
            w->set_no_show_all(true);
            set->shown.emplace_back(i, w.get());
        }
        if (auto* u = dynamic_cast<Updatable*>(w.get())) set->updaters.push_back(u);
        set->box.pack_start(*w, Gtk::PACK_SHRINK);
        set->widgets.push_back(std::move(w));
    }
    set->box.show_all_children();
    // In the window from the start, hidden: the fields write their values once placed.
    section.keepBody(set->box);
    return *b.sets.emplace(std::move(shape), std::move(set)).first->second;
}

void PropertiesPanel::placeRows(Section& section, BoundRows& b, std::vector<views::RowPlan> plans) {
    b.current = &rowSet(section, b, std::move(plans));
    b.current->used = ++b.clock;
    section.showBody(&b.current->box);
}

namespace {

// Realizing a widget works out its style and makes its windows, hidden or not.
// Internal children too, such as a list button's own button.
void realizeAll(GtkWidget* w, gpointer = nullptr) {
    if (!gtk_widget_get_realized(w)) gtk_widget_realize(w);
    if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), realizeAll, nullptr);
}

}  // namespace

bool PropertiesPanel::prepareOneSet() {
    if (!controller_ || !get_mapped()) return false;
    const model::Document& doc = c().document();
    const bool threeD = c().viewMode() == "3d";
    for (const model::ObjectType type : model::kObjectTypes) {
        auto first = std::find_if(doc.objects.begin(), doc.objects.end(), [&](const auto& o) {
            return o.first != doc.rootId && o.second.type == type;
        });
        if (first == doc.objects.end()) continue;
        const model::ObjectId id = first->first;
        const auto prepare = [&](Section& section, BoundRows& bound,
                                 std::vector<views::RowPlan> plans) {
            // A set of this shape may be showing for the selected object: it keeps its rows.
            if (plans.empty() || bound.sets.count(views::rowsShape(plans))) return false;
            preparing_ = id;
            RowSet& set = rowSet(section, bound, std::move(plans));
            // The style, windows and text layouts a first showing would make, so
            // that showing it costs no more than showing a set shown before.
            realizeAll(GTK_WIDGET(set.box.gobj()));
            // Its rows measured at the width every section has (the hidden box
            // itself measures as nothing), so that their labels are shaped and
            // broken into lines as they will be shown.
            const int width = document_.get_allocated_width();
            for (const auto& w : set.widgets) {
                if (!w->get_visible()) continue;
                int minimum = 0, natural = 0;
                w->get_preferred_width(minimum, natural);
                w->get_preferred_height_for_width(std::max(width, minimum), minimum, natural);
            }
            preparing_.reset();
            return true;
        };
        if (threeD) {
            if (prepare(threeD_, threeDRows_, views::threeDSectionRows(doc, c().geo(), id)))
                return true;
            continue;
        }
        if (prepare(object_, objectRows_, views::objectSectionRows(doc, c().geo(), id)))
            return true;
        if (prepare(holes_, holeRows_, views::holeSectionRows(doc, c().geo(), id))) return true;
    }
    return false;
}

void PropertiesPanel::setPrepareAhead(bool on) {
    prepareAhead_ = on;
    if (!on) prepareTimer_.disconnect();
}

void PropertiesPanel::schedulePrepare() {
    if (!prepareAhead_ || !drawn_) return;
    // A while after the last change, at low priority: never in the frames that
    // follow a click, one set at a time so that no frame waits long.
    prepareTimer_.disconnect();
    prepareTimer_ = Glib::signal_timeout().connect(
        [this] {
            if (!prepareOneSet()) return false;
            prepareTimer_ =
                Glib::signal_idle().connect([this] { return prepareOneSet(); }, Glib::PRIORITY_LOW);
            return false;
        },
        400, Glib::PRIORITY_LOW);
}

void PropertiesPanel::prepareRowsNow() {
    prepareTimer_.disconnect();
    while (prepareOneSet()) {
    }
}

// Takes the shown body out first, then detaches each box before parking its set. With `current`
// null, updateRows does nothing until the next placeRows.
void PropertiesPanel::forgetRows(Section& section, BoundRows& b) {
    section.showBody(nullptr);
    for (auto& [shape, set] : b.sets) {
        section.dropBody(set->box);
        setGraveyard_.push_back(std::move(set));
    }
    b.sets.clear();
    b.current = nullptr;
}

void PropertiesPanel::forgetKeptRows() {
    forgetRows(object_, objectRows_);
    forgetRows(holes_, holeRows_);
    forgetRows(threeD_, threeDRows_);
    // Once the signal that asked for this has returned.
    if (!graveyardIdle_.connected())
        graveyardIdle_ = Glib::signal_idle().connect([this] {
            graveyard_.clear();
            setGraveyard_.clear();
            return false;
        });
}

void PropertiesPanel::updateRows(BoundRows& b) {
    RowSet* set = b.current;
    const views::RowContext ctx = rowContext();
    if (!set || !ctx.object()) return;
    for (Updatable* u : set->updaters) u->update();
    for (auto& [i, label] : set->labels) {
        const string text = set->plans[i].text(ctx);
        label->setText(text);
    }
    for (auto& [i, w] : set->shown) {
        const bool show = set->plans[i].visible(ctx);
        if (w->get_visible() != show) {
            w->set_visible(show);
            if (show) w->show_all();
        }
    }
}

// Fills the sections for the view in use: object and holes in 2D, the 3D section in 3D. Sections
// of the other view are only hidden and keep their sets, so switching back can reuse them.
void PropertiesPanel::rebuildObject() {
    const model::DesignObject* o = selected();
    const bool threeD = c().viewMode() == "3d";
    const bool show2d = o && !threeD;
    const bool show3d = o && threeD;
    const model::Document& doc = c().document();
    if (show2d) {
        object_.setTitle(fmt::format("{} properties", model::displayName(o->type)));
        placeRows(object_, objectRows_, views::objectSectionRows(doc, c().geo(), o->id));
        holes_.setTitle(string(T::kHolesSection));
        placeRows(holes_, holeRows_, views::holeSectionRows(doc, c().geo(), o->id));
    }
    if (show3d) {
        threeD_.setTitle(fmt::format("{} 3D properties", model::displayName(o->type)));
        placeRows(threeD_, threeDRows_, views::threeDSectionRows(doc, c().geo(), o->id));
    }
    object_.set_visible(show2d);
    // A type without hole rows still gets an empty set, so the plans are checked too and a bare
    // title never shows.
    holes_.set_visible(show2d && holeRows_.current && !holeRows_.current->plans.empty());
    threeD_.set_visible(show3d && threeDRows_.current && !threeDRows_.current->plans.empty());
}

string PropertiesPanel::driveShape() const {
    const model::Document& d = controller_->document();
    string shape(model::word(d.settings.unitSystem));
    for (std::size_t i = 0; i < d.drives.size(); ++i)
        shape += fmt::format("|{}:{}:{}", d.drives[i].id, d.drives[i].load.mode,
                             views::driveHeading(d, i));
    return shape;
}

string PropertiesPanel::connectionShape() const {
    // The connection rows are all made at once; only the units they show in change them.
    return string(model::word(controller_->document().settings.unitSystem));
}

}  // namespace tw::gui
