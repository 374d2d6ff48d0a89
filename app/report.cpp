// The report of every object (JSON and text), the lost-motion sweep and the `check` summary.
#include "app/report.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "geometry/external_gear.h"
#include "geometry/holes.h"
#include "geometry/pulley.h"
#include "geometry/sprocket.h"
#include "mechanics/kinematics.h"
#include "mechanics/loads.h"
#include "mechanics/lost_motion.h"
#include "mechanics/planetary.h"
#include "mechanics/units.h"
#include "model/work_budget.h"
#include "output/labels.h"
#include "output/wheel_set.h"

namespace tw::app {

using model::Json;
namespace mech = tw::mechanics;

namespace {

// The report repeats each object's outlines as path text: a train of many large
// wheels counts against the report's budget of outline segments.
std::string outlineText(const geometry::CurvePath& loops) {
    // The segments of all loops are summed and charged before the text is built: loops of 400 and
    // 60 segments charge 460. Wheels and their holes both come through here, so they draw on the
    // same budget.
    std::uint64_t segments = 0;
    for (const auto& loop : loops) segments += loop.size();
    model::budget::charge(model::budget::Work::OutlineSegments, segments);
    return geometry::pathText(loops);
}

// Fills `g` in place, so the caller chooses whether the figures sit at the top of an object's
// geometry or inside a planetary member. The keys matter to the text report too: a length added
// under a new key must also join the list in quantityOf, or toText shows it as a plain number.
void internalGeometry(Json& g, const geometry::InternalProfile& p) {
    g["r"] = p.r;
    g["rb"] = p.rb;
    g["ra"] = p.ra;
    g["rf"] = p.rf;
    g["rOut"] = p.rOut;
    g["tipTrimmed"] = p.tipTrimmed;
    g["pointed"] = p.pointed;
    g["segmentsPerTooth"] = p.stats.segmentsPerTooth;
    g["totalSegments"] = p.stats.totalSegments;
    g["maxFitError"] = p.stats.maxFitError;
    g["outline"] = outlineText(p.loops);
}

// The counterpart of internalGeometry for outside teeth, used for single gears and for a planetary
// set's sun and planet. Both write the outline under "outline", the key that toText and memberText
// skip.
void gearGeometry(Json& g, const geometry::ExternalProfile& p) {
    g["r"] = p.r;
    g["rb"] = p.rb;
    g["ra"] = p.ra;
    g["rf"] = p.rf;
    g["rStar"] = p.rStar;
    g["undercut"] = p.undercut;
    g["segmentsPerTooth"] = p.stats.segmentsPerTooth;
    g["totalSegments"] = p.stats.totalSegments;
    g["maxFitError"] = p.stats.maxFitError;
    g["outline"] = outlineText(p.loops);
}

// A wheel's kept holes, what was left out for want of room, and their loops; null when none were
// laid out.
Json holesJson(const std::shared_ptr<const geometry::HoleSet>& h) {
    // Null tells a reader that no hole layout exists, which differs from a layout whose "dropped"
    // reports holes left out.
    if (!h) return nullptr;
    return Json{{"extent", h->extent},
                {"centre", h->centre},
                {"dropped", h->dropped},
                {"outline", outlineText(h->loops)}};
}

// A wheel's engraved label and first-tooth marker, as the views and exports draw them.
void decorationJson(Json& w, const output::Decoration& d) {
    // A wheel without a label gets an explicit null, so the key is present wherever a decoration
    // was written; the marker has no such case.
    w["label"] =
        d.label
            ? Json{{"text", d.label->text}, {"radius", d.label->radius}, {"size", d.label->size}}
            : Json(nullptr);
    w["marker"] = {{"x", d.marker.x}, {"y", d.marker.y}, {"r", d.marker.r}};
}

// The fields every chain or belt wheel shares: its outline, its fit and its holes.
void wheelCommon(Json& w, const geometry::WheelProfile& p,
                 const std::shared_ptr<const geometry::HoleSet>& holes) {
    w["segmentsPerTooth"] = p.stats.segmentsPerTooth;
    w["totalSegments"] = p.stats.totalSegments;
    w["outline"] = outlineText(p.loops);
    w["holes"] = holesJson(holes);
}

// The two wheels of a chain or belt set; a wheel the layout could not build is null.
Json setWheelsJson(const mech::ObjectGeometry& og) {
    Json wheels = Json::array();
    // Both positions are filled whatever happens, since toText names index 0 wheel A and index 1
    // wheel B, and geometryJson pairs decorations with wheels by the same index. Skipping a wheel
    // that could not be built would shift B into A's place.
    for (size_t i = 0; i < 2; ++i) {
        Json w = Json::object();
        if (og.kind == mech::ObjKind::Chain && og.sprockets[i]) {
            const geometry::SprocketProfile& s = *og.sprockets[i];
            w["N"] = s.N;
            w["R"] = s.R;
            w["ra"] = s.ra;
            w["rf"] = s.rf;
            w["rFlank"] = s.rFlank;
            wheelCommon(w, s, og.holes[i]);
        } else if (og.kind == mech::ObjKind::Belt && og.pulleys[i]) {
            const geometry::PulleyProfile& p = *og.pulleys[i];
            w["N"] = p.N;
            w["R"] = p.R;
            w["ra"] = p.ra;
            w["rf"] = p.rf;
            w["Ro"] = p.Ro;
            wheelCommon(w, p, og.holes[i]);
        } else {
            // Null rather than an empty object: geometryJson tests is_object before adding a
            // decoration, and toText prints "none" for such a wheel.
            w = nullptr;
        }
        wheels.push_back(std::move(w));
    }
    return wheels;
}

// A mesh of a planetary set: its centre distance, working angle and contact ratio.
Json meshJson(const mech::EngineBase& e) {
    return Json{{"a", e.a}, {"alphaW", e.alphaW}, {"contactRatio", e.contactRatio}};
}

// A planetary set: the three shifts, the planet circle and angles, and each
// member as a gear or ring gear reports it, with the two meshes.
void planetaryJson(Json& g, const mech::ObjectGeometry& og) {
    g["xs"] = og.xs;
    g["xp"] = og.xp;
    g["xr"] = og.xr;
    g["a"] = og.a;
    g["angles"] = og.angles;
    g["equal"] = og.equal;
    g["r"] = og.r;
    g["ra"] = og.ra;
    g["rf"] = og.rf;
    // The shifts, angles and radii above are reported even when the set itself could not be built;
    // the member and mesh keys are then absent, which is why geometryJson asks for each member
    // before decorating it.
    if (!og.set) return;
    // Sun, planet and ring are dereferenced without a test, so a set that exists must hold all
    // three profiles.
    const mech::PlanetarySet& s = *og.set;
    // Each member is built as an object of its own, because the sun, planet and ring use the same
    // keys, such as "r" and "outline", and would overwrite one another in `g`.
    Json sun = Json::object(), planet = Json::object(), ring = Json::object();
    gearGeometry(sun, *s.sun);
    sun["holes"] = holesJson(og.sunHoles);
    gearGeometry(planet, *s.planet);
    planet["holes"] = holesJson(og.planetHoles);
    internalGeometry(ring, *s.ring);
    ring["holes"] = holesJson(og.ringHoles);
    g["sun"] = std::move(sun);
    g["planet"] = std::move(planet);
    g["ring"] = std::move(ring);
    g["sunPlanet"] = meshJson(s.sunPlanet);
    g["planetRing"] = meshJson(s.planetRing);
}

Json geometryJson(const model::DesignObject& obj, const mech::ObjectGeometry& og,
                  const model::Settings& settings) {
    Json g = Json::object();
    // Each kind writes its own keys. A gear, rack or ring whose profile is missing leaves out the
    // profile's figures but still reports what the layout holds beside it, such as the holes, or a
    // rack's teeth and length.
    switch (og.kind) {
        case mech::ObjKind::Gear:
            if (og.gear) gearGeometry(g, *og.gear);
            g["holes"] = holesJson(og.holes[0]);
            break;
        case mech::ObjKind::Rack:
            if (og.rack) {
                g["m"] = og.rack->m;
                g["alpha"] = og.rack->alpha;
                g["p"] = og.rack->p;
                g["ha"] = og.rack->ha;
                g["hf"] = og.rack->hf;
                g["body"] = og.rack->body;
                g["wt"] = og.rack->wt;
                g["wr"] = og.rack->wr;
            }
            g["teeth"] = og.teeth;
            g["length"] = og.length;
            break;
        case mech::ObjKind::Chain:
        case mech::ObjKind::Belt:
            // Chains and belts share this branch, so the size key comes from whichever of the two
            // standards is set, and is empty when neither is.
            g["key"] = std::string(og.chain ? og.chain->key : og.belt ? og.belt->key : "");
            g["d"] = og.d;
            g["count"] = og.count;
            g["NA"] = og.NA;
            g["NB"] = og.NB;
            g["r"] = og.r;
            g["ra"] = og.ra;
            g["wheels"] = setWheelsJson(og);
            // The path is written for a chain alone; a belt's geometry has no "path" key.
            if (og.kind == mech::ObjKind::Chain) {
                const geometry::ChainPath& c = og.path;
                g["path"] = {{"RA", c.RA}, {"RB", c.RB}, {"beta", c.beta},  {"WA", c.WA},
                             {"WB", c.WB}, {"L", c.L},   {"total", c.total}};
            }
            break;
        case mech::ObjKind::Internal:
            if (og.ring) internalGeometry(g, *og.ring);
            g["holes"] = holesJson(og.holes[0]);
            break;
        case mech::ObjKind::Planetary:
            planetaryJson(g, og);
            break;
    }
    // Decorations are matched to wheels by position, so the expected number is checked for each
    // kind below. When the count does not fit, as it may not for an object with an unbuilt wheel,
    // the label and marker keys are left out instead of being put on the wrong wheel.
    const std::vector<output::Decoration> decor =
        output::decorations(obj, output::wheelSetGeometry(og), settings);
    if (og.kind == mech::ObjKind::Gear || og.kind == mech::ObjKind::Internal) {
        if (decor.size() == 1) decorationJson(g, decor[0]);
    } else if (og.kind == mech::ObjKind::Planetary) {
        // Ring, sun, then one decoration per planet, all alike.
        const char* members[] = {"ring", "sun", "planet"};
        // Planets beyond the first are not visited, because the report describes one planet for
        // the whole set. With three planets `decor` would hold five entries, and indexes 0, 1 and
        // 2 are read.
        for (size_t i = 0; i < 3 && i < decor.size(); ++i)
            if (g.contains(members[i])) decorationJson(g[members[i]], decor[i]);
    } else if (decor.size() == 2 && g.contains("wheels")) {
        for (size_t i = 0; i < 2; ++i)
            if (g["wheels"][i].is_object()) decorationJson(g["wheels"][i], decor[i]);
    }
    return g;
}

Json pointJson(geometry::Point p) {
    return Json::array({p.x, p.y});
}

// Suits words that take a plain s: 0 gives "0 warnings", 1 gives "1 warning" and 2 gives "2
// warnings".
std::string plural(size_t n, const char* word) {
    return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// A string is returned bare, without the quotes and escapes JSON would add, so a caller that
// prints it must escape control characters itself, as figureText does.
std::string valueText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return model::writeJson(v, model::JsonLayout::Compact);
}

Json linkJson(const mech::LoadLink& l) {
    Json j{{"childId", l.childId}, {"share", l.share}, {"kind", model::word(l.kind)}, {"T", l.T}};
    // Ft decides for the whole group: a link without a tangential force reports its torque and
    // share alone, with the other force keys absent rather than zero.
    if (l.Ft) {
        j["Ft"] = *l.Ft;
        j["Fr"] = l.Fr;
        j["Fa"] = l.Fa;
        j["balanced"] = l.balanced;
        j["Fn"] = l.Fn;
    }
    return j;
}

// An object's loads: what comes in and goes out, and what its type adds.
Json loadsJson(const mech::LoadEntry& e, mech::ObjKind kind) {
    Json j{{"Tin", e.Tin}, {"Tout", e.Tout}, {"power", e.power}};
    if (kind == mech::ObjKind::Rack) j["Fin"] = e.Fin;
    // Tension marks a load entry with chain or belt figures. Its companions fall back to 0 when
    // unset, so the three keys appear together or not at all.
    if (e.tension) {
        j["tension"] = *e.tension;
        j["TB"] = e.TB.value_or(0);
        j["shaftLoad"] = e.shaftLoad.value_or(0);
    }
    // The same pattern for a planetary set: the member torques decide whether the output member
    // and planet force are written.
    if (e.members) {
        j["members"] = {
            {"sun", e.members->sun}, {"carrier", e.members->carrier}, {"ring", e.members->ring}};
        j["outputMember"] = e.outputMember;
        j["planetForce"] = e.planetForce.value_or(0);
    }
    // The link to the parent is null where there is none, while the links in the list below give
    // an empty array, so both keys can be read without testing for them.
    j["parentLink"] = e.parentLink ? linkJson(*e.parentLink) : Json(nullptr);
    Json links = Json::array();
    for (const mech::LoadLink& l : e.links) links.push_back(linkJson(l));
    j["links"] = std::move(links);
    return j;
}

// The info box's rows: {"heading"} or {"term", "value"}.
Json rowsJson(const std::vector<mech::LoadRow>& rows) {
    Json out = Json::array();
    for (const mech::LoadRow& r : rows)
        out.push_back(r.heading ? Json{{"heading", r.term}}
                                : Json{{"term", r.term}, {"value", r.value}});
    return out;
}

}  // namespace

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed. Without the cast, a byte such as 0xc3 would be negative, count
        // as below 0x20 and be escaped, breaking every accented letter.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The C1 controls (U+0080 to U+009F), which terminals obey too.
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// The notes of reading, by object id; 0 holds the document's own.
std::map<model::ObjectId, std::vector<const model::ReadNote*>> notesById(
    const model::ReadNotes* notes) {
    // The map holds pointers into `notes`, which must therefore outlive it. Ids come out in
    // ascending order, so the document's own notes under 0 lead, and the notes of one id keep
    // their reading order.
    std::map<model::ObjectId, std::vector<const model::ReadNote*>> out;
    if (notes)
        for (const model::ReadNote& n : notes->notes) out[n.id].push_back(&n);
    return out;
}

// How many notes the bound left out, as a note of its own.
std::string moreNotes(const model::ReadNotes& notes) {
    // The verb travels with the plural: 1 gives "1 more value was dropped or changed while
    // reading", 3 gives "3 more values were dropped or changed while reading".
    return fmt::format("{} more value{} dropped or changed while reading", notes.more,
                       notes.more == 1 ? " was" : "s were");
}

}  // namespace

// The stages feed one another and keep this order: layout, then placing, which needs the layout,
// then the drive angles at the requested time, then the loads, which need layout and placing. The
// loops after that join these results by object id.
Report buildReport(const model::Document& doc, const ReportOptions& options) {
    mech::GeometryCache cache;
    const mech::Geo geo = mech::computeLayout(doc, cache);
    const mech::Kin kin = mech::placeObjects(doc, geo);
    std::vector<double> thetas;
    mech::advanceDrives(doc, thetas, options.time, 1);
    // The first drive's speed is the reference for each object's ratio. It is 0 in a document
    // without drives, and the ratio is then reported as 0 instead of dividing by zero: at 1000 rpm
    // an object turning at 250 has the ratio 0.25.
    const double rpm1 = kin.rpms.empty() ? 0.0 : kin.rpms[0];
    const mech::LoadRecord forces = mech::computeLoads(doc, geo, kin);
    mech::UnitContext units;
    units.system = doc.settings.unitSystem;

    Report report;
    const auto notes = notesById(options.notes);
    if (options.notes) {
        // The list is created as soon as notes were passed, even if it stays empty, so "dropped"
        // tells a reader that reading was examined. It takes the notes whose id has no object in
        // the document; the others become warnings of their object below.
        auto& dropped = report.dropped.emplace();
        for (const auto& [id, list] : notes)
            if (!doc.objects.count(id))
                for (const model::ReadNote* n : list) dropped.push_back({n->id, n->name, n->text});
        // The count of notes beyond the bound belongs to no object, so it goes under id 0.
        if (options.notes->more) dropped.push_back({0, "", moreNotes(*options.notes)});
    }

    for (const auto& [id, o] : doc.objects) {
        // The reference stays valid because nothing else is added to report.objects until the next
        // turn of the loop.
        ObjectReport& entry = report.objects.emplace_back();
        entry.id = id;
        entry.type = o.type;
        entry.name = o.name;
        // State, loads and geometry are looked up separately, and each may be missing. An object
        // the layout could not place still appears with its id, type, name and warnings.
        if (auto st = kin.states.find(id); st != kin.states.end()) {
            const mech::ObjectState& s = st->second;
            ObjectMotion& m = entry.motion.emplace();
            m.level = s.level;
            m.x = s.x;
            m.y = s.y;
            // A rack slides, so it has a travel and a speed where other objects have a rotation.
            // With a travel of 20 mm per radian and a drive at 60 rpm, the speed is 20 × 60 × 2π,
            // about 7540 mm per minute.
            if (s.type == mech::ObjKind::Rack) {
                m.travel = mech::evalForm(s.travel, thetas);
                if (s.rack)
                    m.rack =
                        RackPlacement{s.rack->O,         s.rack->ex,        s.rack->ey,
                                      s.rack->window.x0, s.rack->window.x1, s.rack->window.teeth};
                // Rack speed: mm per radian of drive times rpm, once round, per minute.
                m.speed = mech::formRate(s.travel, kin.rpms) * 2 * geometry::kPi;
            } else {
                // The same linear form yields both the angle, evaluated at the drive angles, and
                // the speed, evaluated at the drive speeds. For a chain or belt this is the first
                // wheel, and the second has a form of its own.
                m.rot = mech::evalForm(s.rot, thetas);
                if (s.type == mech::ObjKind::Chain || s.type == mech::ObjKind::Belt)
                    m.wheelB = SecondWheel{mech::evalForm(s.B, thetas),
                                           mech::formRate(s.B, kin.rpms), s.bx, s.by};
            }
            if (s.planetary) {
                const mech::PlanetaryState& p = *s.planetary;
                m.outputMember = p.outputMember;
                // These names are also the keys under "members" in the JSON and the line starts in
                // the text, so changing one changes both outputs.
                for (const char* name : {"sun", "carrier", "ring"}) {
                    const mech::Form& f = mech::memberForm(p, name);
                    m.members.push_back(
                        {name, mech::evalForm(f, thetas), mech::formRate(f, kin.rpms)});
                }
            }
            m.rpm = mech::objectRpm(s, kin.rpms);
            m.ratio = rpm1 != 0 ? m.rpm / rpm1 : 0.0;
        }
        if (auto l = forces.byId.find(id); l != forces.byId.end()) {
            // states.at throws if an object has loads without a placed state, so this relies on
            // loads being computed for placed objects.
            entry.loads = loadsJson(l->second, kin.states.at(id).type);
            entry.loadRows = mech::loadRows(forces, o, units);
        }
        if (auto g = geo.objects.find(id); g != geo.objects.end())
            entry.geometry = geometryJson(o, g->second, doc.settings);
        // Reading notes come before the layout's warnings, the order checkText uses too.
        if (auto n = notes.find(id); n != notes.end())
            for (const model::ReadNote* note : n->second) entry.warnings.push_back(note->text);
        if (auto w = geo.warnings.find(id); w != geo.warnings.end())
            entry.warnings.insert(entry.warnings.end(), w->second.begin(), w->second.end());
    }

    // The pairs are keyed by the child, so a child has one entry here. The parent's id is read
    // from the document, with 0 standing for none.
    for (const auto& [child, pr] : geo.pairs)
        report.pairs.push_back({child, doc.objects.at(child).parentId.value_or(0),
                                std::string(mech::pairKindName(pr.kind)), pr.a, pr.alphaW,
                                pr.contactRatio, pr.lag});

    for (const mech::DriveLoads& d : forces.drives) {
        DriveReport& r = report.drives.emplace_back();
        r.torque = d.torque;
        r.power = d.power;
        // Torque and power are set together. toJson tests the torque alone and then dereferences
        // both, so setting one without the other would break it.
        if (d.required) {
            r.requiredTorque = d.required->torque;
            r.requiredPower = d.required->power;
        }
        // The entry for this drive has already been added, so size() - 1 is its index: 0 while the
        // first drive is handled.
        r.note = mech::driveNote(forces, report.drives.size() - 1, units);
    }
    report.hud = mech::hudLines(doc, geo, kin, thetas, options.select).lines;
    return report;
}

// Optional figures of motion are left out when they do not apply, while a missing lag, required
// load or parent link is written as null. Values stay in the units of the calculation; conversion
// to the document's units happens in toText.
Json Report::toJson() const {
    Json objectsJson = Json::array();
    for (const ObjectReport& o : objects) {
        Json entry = Json::object();
        entry["id"] = o.id;
        entry["type"] = model::word(o.type);
        entry["name"] = o.name;
        if (const auto& m = o.motion) {
            entry["level"] = m->level;
            entry["x"] = m->x;
            entry["y"] = m->y;
            // The rack's placement and speed are nested under travel, so an object that turns has
            // none of these keys.
            if (m->travel) {
                entry["travel"] = *m->travel;
                if (m->rack) {
                    entry["O"] = pointJson(m->rack->O);
                    entry["ex"] = pointJson(m->rack->ex);
                    entry["ey"] = pointJson(m->rack->ey);
                    entry["window"] = {
                        {"x0", m->rack->x0}, {"x1", m->rack->x1}, {"teeth", m->rack->teeth}};
                }
                if (m->speed) entry["speed"] = *m->speed;
            }
            if (m->rot) entry["rot"] = *m->rot;
            if (m->wheelB) {
                entry["rotB"] = m->wheelB->rot;
                entry["rpmB"] = m->wheelB->rpm;
                entry["bx"] = m->wheelB->x;
                entry["by"] = m->wheelB->y;
            }
            if (m->outputMember) {
                entry["outputMember"] = *m->outputMember;
                Json members = Json::object();
                // Members become an object keyed by name, so a reader can ask for "carrier"
                // directly instead of searching a list.
                for (const MemberMotion& mm : m->members)
                    members[mm.member] = {{"rot", mm.rot}, {"rpm", mm.rpm}};
                entry["members"] = std::move(members);
            }
            entry["rpm"] = m->rpm;
            entry["ratio"] = m->ratio;
        }
        if (o.loads) {
            entry["loads"] = *o.loads;
            entry["loadRows"] = rowsJson(o.loadRows);
        }
        entry["geometry"] = o.geometry;
        entry["warnings"] = o.warnings;
        objectsJson.push_back(std::move(entry));
    }

    Json pairsJson = Json::array();
    for (const PairReport& p : pairs)
        pairsJson.push_back({{"child", p.child},
                             {"parent", p.parent},
                             {"kind", p.kind},
                             {"a", p.a},
                             {"alphaW", p.alphaW},
                             {"contactRatio", p.contactRatio},
                             {"lag", p.lag ? Json(*p.lag) : Json()}});

    Json drivesJson = Json::array();
    for (const DriveReport& d : drives)
        drivesJson.push_back({{"torque", d.torque},
                              {"power", d.power},
                              {"required", d.requiredTorque ? Json{{"torque", *d.requiredTorque},
                                                                   {"power", *d.requiredPower}}
                                                            : Json(nullptr)},
                              {"note", d.note}});
    Json out{{"objects", std::move(objectsJson)},
             {"pairs", std::move(pairsJson)},
             {"drives", std::move(drivesJson)},
             {"hud", hud}};
    // Absent when the report was built without reading notes, and an empty array when notes were
    // given but none fell outside the document's objects.
    if (dropped) {
        Json list = Json::array();
        for (const DroppedNote& d : *dropped)
            list.push_back({{"id", d.id}, {"name", d.name}, {"note", d.note}});
        out["dropped"] = std::move(list);
    }
    return out;
}

std::vector<std::string> selectionHud(const model::Document& doc, model::ObjectId id, double time) {
    // The lines name the object, its mesh parent and mesh children, and count
    // their contacts: what those need is the path up to the root (pose and
    // speed flow down it) and the children; a rack's window spans all its mates.
    std::set<model::ObjectId> keep;
    // Adding to a set makes overlaps harmless: a child already collected on the way up is kept
    // once.
    const auto withChildren = [&](model::ObjectId of) {
        for (model::ObjectId c : model::childrenOf(doc, of)) keep.insert(c);
    };
    // With 1 driving 2, 2 driving 3 and 3 driving 4, selecting 3 keeps 3, 2 and 1 here and 4 just
    // below. Another child of 2 is left out, unless 2 is a rack, whose window depends on it.
    for (std::optional<model::ObjectId> at = id; at; at = doc.objects.at(*at).parentId) {
        if (!keep.insert(*at).second && *at != id) break;
        if (doc.objects.at(*at).type == model::ObjectType::Rack) withChildren(*at);
    }
    withChildren(id);
    // A rack meshing as a child needs its own children as well, since they widen its window and
    // with it the contact that the selected object's lines describe.
    for (model::ObjectId c : model::childrenOf(doc, id))
        if (doc.objects.at(c).type == model::ObjectType::Rack) withChildren(c);
    // Ids and settings are carried over unchanged, so the lines name objects by the same numbers
    // as in the full document.
    model::Document part;
    part.settings = doc.settings;
    part.rootId = doc.rootId;
    part.nextId = doc.nextId;
    part.nextDriveId = doc.nextDriveId;
    // Every object copied here other than the root comes with its parent, because the ancestors
    // are kept and children are added only below a kept object. Parent ids in the reduced document
    // therefore still resolve.
    for (model::ObjectId k : keep) part.objects.emplace(k, doc.objects.at(k));
    // Every drive stays, its target kept or not: the drives' numbers and
    // angles are the document's.
    part.drives = doc.drives;

    // The same stages as in buildReport, without the loads. A layout step that starts to depend on
    // further objects needs those added to `keep`, or these lines will differ from the full
    // report's.
    mech::GeometryCache cache;
    const mech::Geo geo = mech::computeLayout(part, cache);
    const mech::Kin kin = mech::placeObjects(part, geo);
    std::vector<double> thetas;
    mech::advanceDrives(part, thetas, time, 1);
    return mech::hudLines(part, geo, kin, thetas, id).lines;
}

namespace {

// What each figure of the report measures, so the readable form shows it in
// the document's units; anything not listed is a plain number.
mech::Quantity quantityOf(std::string_view key) {
    // The lookup goes by key alone, whatever object or member the figure belongs to, so a key must
    // measure the same thing wherever it is used. "speed" and "ratio" are missing because
    // figureText handles them before asking.
    static const std::string_view lengths[] = {
        "x",      "y",      "travel", "r",  "rb",          "ra", "rf", "rStar", "rOut", "p",
        "ha",     "hf",     "wt",     "wr", "body",        "a",  "d",  "R",     "Ro",   "rFlank",
        "extent", "centre", "length", "m",  "maxFitError", "RA", "RB", "WA",    "WB",   "L",
        "total",  "radius", "size",   "bx", "by",          "D",  "d1", "x0",    "x1"};
    static const std::string_view angles[] = {"rot", "rotB", "alphaW", "alpha", "beta"};
    if (std::find(std::begin(lengths), std::end(lengths), key) != std::end(lengths))
        return mech::Quantity::Length;
    if (std::find(std::begin(angles), std::end(angles), key) != std::end(angles))
        return mech::Quantity::Angle;
    if (key == "rpm" || key == "rpmB") return mech::Quantity::Speed;
    return mech::Quantity::Plain;
}

std::string figureText(std::string_view key, const Json& v, const mech::UnitContext& units) {
    // Ratios as the panel shows them; a rack's speed as a length per minute.
    if (key == "ratio" && v.is_number()) return mech::ratioText(v.get<double>());
    if (key == "speed" && v.is_number())
        return mech::formatQuantity(v.get<double>(), mech::Quantity::Length, units) + "/min";
    // A whole number is formatted only if its key has a unit. A length stored as the integer 2 is
    // still shown as a length, while a level of 2 falls through and prints as plain 2. Fractions
    // go through formatQuantity either way.
    if (v.is_number_float() || (v.is_number() && quantityOf(key) != mech::Quantity::Plain))
        return mech::formatQuantity(v.get<double>(), quantityOf(key), units);
    // A label's text is the object's name: JSON leaves C1 controls as they are.
    return escapeControls(valueText(v));
}

// A planetary member's or mesh's figures on one line, in units, its path texts left out.
std::string memberText(const Json& member, const mech::UnitContext& units) {
    // Nested objects, such as a label or marker, are skipped along with the path texts to keep the
    // line short. The comma is written before each figure except the first, when `out` is still
    // empty.
    std::string out;
    for (auto it = member.begin(); it != member.end(); ++it) {
        if (it.key() == "outline" || it.key() == "holes" || it.value().is_object()) continue;
        out += fmt::format("{}{} {}", out.empty() ? "" : ", ", it.key(),
                           figureText(it.key(), it.value(), units));
    }
    return out;
}

}  // namespace

std::string Report::toText(mech::UnitSystem system) const {
    mech::UnitContext units;
    units.system = system;
    // Two spaces of indent place a figure under its object's heading line; figureText picks the
    // unit from the key.
    const auto figure = [&](std::string_view key, const Json& v) {
        return fmt::format("  {}: {}\n", key, figureText(key, v, units));
    };
    std::string out;
    // Notes from reading come first, as their objects have no section below. A note under id 0
    // prints without a number, and one without a name prints no empty quotes.
    if (dropped)
        for (const DroppedNote& d : *dropped)
            out += fmt::format("reading: {}{}{}\n", d.id ? fmt::format("#{} ", d.id) : "",
                               d.name.empty() ? "" : "\"" + escapeControls(d.name) + "\" ",
                               escapeControls(d.note));
    for (const ObjectReport& o : objects) {
        // Names are free text from the document, so they are escaped here; the id and type name
        // need no such treatment.
        out += fmt::format("#{} {}{}\n", o.id, model::displayName(o.type),
                           o.name.empty() ? "" : " \"" + escapeControls(o.name) + "\"");
        if (const auto& m = o.motion) {
            out += figure("level", m->level);
            out += figure("x", m->x);
            out += figure("y", m->y);
            // An object has either rot or travel with speed, so these three tests amount to one
            // choice between turning and sliding.
            if (m->rot) out += figure("rot", *m->rot);
            if (m->travel) out += figure("travel", *m->travel);
            if (m->speed) out += figure("speed", *m->speed);
            out += figure("rpm", m->rpm);
            out += figure("ratio", m->ratio);
            if (m->wheelB) {
                out += figure("bx", m->wheelB->x);
                out += figure("by", m->wheelB->y);
                out += figure("rotB", m->wheelB->rot);
                out += figure("rpmB", m->wheelB->rpm);
            }
            if (m->outputMember) out += figure("outputMember", *m->outputMember);
            for (const MemberMotion& mm : m->members)
                out +=
                    fmt::format("  {} member: rot {}, rpm {}\n", mm.member,
                                figureText("rot", mm.rot, units), figureText("rpm", mm.rpm, units));
        }
        // Goes over whatever keys geometryJson wrote, so a new figure appears here without further
        // code. Keys that need a layout of their own are taken out first, each with a `continue`,
        // and the rest reach the plain line at the end.
        for (auto it = o.geometry.begin(); it != o.geometry.end(); ++it) {
            if (it.key() == "outline" || it.key() == "holes")
                continue;  // path text is for machines
            static const std::string_view members[] = {"sun", "planet", "ring", "sunPlanet",
                                                       "planetRing"};
            // The type test comes with the name test because memberText walks key and value pairs.
            // Other objects, such as a marker or a chain's path, go on to the last line and print
            // as compact JSON.
            if (it.value().is_object() &&
                std::find(std::begin(members), std::end(members), it.key()) != std::end(members)) {
                out += fmt::format("  {}: {}\n", it.key(), memberText(it.value(), units));
                continue;
            }
            if (it.key() == "angles") {
                std::string list;
                // The entries of the array have no key of their own, so "alpha" is lent to them to
                // have each formatted as an angle.
                for (const Json& a : it.value())
                    list += (list.empty() ? "" : ", ") + figureText("alpha", a, units);
                out += fmt::format("  angles: {}\n", list);
                continue;
            }
            if (it.key() == "wheels") {
                // Relies on setWheelsJson writing exactly two entries, A and then B; a null entry
                // prints as "none".
                for (size_t i = 0; i < it.value().size(); ++i)
                    out += fmt::format(
                        "  wheel {}: {}\n", i == 0 ? 'A' : 'B',
                        it.value()[i].is_object() ? memberText(it.value()[i], units) : "none");
                continue;
            }
            out += figure(it.key(), it.value());
        }
        // Headings are indented by two spaces and their rows by four, which shows the grouping
        // that the JSON marks with its "heading" key.
        for (const mech::LoadRow& r : o.loadRows)
            out += r.heading ? fmt::format("  {}\n", r.term)
                             : fmt::format("    {}: {}\n", r.term, r.value);
        for (const std::string& w : o.warnings) out += "  warning: " + escapeControls(w) + "\n";
    }
    // Keys are passed by hand here since pairs are structs, not JSON: "a" brings the length unit,
    // "alphaW" the angle, and "contactRatio" a plain number.
    for (const PairReport& p : pairs)
        out += fmt::format("mesh #{} on #{} ({}): a {}, alphaW {}, contact ratio {}\n", p.child,
                           p.parent, p.kind, figureText("a", p.a, units),
                           figureText("alphaW", p.alphaW, units),
                           figureText("contactRatio", p.contactRatio, units));
    // Drives are counted from 1 for the reader, so index 0 prints as "drive 1". A drive without a
    // note prints nothing, though it keeps its number.
    for (size_t j = 0; j < drives.size(); ++j)
        if (!drives[j].note.empty()) out += fmt::format("drive {}: {}\n", j + 1, drives[j].note);
    for (const std::string& line : hud) out += escapeControls(line) + "\n";
    return out;
}

// Turns the first drive through the given angles in order and records where each object stands
// after every step. Layout and placing are done once, and refreshKinematics then brings `kin` up
// to date for each angle.
Sweep buildSweep(const model::Document& doc, const std::vector<double>& angles) {
    mech::GeometryCache cache;
    const mech::Geo geo = mech::computeLayout(doc, cache);
    mech::Kin kin = mech::placeObjects(doc, geo);
    // Declared outside the loop so that it lasts from one step to the next. Lost motion depends on
    // the way an angle was reached, so the same angles in another order can give other positions,
    // and a fresh memory per step would lose that.
    mech::PlayMemory play;
    // One angle per drive, all starting at 0. The loop changes the first alone, so the other
    // drives stand still during the sweep.
    std::vector<double> thetas(doc.drives.size(), 0.0);
    const std::vector<std::optional<double>> dirs;
    const std::optional<mech::DriveHand> hand;
    std::optional<mech::Slack> slack;
    Sweep sweep;
    sweep.lostMotion = mech::lostMotionActive(doc);
    for (const double a : angles) {
        // A document without drives has no angle to set, yet still yields one step per requested
        // angle, with its objects at rest.
        if (!thetas.empty()) thetas[0] = a;
        mech::refreshKinematics({doc, geo, kin, play, thetas, dirs, hand, slack});
        SweepStep& step = sweep.steps.emplace_back();
        step.theta = a;
        // Follows the kinematic order rather than the id order of the report, so readers should
        // match objects by id, not by position in the list.
        for (const mech::ObjectId id : kin.order) {
            const mech::ObjectState& s = kin.states.at(id);
            SweepObject& o = step.objects.emplace_back();
            o.id = id;
            o.rack = s.type == mech::ObjKind::Rack;
            // One field holds two kinds of value, a distance for a rack and an angle for anything
            // else. The rack flag tells toJson and toText which key and unit apply.
            o.position = mech::evalForm(o.rack ? s.travel : s.rot, thetas);
            o.phase = s.phase;
            // The flank is recorded for an object that meshes as a child; for others it stays
            // unset, and both outputs leave it out.
            if (s.meshChild) o.flank = s.flank;
        }
    }
    return sweep;
}

Json Sweep::toJson() const {
    Json stepsJson = Json::array();
    for (const SweepStep& step : steps) {
        Json objects = Json::array();
        for (const SweepObject& s : step.objects) {
            Json o{{"id", s.id}};
            // The key itself carries the kind of value, so a reader needs no separate flag for
            // racks.
            o[s.rack ? "travel" : "rot"] = s.position;
            if (s.phase) o["phase"] = *s.phase;
            if (s.flank) o["flank"] = *s.flank;
            objects.push_back(std::move(o));
        }
        stepsJson.push_back({{"theta", step.theta}, {"objects", std::move(objects)}});
    }
    return Json{{"lostMotion", lostMotion}, {"sweep", std::move(stepsJson)}};
}

// One line per step, with every object after the drive's angle and the flank in brackets where
// there is one. The phase appears in the JSON form alone.
std::string Sweep::toText(mech::UnitSystem system) const {
    mech::UnitContext units;
    units.system = system;
    std::string out;
    for (const SweepStep& step : steps) {
        out += fmt::format("drive 1 at {}:", figureText("rot", step.theta, units));
        for (const SweepObject& o : step.objects) {
            out += fmt::format(" #{} {}", o.id,
                               figureText(o.rack ? "travel" : "rot", o.position, units));
            if (o.flank) out += fmt::format(" ({})", *o.flank);
        }
        out += "\n";
    }
    return out;
}

// Counts the warnings of the layout and takes no reading notes, so its number can be lower than
// checkText's for the same document. Three objects with one warning between them give "3 objects,
// 1 warning".
std::string checkLine(const model::Document& doc) {
    mech::GeometryCache cache;
    const mech::Geo geo = mech::computeLayout(doc, cache);
    size_t warnings = 0;
    for (const auto& [id, list] : geo.warnings) warnings += list.size();
    return plural(doc.objects.size(), "object") + ", " + plural(warnings, "warning");
}

std::string checkText(const model::Document& doc, const model::ReadNotes* notes) {
    mech::GeometryCache cache;
    const mech::Geo geo = mech::computeLayout(doc, cache);
    size_t count = 0;
    // The lines are gathered apart because the summary that precedes them needs the final count,
    // which is known only after the last line.
    std::string lines;
    // Every line passes through here, so the count in the summary matches the lines printed below
    // it. Id 0 stands for the document and prints its text without a number; the text and name are
    // escaped, so each entry keeps to one line.
    const auto line = [&](model::ObjectId id, const std::string& name, const std::string& text) {
        ++count;
        const std::string shown = escapeControls(text);
        if (id == 0)
            lines += shown + "\n";
        else if (name.empty())
            lines += fmt::format("#{}: {}\n", id, shown);
        else
            lines += fmt::format("#{} {}: {}\n", id, escapeControls(name), shown);
    };
    const auto byId = notesById(notes);
    // What reading dropped first: those objects have no place below.
    for (const auto& [id, list] : byId)
        if (!doc.objects.count(id))
            for (const model::ReadNote* n : list) line(n->id, n->name, n->text);
    // Counts as one warning however many values it stands for: 12 more values add one line and 1
    // to the total.
    if (notes && notes->more) line(0, {}, moreNotes(*notes));
    // Notes and layout warnings of one object are printed together, in id order. The name comes
    // from the document here, while for dropped objects above it can come only from the note.
    for (const auto& [id, o] : doc.objects) {
        if (auto n = byId.find(id); n != byId.end())
            for (const model::ReadNote* note : n->second) line(id, o.name, note->text);
        if (auto w = geo.warnings.find(id); w != geo.warnings.end())
            for (const std::string& text : w->second) line(id, o.name, text);
    }
    return plural(doc.objects.size(), "object") + ", " + plural(count, "warning") + "\n" + lines;
}

}  // namespace tw::app
