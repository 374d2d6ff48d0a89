// The panel's rebuilt parts: one block per drive, the connection section and
// the object section of the selected object. They are made again only when
// the rebuild key changes; in between their rows refresh their values.
#include <gtkmm/label.h>

#include <cmath>

#include <fmt/format.h>

#include "mechanics/units.h"
#include "model/editing.h"
#include "model/limits.h"
#include "src/gui/panel.h"
#include "views/panel_model.h"
#include "views/panel_texts.h"

namespace tw::gui {

namespace T = views::texts;
namespace lim = model::limits;
using mechanics::Quantity;
using std::string;

namespace {

// Radians in one degree, so 180 * kDeg is pi, a half turn.
constexpr double kDeg = model::kPi / 180;

// The style class is added to the label's style context, so the same helper makes plain notes and
// the "sub-heading" line above a drive.
std::unique_ptr<NoteLabel> note(const string& text, const char* style = "note") {
    auto l = std::make_unique<NoteLabel>(text);
    l->get_style_context()->add_class(style);
    return l;
}

}  // namespace

// Makes the blocks anew in list order. The widgets of the last build go by way of graveyard_,
// which forgetKeptRows empties from an idle callback, so a button whose click led here need not be
// destroyed inside its own handler. driveNotes_ holds bare pointers to those widgets, so it has to
// be emptied together with them.
void PropertiesPanel::rebuildDrives() {
    drives_.clear(graveyard_);
    driveNotes_.clear();
    const model::Document& doc = c().document();
    // Reads the settings at each call instead of keeping a copy, so a changed scale shows at the
    // next refresh without a rebuild.
    const auto context = [this] {
        const model::Settings& s = c().document().settings;
        return mechanics::UnitContext{s.unitSystem, s.scale, {}};
    };
    for (std::size_t i = 0; i < doc.drives.size(); ++i) {
        // The closures below keep the id, not a pointer or reference into doc.drives: the vector
        // may move its elements when a drive is added or removed.
        const std::int64_t driveId = doc.drives[i].id;
        // Every getter finds its drive again: the list may have changed under it.
        const auto drive = [this, driveId]() -> const model::Drive* {
            for (const model::Drive& d : c().document().drives)
                if (d.id == driveId) return &d;
            // Null once the drive is gone. The number getters turn that into NaN and the mode
            // getter falls back to torque, so a late refresh reads nothing stale.
            return nullptr;
        };
        // Wraps a change to this one drive in a controller edit. For drive 7 and part "rpm" the
        // edit key is "drive:7:rpm", so different parts and different drives have different keys.
        // The inner lambda holds `change` by reference, which relies on edit running it before
        // returning. If no drive has the id, the loop changes nothing.
        const auto editDrive = [this, driveId](const string& part,
                                               std::function<void(model::Drive&)> change) {
            c().edit(fmt::format("drive:{}:{}", driveId, part),
                     [driveId, &change](model::Document& d) {
                         for (model::Drive& dr : d.drives)
                             if (dr.id == driveId) change(dr);
                     });
        };
        const string heading = views::driveHeading(doc, i);
        if (!heading.empty()) drives_.add(note(heading, "sub-heading"));

        views::FieldOptions speed;
        speed.label = string(T::kSpeed);
        speed.quantity = Quantity::Speed;
        speed.context = context;
        speed.min = views::fixedLimit(-lim::kMaxSpeed);
        speed.max = views::fixedLimit(lim::kMaxSpeed);
        speed.drag = views::DragRange{-60, 60, false, 0.1};
        speed.title = string(T::kSpeedTip);
        speed.get = [drive] {
            const model::Drive* d = drive();
            return d ? d->rpm : std::nan("");
        };
        // Without Shift, or on a later drive, or with nothing selected, the typed value is stored
        // unchanged as the drive's own rpm.
        speed.set = [this, i, editDrive](double v, views::FieldFlags f) {
            // Shift+Enter on drive 1: the selected object turns at the typed speed.
            if (f.shift && i == 0)
                if (const model::DesignObject* o = selected()) {
                    auto s = c().kin().states.find(o->id);
                    if (s != c().kin().states.end()) {
                        // A rack moves in a line, so its motion is in the travel form; other kinds
                        // use the rotation form.
                        const mechanics::Form& form = s->second.type == mechanics::ObjKind::Rack
                                                          ? s->second.travel
                                                          : s->second.rot;
                        // k[0] is how much of the first drive's speed reaches the object. With
                        // k[0] = -0.5 a typed 30 becomes 30 / -0.5 = -60 rpm for the drive, which
                        // turns the object at 30. An empty form or a zero factor means that the
                        // first drive does not move the object, so the division is skipped and the
                        // value goes to the drive as typed.
                        const double factor = form.k.empty() ? 0 : form.k[0];
                        if (factor != 0) v /= factor;
                    }
                }
            editDrive("rpm", [v](model::Drive& d) { d.rpm = v; });
        };
        drives_.add(std::make_unique<NumberField>(
            std::move(speed),
            std::vector<ExtraButton>{{string(T::kRev), string(T::kRevTip), [editDrive] {
                                          // Flips the sign of the stored speed, 30 to -30 and
                                          // back, under its own key "rev", so it is a different
                                          // edit from typing a speed.
                                          editDrive("rev", [](model::Drive& d) { d.rpm = -d.rpm; });
                                      }}}));

        // Managed, because the number field below takes its leading widgets as plain pointers and
        // the GTK container then owns them.
        auto* mode = Gtk::manage(new RadioGroup(
            "",
            std::vector<RadioGroup::Choice>{{"torque", string(T::kTorque), ""},
                                            {"power", string(T::kPower), ""}},
            [drive] {
                const model::Drive* d = drive();
                return string(model::word(d ? d->load.mode : model::LoadMode::Torque));
            },
            [editDrive](const string& word) {
                // A word that names no load mode gives an empty optional, and no edit is made.
                if (const auto m = model::fromWord<model::LoadMode>(word))
                    editDrive("loadmode", [m](model::Drive& d) { d.load.mode = *m; });
            }));
        views::FieldOptions load;
        load.label = string(T::kLoad);
        // The quantity is fixed when the row is made, so switching between torque and power needs
        // a new row. driveShape includes the load mode for each drive, so the switch changes that
        // string.
        load.quantity =
            doc.drives[i].load.mode == model::LoadMode::Power ? Quantity::Power : Quantity::Torque;
        load.context = context;
        load.noSteps = true;
        // Only the first drive's load is typed in. The loads of the others follow from the force
        // calculation and are shown read-only.
        if (i == 0) {
            load.min = views::fixedLimit(0);
            load.max = views::fixedLimit(lim::kMaxLoad);
            load.get = [drive] {
                const model::Drive* d = drive();
                return d ? d->load.value : std::nan("");
            };
            load.set = [editDrive](double v, views::FieldFlags) {
                editDrive("load", [v](model::Drive& d) { d.load.value = v; });
            };
        } else {
            // Kept as a bool because `load` is moved into the widget below, before the getter is
            // first needed there.
            const bool power = load.quantity == Quantity::Power;
            load.readOnly = true;
            load.title = string(T::kCoupledTip);
            load.get = [this, i, power] {
                // The result is looked up by position, not by id. With no entry for this position,
                // or no required load in it, the field gets NaN instead of a number.
                const auto& drives = c().forces().drives;
                if (i >= drives.size() || !drives[i].required) return std::nan("");
                // Only the size is shown: a required torque of -12 reads as 12.
                return std::fabs(power ? drives[i].required->power : drives[i].required->torque);
            };
        }
        // The torque/power choice leads the field and lives as long as its row.
        drives_.add(std::make_unique<NumberField>(std::move(load), std::vector<ExtraButton>{},
                                                  std::vector<Gtk::Widget*>{mode}));
        // The choice sits inside the number field and is not added to the section itself, so it is
        // registered here to be refreshed with the other rows.
        drives_.addUpdater(mode);
        // The first drive gets no remove button, so the panel offers no way to delete it.
        if (i > 0) {
            auto* button =
                toolButton(string(T::kRemoveDrive), string(T::kRemoveDriveTip), [this, driveId] {
                    c().edit("removeDrive",
                             [driveId](model::Document& d) { model::removeDrive(d, driveId); });
                });
            auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
            row->pack_start(*button, Gtk::PACK_SHRINK);
            drives_.add(std::move(row));
        }
        // Starts empty and hidden. The no-show-all flag must be set before show_all_children at
        // the end, which would otherwise reveal it. One note is pushed per drive, so
        // driveNotes_[i] belongs to the drive at position i; the pointer is taken before the move
        // gives the label away.
        auto n = note("");
        n->set_no_show_all(true);
        driveNotes_.push_back(n.get());
        drives_.add(std::move(n));
    }
    drives_.show_all_children();
}

namespace {

/// An angle row's common options: degrees, dragged over a half turn each way.
views::FieldOptions angleOptions(const string& label) {
    views::FieldOptions o;
    o.label = label;
    o.quantity = Quantity::Angle;
    // The bounds are in radians, from -pi to pi, as is the angle the rows store.
    o.drag = views::DragRange{-180 * kDeg, 180 * kDeg, false, 0.5 * kDeg};
    return o;
}

}  // namespace

// Each row is stored in connectionRows_ beside a condition on the object and its parent's type,
// and updateConnection evaluates those conditions on each refresh.
void PropertiesPanel::rebuildConnection() {
    // Every row any object could need is made once; which of them show follows
    // the selected object in `update`, so selecting another object makes nothing.
    connection_.clear(graveyard_);
    // These are bare pointers to the widgets just cleared, as is parentName_, so both are reset
    // before new rows are made.
    connectionRows_.clear();
    parentName_ = nullptr;
    connection_.setTitle(string(T::kConnectionProperties));
    const auto context = [this] {
        const model::Settings& s = c().document().settings;
        return mechanics::UnitContext{s.unitSystem, s.scale, {}};
    };
    // Completes the options with a getter and setter that look up the selected object when called,
    // so one widget serves whichever object is selected. With no selection the getter gives NaN.
    const auto field = [this](views::FieldOptions opt, const string& key,
                              std::function<double(const model::DesignObject&)> get,
                              std::function<void(model::DesignObject&, double)> set) {
        opt.get = [this, get] {
            const model::DesignObject* ob = selected();
            return ob ? get(*ob) : std::nan("");
        };
        opt.set = [this, key, set](double v, views::FieldFlags) {
            // `set` is held by reference, so editSelected has to run this before it returns. at()
            // throws for an unknown id, so the id passed in must be in the document.
            editSelected(key, [&set, v](model::Document& d, model::ObjectId oid) {
                set(d.objects.at(oid), v);
            });
        };
        return opt;
    };
    // Takes the pointer before ownership moves to the section. The flag keeps a show_all on the
    // section from revealing rows whose condition is false.
    const auto add = [this](std::unique_ptr<Gtk::Widget> w, ConnectionWhen when) {
        w->set_no_show_all(true);
        connectionRows_.emplace_back(w.get(), std::move(when));
        connection_.add(std::move(w));
    };
    // The rows made here all edit `angle` under the same key; they differ in label, tip and
    // condition. The typed value passes through normalAngle before it is stored.
    const auto angleRow = [&](const string& label, const string& tip, ConnectionWhen when) {
        views::FieldOptions opt = angleOptions(label);
        opt.title = tip;
        add(std::make_unique<NumberField>(field(
                std::move(opt), "angle", [](const model::DesignObject& ob) { return ob.angle; },
                [](model::DesignObject& ob, double v) { ob.angle = views::normalAngle(v); })),
            std::move(when));
    };
    using Ob = const model::DesignObject&;
    using Pt = std::optional<model::ObjectType>;  // the parent's type, none for the root

    // The rows for an object without a parent: this note, the two positions and, for wheel sets,
    // the direction. Objects with a parent get the rows from `child` on instead.
    add(note(string(T::kDriverNote)), [](Ob o, Pt) { return !o.parentId; });
    for (const bool isX : {true, false}) {
        views::FieldOptions opt;
        opt.label = string(isX ? T::kXPosition : T::kYPosition);
        opt.quantity = Quantity::Length;
        opt.context = context;
        opt.min = views::fixedLimit(-lim::kMaxLength);
        opt.max = views::fixedLimit(lim::kMaxLength);
        add(std::make_unique<NumberField>(field(
                std::move(opt), isX ? "x" : "y", [isX](Ob ob) { return isX ? ob.x : ob.y; },
                [isX](model::DesignObject& ob, double v) { (isX ? ob.x : ob.y) = v; })),
            [](Ob o, Pt) { return !o.parentId; });
    }
    angleRow(string(T::kDirection), string(T::kDirectionTip),
             [](Ob o, Pt) { return !o.parentId && model::isWheelSet(o.type); });

    const auto child = [](Ob o, Pt) { return o.parentId.has_value(); };
    {
        auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
        row->pack_start(*rowLabel(string(T::kParent)), Gtk::PACK_SHRINK);
        auto* name = Gtk::manage(new Gtk::Label());
        parentName_ = name;
        row->pack_start(*name, Gtk::PACK_SHRINK);
        row->pack_start(*toolButton(string(T::kSelect), "",
                                    [this] {
                                        // Looks the parent up at the click, so the button follows
                                        // the present selection and does nothing for a root
                                        // object.
                                        if (const model::DesignObject* ob = selected();
                                            ob && ob->parentId)
                                            c().select(*ob->parentId);
                                    }),
                        Gtk::PACK_SHRINK);
        // GTK's show_all stops at a widget with the no-show-all flag, which `add` sets on this
        // box. The children are therefore shown now, and making the box visible later is enough to
        // show the whole row.
        row->show_all_children();
        add(std::move(row), child);
    }
    add(std::make_unique<RadioGroup>(
            string(T::kConnection),
            std::vector<RadioGroup::Choice>{{"axle", string(T::kAxle), string(T::kAxleTip)},
                                            {"mesh", string(T::kGear), string(T::kGearTip)}},
            [this] {
                const model::DesignObject* ob = selected();
                // An object with no connection gives an empty word, which matches neither "axle"
                // nor "mesh".
                return ob && ob->connection ? string(model::word(*ob->connection)) : string();
            },
            [this](const string& v) {
                const auto connection = model::fromWord<model::Connection>(v);
                if (const model::DesignObject* ob = selected(); ob && connection) {
                    // The id is copied out first, so the edit does not depend on the object
                    // pointer while the document changes.
                    const model::ObjectId oid = ob->id;
                    c().edit(fmt::format("f:{}:connection", oid),
                             [oid, connection](model::Document& d) {
                                 model::setConnection(d, oid, *connection);
                             });
                }
            },
            [this](const string& v) -> std::optional<string> {
                // Returns the reason a choice is barred, or nullopt if it may be picked. What is
                // allowed depends on the types of both parent and child: if the list holds only
                // Axle, "mesh" gets the reason and "axle" gets nullopt. No selection, a root
                // object or an unknown parent bars both.
                const model::Document& d = c().document();
                auto it = d.selectedId ? d.objects.find(*d.selectedId) : d.objects.end();
                if (it == d.objects.end() || !it->second.parentId) return string(T::kNotForPair);
                auto p = d.objects.find(*it->second.parentId);
                if (p == d.objects.end()) return string(T::kNotForPair);
                const auto allowed = model::allowedConnections(p->second.type, it->second.type);
                const auto connection = model::fromWord<model::Connection>(v);
                if (!connection ||
                    std::find(allowed.begin(), allowed.end(), *connection) == allowed.end())
                    return string(T::kNotForPair);
                return std::nullopt;
            }),
        child);

    {
        views::FieldOptions opt;
        opt.label = string(T::kLoadShare);
        opt.quantity = Quantity::Percent;
        // The share is stored as a fraction: 0.25 stands for 25 percent.
        opt.min = views::fixedLimit(0);
        opt.max = views::fixedLimit(1);
        opt.drag = views::DragRange{0, 1, false, 0.01};
        opt.title = string(T::kLoadShareTip);
        opt = field(
            std::move(opt), "loadShare",
            [this](Ob ob) {
                // A share set by hand wins. Otherwise the field shows the one branchShares works
                // out for this child of the parent, so an automatic share is visible too. A root
                // object has none and gives NaN.
                if (ob.loadShare) return *ob.loadShare;
                if (!ob.parentId) return std::nan("");
                const auto shares = mechanics::branchShares(c().document(), *ob.parentId);
                auto it = shares.find(ob.id);
                return it == shares.end() ? std::nan("") : it->second;
            },
            [](model::DesignObject& ob, double v) { ob.loadShare = v; });
        add(std::make_unique<NumberField>(
                std::move(opt),
                std::vector<ExtraButton>{{string(T::kAuto), string(T::kEqualSplitTip),
                                          [this] {
                                              // Clears the stored share instead of writing a
                                              // number, so the getter above falls back to the
                                              // computed one.
                                              editSelected("loadShare", [](model::Document& d,
                                                                           model::ObjectId oid) {
                                                  d.objects.at(oid).loadShare.reset();
                                              });
                                          }}}),
            child);
    }
    {
        views::FieldOptions opt;
        opt.label = string(T::kContactDistance);
        opt.quantity = Quantity::Length;
        opt.context = context;
        opt.min = views::fixedLimit(-1000000);
        // No real rack is longer: the same bound the document reader keeps.
        opt.max = views::fixedLimit(lim::kMaxLength);
        opt.drag = views::DragRange{-200, 200, false, 0};
        opt.title = string(T::kContactDistanceTip);
        // For a child of a rack, `angle` holds a distance along it. It is stored as typed, without
        // the normalAngle step of angleRow, because a length must not be treated as a turn.
        add(std::make_unique<NumberField>(field(
                std::move(opt), "angle", [](Ob ob) { return ob.angle; },
                [](model::DesignObject& ob, double v) { ob.angle = v; })),
            [](Ob o, Pt parent) { return o.parentId && parent == model::ObjectType::Rack; });
    }
    // The three conditions from here on leave out rack parents, which have the distance row above.
    // This one takes meshed children, the next two the rest. An unset connection is not equal to
    // Mesh, so it counts with the axle cases.
    angleRow(string(T::kConnectionAngle), "", [](Ob o, Pt parent) {
        return o.parentId && parent != model::ObjectType::Rack &&
               o.connection == model::Connection::Mesh;
    });
    angleRow(string(T::kDirection), "", [](Ob o, Pt parent) {
        return o.parentId && parent != model::ObjectType::Rack &&
               o.connection != model::Connection::Mesh && model::isWheelSet(o.type);
    });
    angleRow(string(T::kAxlePhase), string(T::kAxlePhaseTip), [](Ob o, Pt parent) {
        return o.parentId && parent != model::ObjectType::Rack &&
               o.connection != model::Connection::Mesh &&
               (o.type == model::ObjectType::Gear || o.type == model::ObjectType::Internal);
    });
}

// Fits the ready-made rows to the selected object: first which rows show, then the parent's name,
// then the values. With no selection or in the 3D view the section is hidden and its rows are left
// as they were.
void PropertiesPanel::updateConnection() {
    const model::DesignObject* o = selected();
    const bool show = o && c().viewMode() != "3d";
    connection_.set_visible(show);
    if (!show) return;
    const model::Document& d = c().document();
    // Stays empty for a root object and also when the parent's id is not in the document, so the
    // conditions test parentId to tell whether there is a parent.
    std::optional<model::ObjectType> parentType;
    if (o->parentId)
        if (auto p = d.objects.find(*o->parentId); p != d.objects.end())
            parentType = p->second.type;
    for (auto& [w, when] : connectionRows_) {
        const bool on = when(*o, parentType);
        // Visibility is touched only when it differs, so a refresh that changes nothing causes no
        // new layout.
        if (w->get_visible() != on) {
            w->set_visible(on);
            if (on) w->show_all();
        }
    }
    if (parentName_ && o->parentId) {
        // Gives the id and the type's display name; if the parent is not found, only the number,
        // such as "#3 ", is left.
        const string name =
            fmt::format("#{} {}", *o->parentId, parentType ? model::displayName(*parentType) : "");
        if (parentName_->get_text() != name) parentName_->set_text(name);
    }
    connection_.update();
}

}  // namespace tw::gui
