// The geometry pass. Four steps over the document: the tip reduction every
// gear needs for its shifted meshes; each object's outline and holes, fetched
// through the geometry cache; the holes that fit; and every meshing pair with
// its engine and warnings. A design is never refused: whatever does not work
// becomes a warning on the object concerned.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "mechanics/layout.h"
#include "mechanics/planetary.h"
#include "mechanics/units.h"

namespace tw::mechanics {

namespace {

using model::DesignObject;
using model::Document;

// Needs both a parent link and the Mesh connection; an object tied to its parent in another way
// gets no pair record, tip reduction or ring cutter from this pass.
bool isMesh(const DesignObject& o) {
    return o.parentId && o.connection == model::Connection::Mesh;
}

// Null means either no parent or a parent id that is absent from the document, so callers handle
// both cases with one test. The pointer refers into doc.objects and owns nothing.
const DesignObject* parentOf(const Document& doc, const DesignObject& o) {
    if (!o.parentId) return nullptr;
    auto it = doc.objects.find(*o.parentId);
    return it == doc.objects.end() ? nullptr : &it->second;
}

// Largest tip reduction of each gear over all its gear–gear meshes.
std::map<ObjectId, double> tipReductions(const Document& doc) {
    std::map<ObjectId, double> k;
    for (const auto& [id, o] : doc.objects) {
        const DesignObject* p = parentOf(doc, o);
        if (!p || !isMesh(o) || o.type != model::ObjectType::Gear ||
            p->type != model::ObjectType::Gear)
            continue;
        const model::Transverse tp = model::transverse(*p);
        const model::Transverse tc = model::transverse(o);
        // The pair is computed with the parent's transverse module and pressure angle, and each
        // gear's own shift.
        const double kk = geometry::pairGeometry(p->N, o.N, tp.m, tp.alpha, tp.x, tc.x, false).k;
        // A non-finite result would spoil the tip radius of both gears, so such a pair contributes
        // nothing here.
        if (!std::isfinite(kk)) continue;
        // operator[] starts a new entry at 0, so a negative reduction never raises a tip. With
        // meshes asking for 0.1 and 0.25, the gear keeps 0.25. Both partners are updated, because
        // either may have further meshes.
        k[id] = std::max(k[id], kk);
        k[p->id] = std::max(k[p->id], kk);
    }
    return k;
}

// Writing "null" for an absent value keeps it apart from a real 0 in the cache key.
std::string optNumber(const std::optional<double>& v) {
    return v ? keyNumber(*v) : "null";
}

// A bore record as JSON text for the cache key: the fields of the hole geometry.
std::string boreKey(const geometry::BorePlan& b) {
    // The format string opens the JSON object but leaves it unclosed, so that the optional key
    // record can still be appended; the closing brace comes with the return. A field that affects
    // the holes but is absent from this text would let two different bores share one cached
    // result.
    std::string key = fmt::format(
        R"({{"type":"{}","d":{},"flat":{},"af":{},"size":"{}","count":{},"bcd":{},"bore":{},)"
        R"("clearance":{},"angle":{})",
        geometry::boreTypeName(b.type), optNumber(b.d), optNumber(b.flat), optNumber(b.af), b.size,
        optNumber(b.count), optNumber(b.bcd), optNumber(b.bore), optNumber(b.clearance),
        optNumber(b.angle));
    if (b.key)
        key += fmt::format(R"(,"key":{{"b":{},"h":{},"t1":{},"t2":{}}})", keyNumber(b.key->b),
                           keyNumber(b.key->h), keyNumber(b.key->t1), keyNumber(b.key->t2));
    return key + "}";
}

std::string screwsKey(const geometry::ScrewRing& s) {
    return fmt::format(R"({{"count":{},"r":{},"d":{},"angle":{}}})", keyNumber(s.count),
                       keyNumber(s.r), keyNumber(s.d), keyNumber(s.angle));
}

// Indexed like o.wheels. The trailing space belongs to the prefix, since the warning texts put the
// next word straight after it.
constexpr std::array<std::string_view, 2> kWheelPrefix = {"primary wheel ", "secondary wheel "};

// The working state of one run. It borrows the document and the cache by reference, so it must not
// outlive either; geo collects the results, and children must be filled before any ring gear is
// built.
struct Pass {
    const Document& doc;
    GeometryCache& cache;
    Geo geo;
    std::map<ObjectId, std::vector<ObjectId>> children;

    void warn(ObjectId id, std::string text) { geo.warnings[id].push_back(std::move(text)); }

    double tolerance(const DesignObject& o) const {
        return geometry::fitTolerance(doc.settings.curveTolerance, o.module);
    }

    // layoutHoles knows no object ids and reports into a plain list; this wrapper files those
    // texts under the object that owns the holes.
    std::shared_ptr<const geometry::HoleSet> holes(ObjectId id, const geometry::BorePlan& bore,
                                                   const geometry::ScrewRing& screws, double rMax,
                                                   double rMin, double module,
                                                   std::string_view prefix) {
        std::vector<std::string> warnings;
        auto set = layoutHoles(cache, bore, screws, rMax, rMin, module, prefix, warnings);
        for (std::string& w : warnings) warn(id, std::move(w));
        return set;
    }

    // Backlash past what the teeth can give is capped by the generators; say so.
    void backlashWarning(const DesignObject& o, double applied) {
        // The relative slack of 1e-9 keeps rounding from raising the warning: for a backlash of
        // 0.2, the applied value must fall below 0.2 by more than 2e-10. A backlash of zero or
        // less never warns.
        if (o.backlash > 0 && applied < o.backlash * (1 - 1e-9))
            warn(o.id,
                 fmt::format("Backlash {} mm is more than the teeth can give: {} mm applied",
                             fmt::format("{:.4g}", o.backlash), fmt::format("{:.4g}", applied)));
    }

    void planetary(const DesignObject& o) {
        PlanetaryGeometry pg = planetaryGeometry(o, tolerance(o), cache);
        for (std::string& w : pg.warnings) warn(o.id, std::move(w));
        geo.objects[o.id] = std::move(pg.geometry);
    }

    // k is the largest tip reduction over the gear's external meshes, so tipReductions must have
    // run over the whole document before the first gear is built.
    void gear(const DesignObject& o, double k) {
        const model::Transverse t = model::transverse(o);
        geometry::ExternalInput in;
        in.N = o.N;
        in.m = t.m;
        in.alpha = t.alpha;
        in.x = t.x;
        in.tipReduction = k;
        // The profile takes backlash in transverse modules, while the document holds millimetres:
        // 0.1 mm at module 2 becomes 0.05.
        in.backlash = o.backlash / t.m;
        in.tol = tolerance(o);
        // The key lists each input set above. An input added to the profile must be added here as
        // well, or a changed gear would be given its old outline.
        const std::string key = fmt::format(
            "gear|{}|{}|{}|{}|{}|{}|{}", in.N, keyNumber(in.m), keyNumber(in.alpha),
            keyNumber(in.x), keyNumber(in.tipReduction), keyNumber(in.backlash), keyNumber(in.tol));
        ObjectGeometry g;
        g.kind = ObjKind::Gear;
        g.gear = cache.fetch<geometry::ExternalProfile>(
            key, [&] { return geometry::externalProfile(in); });
        g.r = g.gear->r;
        g.ra = g.gear->ra;
        g.rf = g.gear->rf;
        g.rb = g.gear->rb;
        // Holes must end 0.8 modules inside the root circle: with a root radius of 20 and module
        // 2, the limit is 18.4. The inner limit of 0 leaves the centre open for the bore.
        g.holes[0] = holes(o.id, borePlan(o.hole), screwRing(o.screws), g.rf - 0.8 * o.module, 0,
                           o.module, "");
        // Slight undercut stays silent: with a base radius of 20, rStar has to exceed 20.4 before
        // the warning appears.
        if (g.gear->undercut && g.gear->rStar > 1.02 * g.gear->rb)
            warn(o.id, "Undercut: consider a profile shift");
        // The outline already carries the lowered tip, so ra is the final radius and the text
        // gives twice that as the diameter.
        if (g.gear->undercutPointed)
            warn(o.id, fmt::format("Undercut cuts the teeth to a point: tip lowered to Ø {:.2f} mm",
                                   2 * g.gear->ra));
        backlashWarning(o, g.gear->appliedBacklash);
        geo.objects[o.id] = std::move(g);
    }

    // A ring gear, cut by every pinion that meshes with it.
    void internal(const DesignObject& o) {
        const model::Transverse t = model::transverse(o);
        geometry::InternalInput in;
        in.N = o.N;
        in.m = t.m;
        in.alpha = t.alpha;
        in.x = t.x;
        // A rim that is not positive falls back to 6 mm; at transverse module 2 the profile then
        // receives 3.
        in.rim = (o.rim > 0 ? o.rim : 6) / t.m;
        in.backlash = o.backlash / t.m;
        in.tol = tolerance(o);
        // Only the tooth number and shift of a pinion go into the ring, so other edits to a pinion
        // leave the ring's key unchanged. All calls must come before the sort and the key below.
        auto cutter = [&](const DesignObject& g) {
            in.cutters.push_back({g.N, model::transverse(g).x});
        };
        const DesignObject* p = parentOf(doc, o);
        if (p && isMesh(o) && p->type == model::ObjectType::Gear) cutter(*p);
        // A pinion can be the ring's parent, handled above, or one of its mesh children, found
        // here through the index that run() builds first. Children that are not gears, or are
        // connected in another way, do not cut the ring.
        if (auto c = children.find(o.id); c != children.end())
            for (ObjectId id : c->second) {
                const DesignObject& g = doc.objects.at(id);
                if (g.type == model::ObjectType::Gear && isMesh(g)) cutter(g);
            }
        // Sorting by teeth, then shift, makes the key independent of object ids and of which
        // pinion is the parent: a parent with 20 teeth and a child with 15 give the same list as
        // the reverse.
        std::sort(in.cutters.begin(), in.cutters.end(),
                  [](const auto& a, const auto& b) { return a.N != b.N ? a.N < b.N : a.x < b.x; });
        std::string cutters = "[";
        // The text starts as "[", one character long, so the first cutter gets no comma and each
        // later one does.
        for (const auto& c : in.cutters)
            cutters += fmt::format("{}{{\"N\":{},\"x\":{}}}", cutters.size() > 1 ? "," : "", c.N,
                                   keyNumber(c.x));
        cutters += "]";
        const std::string key = fmt::format("ring|{}|{}|{}|{}|{}|{}|{}|{}", in.N, keyNumber(in.m),
                                            keyNumber(in.alpha), keyNumber(in.x), keyNumber(in.rim),
                                            keyNumber(in.backlash), keyNumber(in.tol), cutters);
        ObjectGeometry g;
        g.kind = ObjKind::Internal;
        g.ring = cache.fetch<geometry::InternalProfile>(
            key, [&] { return geometry::internalProfile(in); });
        g.r = g.ring->r;
        g.ra = g.ring->ra;
        g.rf = g.ring->rf;
        g.rb = g.ring->rb;
        g.rOut = g.ring->rOut;
        // A ring has its screw holes in the band between tooth roots and outer edge, 0.8 modules
        // clear of both: with rf 52, rOut 60 and module 2, from 53.6 to 58.4. Its own hole record
        // is not read; a default bore plan is passed instead.
        g.holes[0] = holes(o.id, geometry::BorePlan{}, screwRing(o.screws), g.rOut - 0.8 * o.module,
                           g.rf + 0.8 * o.module, o.module, "");
        backlashWarning(o, g.ring->appliedBacklash);
        geo.objects[o.id] = std::move(g);
    }

    void rack(const DesignObject& o) {
        const model::Transverse t = model::transverse(o);
        const double body = o.bodyHeight > 0 ? o.bodyHeight : 6;
        // The tooth count is left out of the key because the profile does not depend on it: racks
        // that differ only in length share one outline.
        const std::string key =
            fmt::format("rack|{}|{}|{}", keyNumber(t.m), keyNumber(t.alpha), keyNumber(body));
        ObjectGeometry g;
        g.kind = ObjKind::Rack;
        g.rack = cache.fetch<geometry::RackProfile>(
            key, [&] { return geometry::rackProfile(t.m, t.alpha, body / t.m); });
        // Rounds halves up and keeps at least one tooth: 2.4 gives 2, 2.5 gives 3, and 0.3 gives 1
        // rather than a rack of no length.
        g.teeth = std::max(1LL, static_cast<long long>(std::floor(o.teeth + 0.5)));
        g.pitch = g.rack->p;
        g.length = g.pitch * static_cast<double>(g.teeth);
        geo.objects[o.id] = std::move(g);
    }

    // A chain set: two cached sprockets, the link count and distance that close
    // the chain with an even count, holes and hubs per wheel.
    void chain(const DesignObject& o) {
        ObjectGeometry g;
        g.kind = ObjKind::Chain;
        const geometry::ChainRow& row = geometry::chainRow(o.chain);
        g.chain = row;
        // The key holds nothing about the wheel's position, so two wheels with equal tooth numbers
        // share one profile.
        for (int i = 0; i < 2; ++i) {
            const int N = o.wheels[i].N;
            const std::string key =
                fmt::format("sprocket|{}|{}|{}", N, keyNumber(row.p), keyNumber(row.d1));
            g.sprockets[i] = cache.fetch<geometry::SprocketProfile>(
                key, [&] { return geometry::sprocketProfile(N, row.p, row.d1); });
        }
        const auto& A = *g.sprockets[0];
        const auto& B = *g.sprockets[1];
        g.NA = o.wheels[0].N;
        g.NB = o.wheels[1].N;
        const geometry::ChainLength len =
            geometry::chainLength(A.R, B.R, g.NA, g.NB, row.p, o.distanceTarget, true);
        g.d = len.d;
        g.count = len.count;
        g.path = geometry::chainPath(A.R, B.R, g.NA, g.NB, row.p, g.d);
        g.body = geometry::chainBodyWidth(row);
        // The chamfer is an angle in radians, 10° unless set, held between 0 and 45°: a setting of
        // 60° becomes 45°.
        g.chamfer =
            std::clamp(o.chamfer.value_or(10 * geometry::kPi / 180), 0.0, geometry::kPi / 4);
        // Clamping already brings infinities into range, but NaN passes through it because its
        // comparisons are false; this line turns it into the default 10°.
        if (!std::isfinite(g.chamfer)) g.chamfer = 10 * geometry::kPi / 180;
        // Pitch over pi is the module a gear of this pitch would have, so the hole rules written
        // in modules also serve chain wheels: a pitch of 12.7 gives about 4.04, and holes end
        // about 3.23 inside the root.
        const double u = row.p / geometry::kPi;
        for (int i = 0; i < 2; ++i)
            g.holes[i] = holes(o.id, borePlan(o.wheels[i].hole), screwRing(o.wheels[i].screws),
                               g.sprockets[i]->rf - 0.8 * u, 0, u, kWheelPrefix[i]);
        // This needs a second loop after the holes are laid out, since the hub calculation reads
        // the wheel's hole set and the body width.
        for (int i = 0; i < 2; ++i) {
            const model::Hub& h = o.wheels[i].hub;
            const geometry::ChainHub hub = geometry::chainHub(
                geometry::HubPlan{h.side, h.d, h.w}, o.wheels[i].N, row, *g.holes[i], g.body);
            g.hubs[i] = hub.hub;
            g.hubLimits[i] = {hub.rMin, hub.rMax};
            // Screw holes must lie wholly on the hub or wholly beside it: one
            // that crosses the hub's edge would be cut into its step.
            const double wall = std::max(0.8, 0.4 * u);
            // The band must clear the hub's edge by the wall on one side. With hub radius 20 and
            // wall 1.6, screws stay if the band starts at 21.6 or beyond, or ends at 18.4 or less;
            // anything between is dropped.
            if (const auto& band = g.holes[i]->screwBand; hub.hub && band &&
                                                          band->rIn < hub.hub->r + wall &&
                                                          band->rOut > hub.hub->r - wall) {
                // Lays the wheel out again with an empty screw ring, so the centre hole is kept
                // and only the screws go.
                g.holes[i] = holes(o.id, borePlan(o.wheels[i].hole), geometry::ScrewRing{},
                                   g.sprockets[i]->rf - 0.8 * u, 0, u, kWheelPrefix[i]);
                warn(o.id, fmt::format("No room for the {}screw holes: left out", kWheelPrefix[i]));
            }
            if (hub.trimmed)
                warn(o.id,
                     fmt::format("{} wheel hub trimmed to Ø {:.2f} mm: the chain needs the room",
                                 i == 0 ? "Primary" : "Secondary", 2 * hub.rMax));
            if (hub.tooSmall)
                warn(o.id, fmt::format("No room for the {} wheel hub: left out",
                                       i == 0 ? "primary" : "secondary"));
        }
        // The set's single radii are those of the primary sprocket; the secondary's are read from
        // g.sprockets[1].
        g.r = A.R;
        g.ra = A.ra;
        g.rf = A.rf;
        geo.objects[o.id] = std::move(g);
    }

    // A belt set: two cached pulleys (or flat wheels), the tooth count and
    // distance (a flat belt keeps its target), holes per wheel.
    void belt(const DesignObject& o) {
        ObjectGeometry g;
        g.kind = ObjKind::Belt;
        const geometry::BeltRow& row = geometry::beltRow(o.belt);
        g.belt = row;
        g.flat = row.profile == geometry::BeltProfile::Flat;
        // A row without a positive pitch counts as pitch 5, about 1.59 modules, so that the
        // margins around the holes do not shrink to nothing.
        const double u = (row.p > 0 ? row.p : 5) / geometry::kPi;
        if (g.flat) {
            for (int i = 0; i < 2; ++i) {
                const double radius = o.wheels[i].D / 2;
                g.pulleys[i] = cache.fetch<geometry::PulleyProfile>(
                    fmt::format("pulley|{}|{}", row.key, keyNumber(radius)),
                    [&] { return geometry::flatWheel(radius); });
            }
            // The path radius lies half the belt's back thickness outside the wheel surface.
            const double ra = o.wheels[0].D / 2 + row.back / 2;
            const double rb = o.wheels[1].D / 2 + row.back / 2;
            // std::max would return a NaN passed as its first argument, so an unset distance is
            // first made 0 and the minimum below then applies.
            const double target = std::isnan(o.distanceTarget) ? 0 : o.distanceTarget;
            // Keeps a gap of at least 2 mm between the wheels: diameters of 40 and 60 cannot come
            // closer than 52.
            g.d = std::max(target, o.wheels[0].D / 2 + o.wheels[1].D / 2 + 2);
            g.count = 0;
            // A flat belt has no teeth, so the path gets a nominal pitch of 2 and the matching
            // units per turn. For a path radius of 20.5, NA is about 64.4, and 64.4 times 2 is the
            // circumference of 128.8. Changing the pitch passed to chainPath means changing both
            // values.
            g.NA = geometry::kPi * ra;
            g.NB = geometry::kPi * rb;
            g.path = geometry::chainPath(ra, rb, g.NA, g.NB, 2, g.d);
        } else {
            const geometry::GrooveForm groove = row.groove.value_or(geometry::GrooveForm{});
            for (int i = 0; i < 2; ++i) {
                const int N = o.wheels[i].N;
                // Toothed pulleys are keyed by tooth number and flat wheels by radius under the
                // same "pulley" prefix; row.key is what keeps the two apart.
                g.pulleys[i] = cache.fetch<geometry::PulleyProfile>(
                    fmt::format("pulley|{}|{}", row.key, N),
                    [&] { return geometry::pulleyProfile(N, row.p, row.a, row.profile, groove); });
            }
            g.NA = o.wheels[0].N;
            g.NB = o.wheels[1].N;
            // The final false, where a chain passes true, drops the demand for an even count.
            const geometry::ChainLength len = geometry::chainLength(
                g.pulleys[0]->R, g.pulleys[1]->R, g.NA, g.NB, row.p, o.distanceTarget, false);
            g.d = len.d;
            g.count = len.count;
            g.path = geometry::chainPath(g.pulleys[0]->R, g.pulleys[1]->R, g.NA, g.NB, row.p, g.d);
        }
        for (int i = 0; i < 2; ++i) {
            const geometry::PulleyProfile& w = *g.pulleys[i];
            // A flat wheel has no tooth roots, so its margin is taken from the running surface
            // instead.
            const double limit = (g.flat ? w.R : w.rf) - 0.8 * u;
            g.holes[i] = holes(o.id, borePlan(o.wheels[i].hole), screwRing(o.wheels[i].screws),
                               limit, 0, u, kWheelPrefix[i]);
        }
        g.r = g.pulleys[0]->R;
        g.ra = g.pulleys[0]->ra;
        g.rf = g.pulleys[0]->rf;
        geo.objects[o.id] = std::move(g);
    }

    // Adds the record of one mesh, under the child's id. Mismatched data only warns and the engine
    // is still built, with the parent's module and pressure angle for rings and racks. Warnings
    // about the pair go to the child.
    void pair(const DesignObject& child, const DesignObject& parent) {
        auto pg = geo.objects.find(parent.id);
        auto cg = geo.objects.find(child.id);
        if (pg == geo.objects.end() || cg == geo.objects.end()) return;
        if (parent.module != child.module || parent.pressureAngle != child.pressureAngle)
            warn(child.id, "Module / pressure angle differ from the mating gear");
        // A spur gear keeps whatever helix angle it last had; only a real helix must match.
        const model::Helix& hp = parent.helix;
        const model::Helix& hc = child.helix;
        // Written as a negated <= so that a NaN angle counts as a mismatch. For two spur gears the
        // angles are not compared.
        if (hp.form != hc.form ||
            (hp.form != model::HelixForm::Spur && !(std::abs(hp.angle - hc.angle) <= 1e-9)))
            warn(child.id, "Tooth form / helix angle differ from the mating gear");

        // Combinations without a branch below, such as two racks or a gear on a chain set, leave
        // this empty and get no record.
        std::optional<PairRecord> rec;
        const ObjKind pk = pg->second.kind, ck = cg->second.kind;
        if (pk == ObjKind::Gear && ck == ObjKind::Gear) {
            // lag is half the play as a turn of the child, so the message doubles it and
            // multiplies by the child's base radius to get millimetres: 0.001 at a radius of 25
            // gives 0.05 mm.
            ExternalEngine e = externalPair(pg->second.gear, cg->second.gear);
            if (!e.meshes)
                warn(child.id,
                     fmt::format("These profile shifts cannot mesh: the teeth are too thin "
                                 "to close up, so the pair keeps {} mm of play",
                                 formatNumber(2 * e.lag * cg->second.gear->rb, 3)));
            rec = PairRecord{PairKind::External, e.a, e.alphaW, e.lag, e.contactRatio, e};
        } else if (pk == ObjKind::Gear && ck == ObjKind::Internal) {
            rec = ringRecord(PairKind::RingChild, pg->second, cg->second, parent, child, child);
        } else if (pk == ObjKind::Internal && ck == ObjKind::Gear) {
            // The geometries are swapped so that the pinion comes first, while parent and child
            // keep their document order; ringRecord tells the roles apart by the kind.
            rec = ringRecord(PairKind::RingParent, cg->second, pg->second, parent, child, child);
        } else if (pk == ObjKind::Gear && ck == ObjKind::Rack) {
            rec = rackRecord(PairKind::RackChild, pg->second, parent, child);
        } else if (pk == ObjKind::Rack && ck == ObjKind::Gear) {
            rec = rackRecord(PairKind::RackParent, cg->second, parent, parent);
        }
        if (!rec) return;
        if (rec->contactRatio < 1)
            warn(child.id, fmt::format("Contact ratio {} < 1 with #{}",
                                       formatNumber(rec->contactRatio, 2), parent.id));
        // An object has at most one parent, so the child's id identifies the mesh. The record is
        // moved, hence the contact ratio check comes before.
        geo.pairs.emplace(child.id, std::move(*rec));
    }

    // A rack pair: the gear's geometry with the parent's transverse module and
    // pressure angle and the rack object's body.
    PairRecord rackRecord(PairKind kind, const ObjectGeometry& gear, const DesignObject& parent,
                          const DesignObject& rackObject) {
        const model::Transverse t = model::transverse(parent);
        // The engine takes the body in modules, with the same 6 mm fallback as rack(); the two
        // must agree, or the engine's rack would differ from the drawn outline.
        const double body = (rackObject.bodyHeight > 0 ? rackObject.bodyHeight : 6) / t.m;
        RackEngine e = rackPair(gear.gear, t.m, t.alpha, body);
        return PairRecord{kind, e.a, e.alphaW, std::nullopt, e.contactRatio, e};
    }

    // A ring pair with the parent's transverse module and pressure angle; the
    // warnings of the ring kinds go to the child.
    PairRecord ringRecord(PairKind kind, const ObjectGeometry& pinion, const ObjectGeometry& ring,
                          const DesignObject& parent, const DesignObject& child,
                          const DesignObject& warnOn) {
        const model::Transverse t = model::transverse(parent);
        // The kind names the ring's role: for RingChild the parent is the pinion. Both shifts and
        // the choice of lag below depend on this.
        const bool pinionIsParent = kind == PairKind::RingChild;
        const double xp = model::transverse(pinionIsParent ? parent : child).x;
        const double xr = model::transverse(pinionIsParent ? child : parent).x;
        RingEngine e = ringPair(pinion.gear, ring.ring, t.m, t.alpha, xp, xr);
        if (!e.meshes)
            warn(warnOn.id,
                 "These profile shifts cannot mesh: the pinion's teeth do not fit the "
                 "ring's spaces at any distance, so it sits at the standard distance");
        // The pinion's farthest tip reaches centre distance plus tip radius from the ring's
        // centre: 20 + 32 = 52 hits a ring whose root radius is 51. The 1e-9 lets exact contact
        // pass.
        if (e.a + pinion.ra > ring.rf + 1e-9)
            warn(warnOn.id, "Pinion tips hit the bottom of the ring's tooth spaces");
        // A ring of 40 teeth accepts a pinion of 32 without comment and warns from 33 upwards.
        if (ring.ring->N - pinion.gear->N < 8)
            warn(warnOn.id, "Internal gear needs at least 8 more teeth than the pinion");
        // PairRecord states the lag as a turn of the child, so it is the ring's when the ring is
        // the child and the pinion's otherwise.
        const double lag = pinionIsParent ? e.lagRing : e.lagPinion;
        return PairRecord{kind, e.a, e.alphaW, lag, e.contactRatio, e};
    }

    // The order matters: the child index serves internal(), the tip reductions serve gear(), and
    // meshes come last because pair() needs the finished geometry of both partners, whichever id
    // comes first.
    void run() {
        children = model::childIndex(doc);
        const std::map<ObjectId, double> k = tipReductions(doc);
        for (const auto& [id, o] : doc.objects) {
            switch (o.type) {
                case ObjKind::Gear: {
                    auto it = k.find(id);
                    // A gear without a usable external mesh has no entry and keeps its full tip
                    // height.
                    gear(o, it == k.end() ? 0.0 : it->second);
                    break;
                }
                case ObjKind::Rack:
                    rack(o);
                    break;
                case ObjKind::Chain:
                    chain(o);
                    break;
                case ObjKind::Belt:
                    belt(o);
                    break;
                case ObjKind::Internal:
                    internal(o);
                    break;
                case ObjKind::Planetary:
                    planetary(o);
                    break;
            }
        }
        for (const auto& [id, o] : doc.objects) {
            const DesignObject* p = parentOf(doc, o);
            if (p && isMesh(o)) pair(o, *p);
        }
    }
};

}  // namespace

std::shared_ptr<const geometry::HoleSet> layoutHoles(GeometryCache& cache,
                                                     const geometry::BorePlan& bore,
                                                     const geometry::ScrewRing& screws, double rMax,
                                                     double rMin, double module,
                                                     std::string_view prefix,
                                                     std::vector<std::string>& warnings) {
    // The module belongs in the key because the wall thickness derives from it. The prefix stays
    // out, since it changes only the warning texts, and wheels with equal holes can share a set.
    const std::string key = fmt::format("holes|{}|{}|{}|{}|{}", boreKey(bore), screwsKey(screws),
                                        keyNumber(rMax, 4), keyNumber(module, 4), keyNumber(rMin));
    auto set = cache.fetch<geometry::HoleSet>(key, [&] {
        geometry::HoleLimits limits;
        limits.rMax = rMax;
        limits.rMin = rMin;
        limits.wall = std::max(0.8, 0.4 * module);
        return geometry::holeSet(bore, screws, limits);
    });
    // Warnings are derived from the stored set, not from building it, so a result that comes from
    // the cache still reports what was dropped. With the prefix "primary wheel " the text reads
    // "No room for the primary wheel centre hole: left out"; an empty prefix just omits the wheel.
    for (const std::string& d : set->dropped) {
        if (d == "hole")
            warnings.push_back(fmt::format("No room for the {}centre hole: left out", prefix));
        if (d == "screws")
            warnings.push_back(fmt::format("No room for the {}screw holes: left out", prefix));
    }
    return set;
}

geometry::BorePlan borePlan(const model::Bore& b) {
    geometry::BorePlan s;
    s.type = b.type;
    s.d = b.d;
    s.flat = b.flat;
    s.af = b.af;
    // Key dimensions are handed over only when entered by hand. Just the width b and t2 carry
    // over; h and t1 are set to 0.
    if (b.key && !b.keyAuto) s.key = geometry::KeySize{b.key->b, 0, 0, b.key->t2};
    s.size = b.size.value_or("");
    // An absent count leaves the default of BorePlan in place, unlike the optional fields around
    // it, which are copied as they are.
    if (b.count) s.count = *b.count;
    s.bcd = b.bcd;
    s.bore = b.bore;
    s.clearance = b.clearance;
    s.angle = b.angle;
    return s;
}

geometry::ScrewRing screwRing(const model::Screws& s) {
    return geometry::ScrewRing{static_cast<double>(s.count), s.r, s.d, s.angle};
}

std::string_view pairKindName(PairKind k) {
    switch (k) {
        case PairKind::External:
            return "external";
        case PairKind::RingChild:
            return "ringChild";
        case PairKind::RingParent:
            return "ringParent";
        case PairKind::RackChild:
            return "rackChild";
        case PairKind::RackParent:
            return "rackParent";
    }
    // Reached only for a value outside the enum. The switch has no default label, so compilers
    // that check enum switches can point out a newly added kind.
    return "external";
}

// All fetches of a run must fall between beginRun and endRun, which lets the cache tell the
// results still in use from the stale ones. The returned record shares ownership of its outlines
// through shared pointers.
Geo computeLayout(const model::Document& doc, GeometryCache& cache) {
    cache.beginRun();
    Pass pass{doc, cache, {}, {}};
    pass.run();
    cache.endRun();
    // geo is a member of a local object, which a plain return would copy; the explicit move avoids
    // duplicating all the maps.
    return std::move(pass.geo);
}

}  // namespace tw::mechanics
