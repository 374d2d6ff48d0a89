// The panel's texts and the few edits that are more than setting one field.
#include "views/panel_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "mechanics/planetary.h"
#include "mechanics/units.h"
#include "model/editing.h"
#include "model/limits.h"
#include "views/panel_texts.h"

namespace tw::views {

namespace mech = tw::mechanics;
using model::Document;
using model::ObjectId;

namespace {

mech::UnitContext unitsOf(const Document& doc) {
    mech::UnitContext u;
    u.system = doc.settings.unitSystem;
    u.scale = doc.settings.scale;
    return u;
}

std::string len(double mm, const mech::UnitContext& u, int decimals = 3) {
    return mech::formatQuantity(mm, mech::Quantity::Length, u, decimals);
}

std::string deg(double rad, int decimals) {
    return mech::formatNumber(rad * 180 / model::kPi, decimals) + "°";
}

// The travel speed of a rack in mm/min. With one drive, 20 mm per radian at 10 rpm gives 20 · 10 ·
// 2π ≈ 1256.6.
double rackSpeed(const mech::ObjectState& s, const mech::Kin& kin) {
    // mm per radian of drive times the drive's rpm, once round, per minute.
    return mech::formRate(s.travel, kin.rpms) * 2 * model::kPi;
}

// Two lengths sharing one unit: "a / b mm".
std::string pair(double a, double b, const mech::UnitContext& u) {
    const auto n = [&](double v) {
        return mech::formatNumber(mech::toDisplay(v, mech::Quantity::Length, u), 2);
    };
    std::string text = n(a) + " / " + n(b);
    // Without a unit label the text ends at the second number, with no trailing space.
    const std::string unit = mech::unitLabel(mech::Quantity::Length, u);
    return unit.empty() ? text : text + " " + unit;
}

// A speed ratio as the list writes it: "{r}:1" above 1, else "1:{1/r}".
std::string ratioForm(double r) {
    // The sign is dropped, so a reversed output reads like a forward one; direction has to be
    // shown elsewhere. -0.25 becomes 0.25 and is written as 1 to 4.
    r = std::fabs(r);
    // Catches zero before 1 / r below, and infinite or NaN ratios before they reach the text.
    if (r == 0 || !std::isfinite(r)) return "—";
    if (r > 1) return mech::formatNumber(r, 2) + ":1";
    return "1:" + mech::formatNumber(1 / r, 2);
}

// Zero stands both for "no drives" and for a first drive at rest; callers treat the two alike, as
// having no ratio to give.
double drive1Rpm(const mech::Kin& kin) {
    return kin.rpms.empty() ? 0.0 : kin.rpms[0];
}

}  // namespace

std::string ratioToDrive1(double rpm, const mech::Kin& kin) {
    const double rpm1 = drive1Rpm(kin);
    if (rpm1 == 0) return "—";
    return ratioForm(rpm / rpm1);
}

// One line per object in the order of `kin.order`. An id lacking either a document entry or a
// computed state is skipped, so the result can be shorter than the order.
std::vector<ObjectRow> objectRows(const Document& doc, const mech::Geo& geo, const mech::Kin& kin) {
    std::vector<ObjectRow> rows;
    rows.reserve(kin.order.size());
    for (ObjectId id : kin.order) {
        auto o = doc.objects.find(id);
        auto s = kin.states.find(id);
        if (o == doc.objects.end() || s == kin.states.end()) continue;
        std::string ratio, speed;
        // A rack moves in a line and has no rpm, so its travel speed, with its own unit, fills the
        // place of the rpm and the ratio is a dash.
        if (o->second.type == model::ObjectType::Rack) {
            ratio = "—";
            speed = mech::formatNumber(rackSpeed(s->second, kin), 1) + " mm/min";
        } else {
            const double rpm = mech::objectRpm(s->second, kin.rpms);
            ratio = ratioToDrive1(rpm, kin);
            speed = mech::formatNumber(rpm, 2);
        }
        // An entry with an empty list counts as no warning.
        auto w = geo.warnings.find(id);
        rows.push_back(
            {id,
             fmt::format("#{} - {} - ratio: {} - RPM: {} - {}", id, model::teethTag(o->second),
                         ratio, speed, model::displayName(o->second.type)),
             w != geo.warnings.end() && !w->second.empty()});
    }
    return rows;
}

// Joins the choices that are more than a plain value: types, roles, connection, hole types, hub
// sides, tooth form, units and view mode. Numbers such as the teeth or the module are left out, so
// editing them keeps the key. The screw count enters just as "above zero": 4 to 6 keeps the key, 0
// to 4 changes it. A field that should alter the key has to be added here by hand.
std::string rebuildKey(const Document& doc, std::string_view viewMode) {
    // A selected id that is no longer in the document is treated like no selection.
    const auto sel = doc.selectedId ? doc.objects.find(*doc.selectedId) : doc.objects.end();
    if (sel == doc.objects.end())
        return fmt::format("none|{}|{}|{}", doc.drives.size(), doc.settings.unitSystem, viewMode);
    const model::DesignObject& o = sel->second;
    std::string_view parentType = "-";
    if (o.parentId)
        if (auto p = doc.objects.find(*o.parentId); p != doc.objects.end())
            parentType = model::word(p->second.type);
    // Each drive adds its id and load mode, so adding, removing or replacing a drive changes the
    // key, as does a new load mode.
    std::string drives;
    for (const model::Drive& d : doc.drives) drives += fmt::format("{}{},", d.id, d.load.mode);
    return fmt::format("{}|{}|{}|{}|{}/{}/{}|{}/{}/{}/{}/{}/{}|{}|{}/{}/{}|{}/{}|{}|{}|{}|{}|{}",
                       o.id, o.type, parentType, o.connection ? model::word(*o.connection) : "-",
                       o.roles.sun, o.roles.carrier, o.roles.ring, o.hole.type, o.sunHole.type,
                       o.planetHole.type, o.wheels[0].hole.type, o.wheels[1].hole.type,
                       o.screws.count > 0, doc.settings.unitSystem, o.chain, o.belt, o.display,
                       o.wheels[0].hub.side, o.wheels[1].hub.side, o.display, drives,
                       doc.objects.size(), viewMode, o.helix.form);
}

// Empty for a single drive, which needs no telling apart, and for an index past the end. The first
// drive is named by its object's type, the later ones by the member they turn; `index` counts from
// 0, the text from 1.
std::string driveHeading(const Document& doc, std::size_t index) {
    if (doc.drives.size() < 2 || index >= doc.drives.size()) return {};
    const model::Drive& d = doc.drives[index];
    const ObjectId id = d.target.objectId;
    if (index == 0) {
        auto o = doc.objects.find(id);
        return fmt::format("Drive {}: driver #{} {}", index + 1, id,
                           o == doc.objects.end() ? "" : model::displayName(o->second.type));
    }
    return fmt::format("Drive {}: #{} {}", index + 1, id,
                       texts::memberName(d.target.member.value_or("")));
}

// Brings an angle into the range above -π up to and including π, and gives 0 for infinite or NaN
// input. Going through sine and cosine needs no loop over whole turns: 3π/2 comes back as -π/2.
double normalAngle(double a) {
    if (!std::isfinite(a)) return 0;
    double r = std::atan2(std::sin(a), std::cos(a));
    // atan2 can return -π for a half turn; mapping it to π leaves one value for that direction.
    if (r == -model::kPi) r = model::kPi;
    return r;
}

// Builds the table from top to bottom, so the order of the blocks is the order shown. An object
// without a document entry or a state gives no rows. One without geometry still gets its name,
// centre, speed, mesh headings and loads, while the blocks that read `g` are left out.
std::vector<InfoRow> infoRows(const Document& doc, const mech::Geo& geo, const mech::Kin& kin,
                              const mech::LoadRecord& forces, ObjectId id) {
    std::vector<InfoRow> rows;
    auto oi = doc.objects.find(id);
    auto si = kin.states.find(id);
    if (oi == doc.objects.end() || si == kin.states.end()) return rows;
    const model::DesignObject& o = oi->second;
    const mech::ObjectState& s = si->second;
    const mech::UnitContext u = unitsOf(doc);
    const bool imperial = u.system == mech::UnitSystem::Imperial;
    // The first flag of a row marks a heading and the last a warning; these two helpers keep the
    // order of the fields in one place.
    const auto row = [&](std::string term, std::string value, bool warn = false) {
        rows.push_back({false, std::move(term), std::move(value), warn});
    };
    const auto heading = [&](std::string term) {
        rows.push_back({true, std::move(term), {}, false});
    };

    row("Object", fmt::format("#{} {}", id, model::displayName(o.type)));
    row("Center",
        fmt::format("{}, {} {}",
                    mech::formatNumber(mech::toDisplay(s.x, mech::Quantity::Length, u), 3),
                    mech::formatNumber(mech::toDisplay(s.y, mech::Quantity::Length, u), 3),
                    imperial ? "in" : "mm"));
    if (o.type != model::ObjectType::Rack) {
        const double rpm = mech::objectRpm(s, kin.rpms);
        std::string speed = mech::formatNumber(rpm, 2) + " rpm";
        // Positive is counter-clockwise. The small threshold keeps rounding residue on a standing
        // object from getting an arrow.
        if (rpm > 1e-9)
            speed += " ↺ CCW";
        else if (rpm < -1e-9)
            speed += " ↻ CW";
        row("Speed", speed);
        if (drive1Rpm(kin) != 0) row("Ratio to drive 1", ratioToDrive1(rpm, kin));
    }

    // May be null, so each block below tests `g` before reading it.
    const auto gi = geo.objects.find(id);
    const mech::ObjectGeometry* g = gi == geo.objects.end() ? nullptr : &gi->second;
    const model::Transverse t = model::transverse(o);
    if (g && (o.type == model::ObjectType::Gear || o.type == model::ObjectType::Internal)) {
        heading("Geometry");
        row("Reference Ø", len(2 * g->r, u));
        row("Base Ø", len(2 * g->rb, u));
        row("Tip Ø", len(2 * g->ra, u));
        row("Root Ø", len(2 * g->rf, u));
        // Stays null when the tooth profile is absent, and the two curve rows are then left out.
        // The diameters above need no profile.
        const geometry::ProfileStats* stats = nullptr;
        if (o.type == model::ObjectType::Gear && g->gear) {
            row("Involute starts Ø", len(2 * g->gear->rStar, u));
            stats = &g->gear->stats;
        }
        if (o.type == model::ObjectType::Internal && g->ring) {
            row("Outer Ø", len(2 * g->ring->rOut, u));
            stats = &g->ring->stats;
        }
        row("Circular pitch", len(model::kPi * t.m, u));
        if (stats) {
            row("Béziers per tooth",
                fmt::format("{} ({} total)", stats->segmentsPerTooth, stats->totalSegments));
            // The error is held in millimetres; times 1000 it is shown in µm under either unit
            // system.
            row("Max fit error", mech::formatNumber(stats->maxFitError * 1000, 2) + " µm");
        }
    } else if (g && o.type == model::ObjectType::Rack) {
        heading("Geometry");
        row("Pitch (π·m)", len(model::kPi * t.m, u));
        // A rack of set length is teeth · π · m: 30 teeth at m = 2 give about 188.5 mm. Other
        // racks report the window worked out in their state, which has its own tooth count.
        if (o.display == model::RackEnds::Length)
            row("Length", len(o.teeth * model::kPi * t.m, u));
        else if (s.rack)
            row("Shown length",
                fmt::format("{} ({} teeth)", len(s.rack->window.x1 - s.rack->window.x0, u),
                            s.rack->window.teeth));
        row("Speed", mech::formatNumber(rackSpeed(s, kin), 1) + " mm/min");
    } else if (g && o.type == model::ObjectType::Planetary && s.planetary) {
        heading("Members");
        constexpr std::pair<const char*, const char*> kMembers[] = {
            {"sun", "Sun"}, {"carrier", "Carrier"}, {"ring", "Ring"}};
        // Filled in as the members are walked, and left unset when no member has the role, so the
        // ratio row appears just when there is both an input and an output.
        std::optional<double> inRpm, outRpm;
        for (const auto& [m, term] : kMembers) {
            const double rpm = mech::formRate(mech::memberForm(*s.planetary, m), kin.rpms);
            row(term, mech::formatNumber(rpm, 2) + " rpm");
            // The string_view makes this compare the text; comparing the bare pointers would
            // compare addresses.
            const model::Role role = std::string_view(m) == "sun"       ? o.roles.sun
                                     : std::string_view(m) == "carrier" ? o.roles.carrier
                                                                        : o.roles.ring;
            if (role == model::Role::Input) inRpm = rpm;
            if (role == model::Role::Output) outRpm = rpm;
        }
        // An input at rest would divide by zero. With 100 rpm in and 25 out the ratio is 0.25,
        // shown as 1 to 4.
        if (inRpm && outRpm && std::fabs(*inRpm) > 1e-9)
            row("Output / input", ratioForm(*outRpm / *inRpm));
        heading("Geometry");
        row("Center distance", len(g->a, u));
        row("Shift sun / planet / ring",
            fmt::format("{} / {} / {}", mech::formatNumber(g->xs, 3), mech::formatNumber(g->xp, 3),
                        mech::formatNumber(g->xr, 3)));
        if (g->set) {
            // Below 1 there are moments when no pair of teeth is in contact, hence the warning
            // flag on these rows.
            const double sp = g->set->sunPlanet.contactRatio, pr = g->set->planetRing.contactRatio;
            row("Contact ratio sun–planet", mech::formatNumber(sp, 3), sp < 1);
            row("Contact ratio planet–ring", mech::formatNumber(pr, 3), pr < 1);
        }
        row("Planets equally spaced", g->equal ? "yes" : "no", !g->equal);
    } else if (g && o.type == model::ObjectType::Chain) {
        heading("Chain");
        // The table entry can be missing; the link count is still shown, but the name and the
        // length, which needs the pitch, are not.
        if (g->chain) row("Chain", std::string(g->chain->name));
        row("Links", fmt::format("{} (even)", g->count));
        // Links times pitch: 100 links of 12.7 mm make 1270 mm.
        if (g->chain) row("Chain length", len(g->count * g->chain->p, u, 1));
        row("Wheel distance", len(g->d, u));
        if (g->sprockets[0] && g->sprockets[1])
            row("Pitch Ø primary / secondary",
                pair(2 * g->sprockets[0]->R, 2 * g->sprockets[1]->R, u));
        heading("Sprockets");
        row("Body width (ISO 606)", len(g->body, u, 2));
        // The chamfer is cut no deeper than the solid cuts it: 0.45 of the body width.
        double depth = 0;
        // The chamfer's height from flank to tip, times the tangent of its angle, is how far it
        // cuts into the width. It is read from the primary sprocket and stays 0 without one. A
        // height of 3 mm at 30° gives 1.73 mm, which a 3 mm body limits to 1.35 mm.
        if (const auto& sp = g->sprockets[0]) depth = (sp->ra - sp->rFlank) * std::tan(g->chamfer);
        depth = std::clamp(depth, 0.0, 0.45 * g->body);
        row("Tooth chamfer",
            fmt::format("{}° ({} deep)", mech::formatNumber(g->chamfer * 180 / model::kPi, 1),
                        len(depth, u, 2)));
        // Index 0 is the primary wheel and 1 the secondary. Without a hub the row tells the
        // largest diameter that would fit.
        for (int i = 0; i < 2; ++i) {
            std::string value;
            if (const auto& h = g->hubs[i])
                value = fmt::format("Ø {} × {}, {}", len(2 * h->r, u), len(h->width, u),
                                    h->side == "both" ? "both sides" : "one side");
            else
                value = fmt::format("none (fits Ø {})", len(2 * g->hubLimits[i].rMax, u));
            row(i == 0 ? "Primary hub" : "Secondary hub", value);
        }
    } else if (g && o.type == model::ObjectType::Belt) {
        heading("Belt");
        if (g->belt) row("Belt", std::string(g->belt->name));
        // A flat belt has no teeth, so the tooth count, the length derived from it and the pitch
        // diameters do not apply.
        if (!g->flat) {
            row("Belt teeth", std::to_string(g->count));
            if (g->belt) row("Pitch length", len(g->count * g->belt->p, u, 1));
            if (g->pulleys[0] && g->pulleys[1])
                row("Pitch Ø primary / secondary",
                    pair(2 * g->pulleys[0]->R, 2 * g->pulleys[1]->R, u));
        }
        row("Wheel distance", len(g->d, u));
    }

    // The 3D block of the toothed types.
    if (g && !model::isWheelSet(o.type)) {
        heading("3D");
        row("Tooth form", std::string(texts::lookup(texts::kFormNames, model::word(o.helix.form))));
        row("Face width", len(o.thickness, u, 2));
        if (o.helix.form != model::HelixForm::Spur) {
            row("Helix angle", deg(o.helix.angle, 2));
            // Outside gears in mesh need opposite hands while a planet and its ring share one, so
            // a planetary set has no single hand to show.
            if (o.type == model::ObjectType::Planetary)
                row("Hand", fmt::format("sun {}, planets & ring {}", model::memberHand(o, "sun"),
                                        model::memberHand(o, "planet")));
            else
                row("Hand", std::string(model::word(o.helix.hand)));
            // Zero except for the double form, so that the width below can subtract it in every
            // case.
            const double groove =
                o.helix.form == model::HelixForm::Double ? model::grooveWidth(o) : 0;
            if (o.helix.form == model::HelixForm::Double) row("Groove width", len(groove, u));
            row("Transverse module", mech::formatNumber(t.m, 4));
            row("Transverse pressure angle", deg(t.alpha, 3));
            // The width of one helix: the whole face for a helical gear, otherwise one half
            // without the groove. A 20 mm face with a 4 mm groove leaves 8 mm per side.
            const double b = o.helix.form == model::HelixForm::Helical ? o.thickness
                                                                       : (o.thickness - groove) / 2;
            // Divides by the normal module, not the transverse one in `t`. For b = 20, β = 20° and
            // module 2 it gives 20 · 0.342 / 6.283 ≈ 1.09.
            row("Overlap ratio εβ",
                mech::formatNumber(b * std::sin(t.beta) / (model::kPi * o.module), 3));
        }
    }

    // Meshes with the parent and the children.
    const auto meshRows = [&](ObjectId child) {
        auto p = geo.pairs.find(child);
        if (p == geo.pairs.end()) return;
        row("Center distance", len(p->second.a, u));
        row("Working pressure angle", deg(p->second.alphaW, 3));
        row("Contact ratio", mech::formatNumber(p->second.contactRatio, 3),
            p->second.contactRatio < 1);
    };
    if (o.parentId) {
        if (o.connection == model::Connection::Mesh) {
            heading(fmt::format("Mesh with parent #{}", *o.parentId));
            meshRows(id);
        } else {
            heading(fmt::format("Axle of parent #{}", *o.parentId));
        }
    }
    for (ObjectId c : model::childrenOf(doc, id)) {
        // at() throws for an unknown id, so this relies on childrenOf returning ids that are in
        // the document.
        const model::DesignObject& child = doc.objects.at(c);
        if (child.connection == model::Connection::Mesh) {
            heading(fmt::format("Mesh with child #{}", c));
            meshRows(c);
        } else {
            // The shaft a child sits on depends on this object: the second wheel of a chain or
            // belt, the output of a planetary set, or else the object's own axle.
            const char* axle = model::isWheelSet(o.type)                ? "secondary wheel"
                               : o.type == model::ObjectType::Planetary ? "output"
                                                                        : "same";
            heading(fmt::format("Child #{} on the {} axle", c, axle));
        }
    }

    // Load rows come last and carry no warning flag.
    for (const mech::LoadRow& l : mech::loadRows(forces, o, u))
        rows.push_back({l.heading, l.term, l.value, false});
    return rows;
}

// Sets the tooth count, held to the range allowed for the object. With `keepDiameter` the module
// changes to make up for it: 20 teeth at module 2 without helix are 40 mm across, so 40 teeth need
// module 1. If the module meets its own limit, the diameter does move. An unknown id changes
// nothing.
void setTeeth(Document& doc, ObjectId id, int n, bool keepDiameter) {
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return;
    model::DesignObject& o = it->second;
    const model::TeethRange r = model::teethRange(doc, id);
    n = std::clamp(n, r.min, r.max);
    if (keepDiameter && n > 0) {
        const model::Transverse t = model::transverse(o);
        // Has to be read before N is overwritten below, as it is the diameter to keep.
        const double d = t.m * o.N;
        // The diameter comes from the transverse module, while the stored module is the normal
        // one; the cosine of the helix angle converts between them.
        const double m = std::clamp(d * std::cos(t.beta) / n, model::limits::kModuleMin,
                                    model::limits::kModuleMax);
        // Goes through the mesh group, since gears can run together only with the same module.
        model::setOnMeshGroup(doc, id, model::MeshValue::Module, m);
    }
    doc.objects.at(id).N = n;
    // Comes last, so that the check sees the new module and the new count together.
    model::clampTeeth(doc, id);
}

// Reaches a pitch diameter by changing either the module or the tooth count. Without `keepTeeth`
// the result is the nearest whole tooth, so the diameter is met only roughly: 41 mm at module 2
// without helix is 20.5 teeth, rounded to 21, which makes 42 mm.
void setPitchDiameter(Document& doc, ObjectId id, double d, bool keepTeeth) {
    auto it = doc.objects.find(id);
    // Written as a negation so that NaN is turned away too, along with zero and negative
    // diameters.
    if (it == doc.objects.end() || !(d > 0)) return;
    const model::DesignObject& o = it->second;
    const double cb = std::cos(model::transverse(o).beta);
    if (keepTeeth) {
        const double m =
            std::clamp(d * cb / o.N, model::limits::kModuleMin, model::limits::kModuleMax);
        model::setOnMeshGroup(doc, id, model::MeshValue::Module, m);
        return;
    }
    const double n = std::floor(d * cb / o.module + 0.5);
    // Limited before the cast, because converting a double beyond the range of int is undefined.
    // setTeeth then narrows it to the object's real range, and `false` keeps the module as it is.
    setTeeth(doc, id, static_cast<int>(std::clamp(n, 0.0, 1e6)), false);
}

}  // namespace tw::views
