// Gathering export shapes: each laid-out object's wheels posed at the drive
// angles of this moment (or at rest), with the solid descriptor and the key the
// solid caches go by; file names; and the dispatch of an export to its writer.
#include "output/gather.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <map>

#include "geometry/rack.h"
#include "mechanics/units.h"
#include "model/work_budget.h"
#include "output/exchange.h"
#include "output/labels.h"
#include "output/moving_shapes.h"
#include "output/stl_obj.h"
#include "output/wheel_set.h"

namespace tw::output {

namespace mech = tw::mechanics;
using geometry::Segment;
using model::DesignObject;
using model::ObjectId;

namespace {

// A rigid placement: a point is turned about the wheel's own centre first and then moved to x, y.
// With x = 10, y = 5 and rot a quarter turn, the local point (1, 0) lands on (10, 6). The angle is
// in radians.
struct Placement {
    double x = 0, y = 0, rot = 0;
    Point apply(Point p) const {
        const double c = geometry::exactCos(rot), s = geometry::exactSin(rot);
        return {x + p.x * c - p.y * s, y + p.x * s + p.y * c};
    }
};

// Loops keep their number and order, so the world loop at an index is the placed copy of the local
// loop at that index.
CurvePath placeLoops(const CurvePath& loops, const Placement& at) {
    CurvePath out;
    out.reserve(loops.size());
    for (const auto& loop : loops)
        out.push_back(geometry::mapPath(loop, [&](Point p) { return at.apply(p); }));
    return out;
}

// An unnamed object gets its type's display name and its id, which keeps two unnamed objects of
// one type apart.
std::string shapeName(const DesignObject& o) {
    if (!o.name.empty()) return o.name;
    return fmt::format("{} {}", model::displayName(o.type), o.id);
}

// The parts every wheel shape shares: loops, pose, marks, guides and label.
ExportShape wheelShape(const DesignObject& o, const std::string& name, const std::string& member,
                       const CurvePath& profile, const geometry::HoleSet* holes,
                       const Placement& at, const Decoration* decor, double markSize,
                       const std::vector<double>& guides, const GatherOptions& opt) {
    // The key and the solid or sprocket descriptor are left unset here. Each caller fills them in
    // afterwards, since they depend on the kind of wheel.
    ExportShape s;
    s.id = o.id;
    s.name = name;
    s.member = member;
    s.thickness = o.thickness;
    s.localLoops = profile;
    // Hole loops follow the profile's loops, so the outline stays at the front of the list.
    if (holes) s.localLoops.insert(s.localLoops.end(), holes->loops.begin(), holes->loops.end());
    s.pose.x = at.x;
    s.pose.y = at.y;
    s.pose.rot = at.rot;
    if (decor) s.decor = *decor;
    // A light shape still has its local loops, pose, thickness and decoration, which is enough for
    // the callers to build key and solid. World loops, marks, guides and labels stay empty.
    if (opt.light) return s;
    s.world = placeLoops(s.localLoops, at);
    // The centre mark is a cross with arms of length markSize. Both strokes go through the
    // placement, so the cross turns with the wheel and shows its angle.
    const double n = markSize;
    s.marks = {{at.apply({-n, 0}), at.apply({n, 0})}, {at.apply({0, -n}), at.apply({0, n})}};
    // Guides are circles about the wheel's centre, so they need its position but not its rotation.
    // A radius of zero or less gives no circle.
    for (double r : guides)
        if (r > 0) s.guides.push_back({at.x, at.y, r});
    // Label strokes come in the wheel's own coordinates and are placed point by point, so the text
    // turns with the wheel.
    if (decor && decor->label) {
        for (const auto& line : labelStrokes(*decor->label)) {
            Polyline placed;
            placed.reserve(line.size());
            for (const Point& p : line) placed.push_back(at.apply(p));
            s.labels.push_back(std::move(placed));
        }
    }
    return s;
}

// The member name matters for planetary sets alone, where the hand is looked up per member. For
// other types it is ignored, which is why a plain gear, a ring gear and a rack can all pass "sun".
// Chain and belt wheels keep the default helix.
SolidHelix solidHelix(const DesignObject& o, std::string_view member) {
    SolidHelix h;
    if (model::isWheelSet(o.type)) return h;
    h.form = o.helix.form;
    h.angle = o.helix.angle;
    h.hand = o.type == model::ObjectType::Planetary ? model::memberHand(o, member) : o.helix.hand;
    h.gap = model::grooveWidth(o);
    return h;
}

// Key parts: numbers in their shortest exact form, so equal keys mean equal inputs.
std::string helixText(const SolidHelix& h) {
    // The doubled braces are fmt's escape for literal ones. The result is one field of a larger
    // key, so every helix value that shapes the solid has to appear in it.
    return fmt::format(R"({{"form":"{}","angle":{},"hand":"{}","gap":{}}})", h.form, h.angle,
                       h.hand, h.gap);
}

// Wheels give their groove as a radius and racks as a y offset. The letter in the text keeps the
// two apart when the numbers are equal, and "null" means no groove at all.
std::string grooveText(const std::optional<Groove>& g) {
    if (!g) return "null";
    if (g->r) return fmt::format(R"({{"r":{}}})", *g->r);
    if (g->y) return fmt::format(R"({{"y":{}}})", *g->y);
    return "{}";
}

// An absent hole set is written as 0 in the keys.
std::uint64_t serialOf(const geometry::HoleSet* holes) {
    return holes ? holes->serial : 0;
}

// The key of an extruded wheel: which stored profile and holes it is cut from
// and everything else the extrusion reads.
std::string extrusionKey(std::uint64_t profile, std::uint64_t holes, double thickness,
                         const SolidPlan& s) {
    // The pose is left out on purpose of the cache: one wheel at two drive angles gives the same
    // key and can share one solid. The radius is in because twistOf divides by it to get the twist
    // rate. Any new input of the extrusion must be added here, or a stale solid would be found
    // under an unchanged key.
    return fmt::format("{}|{}|{}|{}|{}|{}", profile, holes, thickness, helixText(s.helix), s.radius,
                       grooveText(s.groove));
}

// The word "sprocket" stands where an extrusion key has its thickness, a number, so the two kinds
// of key cannot coincide. The thickness needs no field of its own, as it is either the hub width
// or the body, and both are written.
std::string sprocketKey(std::uint64_t profile, std::uint64_t holes, const SprocketPlan& s) {
    const std::string hub = s.hub ? fmt::format(R"({{"r":{},"width":{},"side":"{}"}})", s.hub->r,
                                                s.hub->width, s.hub->side)
                                  : "null";
    const std::string body = s.body ? fmt::format("{}", *s.body) : "null";
    return fmt::format(R"({}|{}|sprocket|{{"body":{},"chamfer":{},"rStart":{},"hub":{}}})", profile,
                       holes, body, s.chamfer, s.rStart, hub);
}

// A gear or a ring gear: its tooth loop carries the teeth; any further loop
// (a ring's rim circle) and the holes are plain. The groove of a double helix
// runs just inside the root of a gear and just outside the root of a ring.
template <typename Profile>
void involuteShape(const Scene& sc, const DesignObject& o, const mech::ObjectGeometry& g,
                   const Profile* profile, bool ring, const mech::ObjectState& st, double rot,
                   const GatherOptions& opt, std::vector<ExportShape>& out) {
    // Without a stored profile nothing is appended, and the object is simply absent from the
    // result.
    if (!profile) return;
    const Profile& p = *profile;
    // A default hole set stands in for a missing one, so the code below can read its loops without
    // a null test. The key still uses the stored pointer, so that missing holes count as serial 0.
    static const geometry::HoleSet noHoles;
    const geometry::HoleSet& holes = g.holes[0] ? *g.holes[0] : noHoles;
    const auto decor = decorations(o, wheelSetGeometry(g), sc.doc.settings);
    const Placement at{st.x, st.y, rot};
    ExportShape s = wheelShape(
        o, shapeName(o), "body", p.loops, &holes, at, decor.empty() ? nullptr : &decor[0],
        std::max(1.6, std::min(4.0, 0.12 * p.r)), {p.rf, p.rb, p.r, p.ra}, opt);
    SolidPlan solid;
    // The emptiness test guards both front() and begin() + 1, neither of which is valid on an
    // empty list.
    if (!p.loops.empty()) {
        solid.teeth = {p.loops.front()};
        solid.plain.assign(p.loops.begin() + 1, p.loops.end());
    }
    // Holes join the plain loops rather than the tooth loops, because the helix twist belongs to
    // the tooth loops.
    solid.plain.insert(solid.plain.end(), holes.loops.begin(), holes.loops.end());
    solid.helix = solidHelix(o, "sun");
    solid.radius = p.r;
    // A quarter of the transverse module sets the groove off from the root circle. With m = 2 the
    // offset is 0.5: a gear with rf = 12.5 gets radius 12, a ring with rf = 30 gets 30.5.
    const double groove = 0.25 * model::transverse(o).m;
    solid.groove = Groove{ring ? p.rf + groove : p.rf - groove, std::nullopt};
    // The key reads the helix, radius and groove, so it has to be made after these are set and
    // before the solid is moved into the shape.
    s.key = extrusionKey(p.serial, serialOf(g.holes[0].get()), s.thickness, solid);
    s.solid = std::move(solid);
    out.push_back(std::move(s));
}

// A planetary set: ring, sun, then each planet on its orbit angle, every member
// turned by its own angle about its own centre.
void planetaryShapes(const Scene& sc, const DesignObject& o, const mech::ObjectGeometry& g,
                     const mech::ObjectState& st, const std::vector<double>& thetas,
                     const GatherOptions& opt, std::vector<ExportShape>& out) {
    // A set is gathered whole or not at all: one missing profile, or a missing planetary state,
    // leaves out every member.
    if (!g.set || !g.set->ring || !g.set->sun || !g.set->planet || !st.planetary) return;
    const mech::PlanetarySet& set = *g.set;
    const mech::PlanetaryState& ps = *st.planetary;
    const auto decor = decorations(o, wheelSetGeometry(g), sc.doc.settings);
    const double m = model::transverse(o).m;
    const std::string name = shapeName(o);
    // Builds and appends one member. The index picks its decoration: 0 for the ring, 1 for the
    // sun, 2 + k for planet k. An index past the end of the list means no decoration.
    auto member = [&](const std::string& suffix, const std::string& memberName, const auto& profile,
                      const geometry::HoleSet* holes, const Placement& at, size_t index,
                      double mark, bool ring) {
        ExportShape s =
            wheelShape(o, name + suffix, memberName, profile.loops, holes, at,
                       index < decor.size() ? &decor[index] : nullptr, mark, {profile.r}, opt);
        SolidPlan solid;
        // A ring's first loop carries the teeth and the rest are plain, whereas all loops of a sun
        // or planet count as tooth loops.
        if (ring) {
            if (!profile.loops.empty()) {
                solid.teeth = {profile.loops.front()};
                solid.plain.assign(profile.loops.begin() + 1, profile.loops.end());
            }
        } else {
            solid.teeth = profile.loops;
        }
        if (holes) solid.plain.insert(solid.plain.end(), holes->loops.begin(), holes->loops.end());
        // Names such as "planet:0" and "planet:1" are reduced to "planet" here, so all planets get
        // one helix. As they also share profile and holes, their keys are equal and one cached
        // solid can serve them all.
        solid.helix = solidHelix(o, ring ? "ring" : memberName == "sun" ? "sun" : "planet");
        solid.radius = profile.r;
        solid.groove = Groove{ring ? profile.rf + 0.25 * m : profile.rf - 0.25 * m, std::nullopt};
        s.key = extrusionKey(profile.serial, serialOf(holes), s.thickness, solid);
        s.solid = std::move(solid);
        out.push_back(std::move(s));
    };
    // These marks have a lower limit but no upper one: a radius of 10 gives 1.6 and a radius of 50
    // gives 6. The ring has a fixed mark of 3.
    const double sunMark = std::max(1.6, 0.12 * set.sun->r);
    const double planetMark = std::max(1.6, 0.12 * set.planet->r);
    member(" ring", "ring", *set.ring, g.ringHoles.get(),
           {st.x, st.y, mech::evalForm(ps.ring, thetas)}, 0, 3, true);
    member(" sun", "sun", *set.sun, g.sunHoles.get(), {st.x, st.y, mech::evalForm(ps.sun, thetas)},
           1, sunMark, false);
    // phi places the planet's centre on a circle of radius g.a about the set's centre, while rot
    // turns the planet about itself. Display names count from 1 and member names from 0, so the
    // first is " planet 1" and "planet:0".
    for (size_t k = 0; k < ps.planets.size(); ++k) {
        const double phi = mech::evalForm(ps.planets[k].phi, thetas);
        const Placement at{st.x + g.a * std::cos(phi), st.y + g.a * std::sin(phi),
                           mech::evalForm(ps.planets[k].rot, thetas)};
        member(fmt::format(" planet {}", k + 1), fmt::format("planet:{}", k), *set.planet,
               g.planetHoles.get(), at, 2 + k, planetMark, false);
    }
}

void rackShape(const DesignObject& o, const mech::ObjectGeometry& g, const mech::ObjectState& st,
               double travel, const GatherOptions& opt, std::vector<ExportShape>& out) {
    if (!g.rack) return;
    const geometry::RackProfile& rack = *g.rack;
    mech::RackFrame frame;
    // A rack state brings its own origin, axes and window. The other branch has to fill in all of
    // these, because everything below reads the frame alone.
    if (st.rack) {
        frame = *st.rack;
    } else {
        // Not placed as a rack: its whole teeth centred on its own position.
        frame.O = {st.x, st.y};
        frame.ex = {1, 0};
        frame.ey = {0, 1};
        geometry::RackWindowInput in;
        in.pitch = rack.p;
        in.teeth = static_cast<double>(o.teeth);
        in.mode = geometry::RackMode::Length;
        frame.window = geometry::rackWindow(in);
    }
    // The same wrapped shift s must serve the tooth range, the pose and the world loops. The range
    // is chosen for that shift, and using the raw travel in one of them would put the teeth out of
    // step with the window.
    const double s = geometry::wrapRackTravel(frame.window, rack.p, travel);
    const geometry::ToothRange range = geometry::rackToothRange(frame.window, rack.p, s);
    const geometry::RackOutline outline = rack.outline(range.first, range.last);
    ExportShape shape;
    shape.id = o.id;
    shape.name = shapeName(o);
    shape.member = "body";
    shape.thickness = o.thickness;
    // The local outline is stored without the shift, which goes into the pose instead. Whoever
    // places the local loops must add pose.shift along ex.
    shape.localLoops = {outline.segs};
    shape.pose.rack = true;
    shape.pose.origin = frame.O;
    shape.pose.ex = frame.ex;
    shape.pose.ey = frame.ey;
    shape.pose.shift = s;
    // The shift is added along the rack before the axes are applied. With O = (10, 5), axes along
    // x and y and s = 2, the local point (3, 1) lands on (15, 6).
    if (!opt.light) {
        shape.world = {geometry::mapPath(outline.segs, [&](Point p) {
            return frame.O + (p.x + s) * frame.ex + p.y * frame.ey;
        })};
    }
    if (opt.decor)
        shape.rackDecor = RackDecor{rackGuides(rack), frame.window.x0, frame.window.x1,
                                    frame.window.mode == geometry::RackMode::Length};
    SolidPlan solid;
    solid.teeth = {outline.segs};
    solid.helix = solidHelix(o, "sun");
    solid.rack = true;
    // A rack's groove is a y offset, a quarter module beyond -hf. With hf = 2.5 and m = 2 it lies
    // at y = -3.
    solid.groove = Groove{std::nullopt, -rack.hf - 0.25 * rack.m};
    // The tooth range is in the key because one rack profile gives different outlines for
    // different ranges. The shift itself is left out, so travel that keeps the range also keeps
    // the key. No radius is needed, as twistOf does not use it for racks.
    shape.key = fmt::format("rack|{}|{}|{}|{}|{}|{}", rack.serial, range.first, range.last,
                            shape.thickness, helixText(solid.helix), grooveText(solid.groove));
    shape.solid = std::move(solid);
    out.push_back(std::move(shape));
}

void wheelSetShapes(const Scene& sc, const DesignObject& o, const mech::ObjectGeometry& g,
                    const mech::ObjectState& st, double rotA, double rotB, double chainParam,
                    const GatherOptions& opt, std::vector<ExportShape>& out) {
    const bool chain = o.type == model::ObjectType::Chain;
    static const geometry::HoleSet noHoles;
    const WheelSetGeometry wsg = wheelSetGeometry(g);
    // Two wheels are a precondition of the loop below, which reads holes, hubs and sprockets or
    // pulleys at indices 0 and 1.
    if (wsg.wheels.size() != 2) return;
    const auto decor = decorations(o, wsg, sc.doc.settings);
    const Placement at[2] = {{st.x, st.y, rotA}, {st.bx, st.by, rotB}};
    for (int i = 0; i < 2; ++i) {
        const geometry::HoleSet& holes = g.holes[i] ? *g.holes[i] : noHoles;
        const geometry::WheelProfile& profile =
            chain ? static_cast<const geometry::WheelProfile&>(*g.sprockets[i])
                  : static_cast<const geometry::WheelProfile&>(*g.pulleys[i]);
        std::vector<double> guides;
        if (chain) {
            guides.push_back(g.sprockets[i]->R);
            if (g.hubs[i]) guides.push_back(g.hubs[i]->r);
        } else {
            const auto& pl = *g.pulleys[i];
            // The guide is drawn at R when that is positive and at Ro otherwise.
            guides.push_back(pl.R > 0 ? pl.R : pl.Ro);
        }
        const std::string kind = chain ? "sprocket" : "pulley";
        ExportShape s = wheelShape(o, shapeName(o) + " " + kind + (i == 0 ? " A" : " B"),
                                   i == 0 ? "A" : "B", profile.loops, &holes, at[i],
                                   decor.size() == 2 ? &decor[static_cast<size_t>(i)] : nullptr, 3,
                                   guides, opt);
        if (chain) {
            // Replaces the object's thickness that wheelShape filled in: a sprocket is as wide as
            // its hub, or as its body when it has none.
            s.thickness = g.hubs[i] ? g.hubs[i]->width : g.body;
            SprocketPlan input;
            if (!profile.loops.empty()) input.outline = profile.loops.front();
            input.holes = holes.loops;
            input.body = g.body;
            input.chamfer = g.chamfer;
            input.rStart = g.sprockets[i]->rFlank;
            input.hub = g.hubs[i];
            s.key = sprocketKey(profile.serial, serialOf(g.holes[i].get()), input);
            s.sprocket = std::move(input);
            // The top is taken from the body, not the full thickness. With a body of 6 and a hub
            // 20 wide, thickness is 20 but topZ is 3.
            s.topZ = g.body / 2;
        } else {
            // A pulley has neither helix nor groove set, so its key carries the default helix and
            // "null" for the groove.
            SolidPlan solid;
            solid.teeth = profile.loops;
            solid.plain = holes.loops;
            solid.radius = g.pulleys[i]->R;
            s.key = extrusionKey(profile.serial, serialOf(g.holes[i].get()), s.thickness, solid);
            s.solid = std::move(solid);
        }
        out.push_back(std::move(s));
    }
    // For the placement that follows, a chain parameter of 2 pi comes out as NA: with NA = 20,
    // half a turn gives 10. When NA is not positive the value is 0, whatever the angle.
    if (!opt.belts) return;
    // The chain or belt itself, where the chain parameter of this pose puts it.
    SetPlacement where{o.id, shapeName(o), st.x,
                       st.y, st.psi,       g.NA > 0 ? chainParam * g.NA / (2 * model::kPi) : 0};
    if (chain && g.chain) {
        geometry::ChainSetGeometry set;
        set.row = *g.chain;
        set.count = g.count;
        set.path = g.path;
        // Links are charged before they are built, so the budget hears of a long chain ahead of
        // the work. Taking the maximum with 0 keeps a negative count from turning into a huge
        // unsigned number.
        model::budget::charge(model::budget::Work::ChainLinks,
                              static_cast<std::uint64_t>(std::max(0, g.count)));
        auto links = chainLinks(set, where);
        out.insert(out.end(), std::make_move_iterator(links.begin()),
                   std::make_move_iterator(links.end()));
    } else if (!chain && g.belt) {
        geometry::BeltSetGeometry set;
        set.row = *g.belt;
        set.count = g.count;
        set.path = g.path;
        out.push_back(beltShape(set, o.thickness, where));
    }
}

// The tree in the motion state's order: depth first from the root, children ascending.
std::vector<ObjectId> treeOrder(const Scene& sc) {
    // With no recorded order, the objects come in the order in which the state container iterates.
    if (!sc.kin.order.empty()) return sc.kin.order;
    std::vector<ObjectId> out;
    for (const auto& [id, st] : sc.kin.states) out.push_back(id);
    return out;
}

}  // namespace

std::vector<ExportShape> gatherShapes(const Scene& sc, const Scope& scope, PoseMode pose,
                                      const GatherOptions& opt) {
    // Selected without a selection leaves the list empty, and so the result. A given id list is
    // used as it stands: its order is kept, and an id listed twice is gathered twice.
    std::vector<ObjectId> ids;
    switch (scope.kind) {
        case Scope::All:
            ids = treeOrder(sc);
            break;
        case Scope::Selected:
            if (sc.doc.selectedId) ids = {*sc.doc.selectedId};
            break;
        case Scope::Ids:
            ids = scope.ids;
            break;
    }
    // The rest pose uses zeros in the same number as the drive angles, so every form can be
    // evaluated the same way in both poses.
    const std::vector<double> rest(sc.thetas.size(), 0.0);
    const std::vector<double>& thetas = pose == PoseMode::Rest ? rest : sc.thetas;
    std::vector<ExportShape> out;
    // Lives outside the lambda so that it carries over between calls, and each shape is charged
    // once.
    std::size_t counted = 0;
    // Each object's outlines count against the job's budget once gathered; the
    // next object is not built when these are already too many.
    auto chargeNew = [&] {
        // Local and world loops both count: a wheel of 200 segments is charged as 400, or as 200
        // when light, since its world loops are then empty.
        std::uint64_t segs = 0;
        for (; counted < out.size(); ++counted)
            for (const CurvePath* path : {&out[counted].localLoops, &out[counted].world})
                for (const auto& loop : *path) segs += loop.size();
        model::budget::charge(model::budget::Work::OutlineSegments, segs);
    };
    for (ObjectId id : ids) {
        // Charges what the previous object added; on the first pass that is nothing.
        chargeNew();
        auto o = sc.doc.objects.find(id);
        auto g = sc.geo.objects.find(id);
        auto st = sc.kin.states.find(id);
        // An object is gathered when it has a document entry, geometry and a state. An id missing
        // from any of the three is skipped without an error.
        if (o == sc.doc.objects.end() || g == sc.geo.objects.end() || st == sc.kin.states.end())
            continue;
        const DesignObject& obj = o->second;
        const mech::ObjectState& s = st->second;
        if (obj.type == model::ObjectType::Gear) {
            involuteShape(sc, obj, g->second, g->second.gear.get(), false, s,
                          mech::evalForm(s.rot, thetas), opt, out);
        } else if (obj.type == model::ObjectType::Internal) {
            involuteShape(sc, obj, g->second, g->second.ring.get(), true, s,
                          mech::evalForm(s.rot, thetas), opt, out);
        } else if (obj.type == model::ObjectType::Rack) {
            rackShape(obj, g->second, s, mech::evalForm(s.travel, thetas), opt, out);
        } else if (obj.type == model::ObjectType::Planetary) {
            planetaryShapes(sc, obj, g->second, s, thetas, opt, out);
        } else if (model::isWheelSet(obj.type)) {
            wheelSetShapes(sc, obj, g->second, s, mech::evalForm(s.A, thetas),
                           mech::evalForm(s.B, thetas), mech::evalForm(s.chainParam, thetas), opt,
                           out);
        }
    }
    // The loop charges at its start, so the last object's shapes are still uncounted here.
    chargeNew();
    return out;
}

std::string exportFileName(const Scene& sc, Scope::Kind scope, const std::string& ext) {
    const auto sel = sc.doc.selectedId;
    // The general name also covers a selected id that is no longer in the document, which makes
    // the at() below certain to find its object.
    if (scope != Scope::Selected || !sel || !sc.doc.objects.count(*sel)) return "tw_gearset." + ext;
    const DesignObject& o = sc.doc.objects.at(*sel);
    std::string pa, mod;
    // Wheel sets leave both parts empty; their names end in the chain or belt key instead.
    if (!model::isWheelSet(o.type)) {
        pa = " PA" + mech::formatNumber(o.pressureAngle * 180 / model::kPi, 2);
        // Imperial names carry 25.4 divided by the module: a module of 2.54 mm becomes " P10",
        // where the metric name has " M2.54".
        mod = sc.doc.settings.unitSystem == model::UnitSystem::Imperial
                  ? " P" + mech::formatNumber(25.4 / o.module, 2)
                  : " M" + mech::formatNumber(o.module, 2);
    }
    if (o.type == model::ObjectType::Gear || o.type == model::ObjectType::Internal)
        return fmt::format("tw_{} N{}{}{}.{}",
                           o.type == model::ObjectType::Gear ? "gear" : "internalgear", o.N, mod,
                           pa, ext);
    if (o.type == model::ObjectType::Rack) {
        long long teeth = o.teeth;
        // For a placed rack the window's tooth count replaces the stored one, so the name tells
        // the length in use.
        if (auto st = sc.kin.states.find(o.id); st != sc.kin.states.end() && st->second.rack)
            teeth = st->second.rack->window.teeth;
        return fmt::format("tw_rack L{}{}{}.{}", teeth, mod, pa, ext);
    }
    if (o.type == model::ObjectType::Planetary)
        return fmt::format("tw_planetarygearset N{}-{}-{}{}{}.{}", o.sunN, o.planetN, o.ringN, mod,
                           pa, ext);
    // Named after the table row the geometry actually used, not an unknown stored key.
    std::string key = o.type == model::ObjectType::Chain ? o.chain : o.belt;
    if (auto g = sc.geo.objects.find(o.id); g != sc.geo.objects.end()) {
        if (g->second.chain) key = g->second.chain->key;
        if (g->second.belt) key = g->second.belt->key;
    }
    return fmt::format("tw_{}wheelset N{}-{} {}.{}", o.type, o.wheels[0].N, o.wheels[1].N, key,
                       ext);
}

Result<ExportResult> buildExport(const Scene& sc, const std::string& format, Scope::Kind scope,
                                 bool allParts) {
    // Mesh formats skip this gathering because they make their own below, with another scope and
    // the rest pose. Both gatherings use the default options, so chains and belts are not among
    // the shapes.
    const bool mesh = format == "stl" || format == "obj" || format == "3mf" || format == "step";
    const auto shapes =
        mesh ? std::vector<ExportShape>{} : gatherShapes(sc, Scope{scope, {}}, PoseMode::Current);
    // This test is for drawings. A mesh export without parts goes on to its writer, which decides
    // the outcome.
    if (!mesh && shapes.empty()) return Error{kNothingToExport};
    DrawingOptions o;
    o.imperial = sc.doc.settings.unitSystem == model::UnitSystem::Imperial;
    o.marks = sc.doc.settings.centerMarks;
    o.labels = sc.doc.settings.labels;
    o.guides = sc.doc.settings.guides;
    o.tolerance = sc.doc.settings.curveTolerance;
    // Every successful export passes through here, so its finished size is charged once, whatever
    // the format.
    const auto sized = [](ExportResult r) {
        model::budget::charge(model::budget::Work::ExportBytes, r.data.size());
        return r;
    };
    if (format == "svg")
        return sized({exportFileName(sc, scope, "svg"), writeSvg(shapes, o), "image/svg+xml"});
    if (format == "dxf")
        return sized({exportFileName(sc, scope, "dxf"), writeDxf(shapes, o), "application/dxf"});
    if (mesh) {
        // Meshes are the selected part alone, in its rest pose, or when asked
        // for every part, laid side by side.
        const Scope::Kind partScope =
            allParts && scope == Scope::All ? Scope::All : Scope::Selected;
        // Scope All without allParts still means the selected part. The file name below uses this
        // narrowed scope too, so it describes what was written rather than what was asked for.
        const auto parts = gatherShapes(sc, Scope{partScope, {}}, PoseMode::Rest);
        MeshExportOptions m;
        m.imperial = o.imperial;
        m.curveTolerance = sc.doc.settings.curveTolerance;
        auto data = format == "stl"   ? writeStl(parts, m)
                    : format == "obj" ? writeObj(parts, m)
                    : format == "3mf" ? write3mf(parts, m)
                                      : writeStep(parts, m);
        // The writer's own message is handed on unchanged.
        if (!data) return Error{data.error()};
        const char* type = format == "stl"   ? "model/stl"
                           : format == "obj" ? "text/plain"
                           : format == "3mf" ? "model/3mf"
                                             : "model/step";
        return sized({exportFileName(sc, partScope, format), std::move(*data), type});
    }
    // Reached when the format is none of the known ones although there were shapes to draw.
    return Error{kNothingToExport};
}

}  // namespace tw::output
