// The geometry pass. Four steps over the document: the tip reduction every
// gear needs for its shifted meshes; each object's outline and holes, fetched
// through the geometry cache; the holes that fit; and every meshing pair with
// its engine and warnings. A design is never refused: whatever does not work
// becomes a warning on the object concerned.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "mechanics/layout.h"
#include "mechanics/units.h"

namespace tw::mechanics {

namespace {

using model::DesignObject;
using model::Document;

constexpr double kPi = geometry::kPi;

bool isMesh(const DesignObject& o) { return o.parentId && o.connection == "mesh"; }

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
        if (!p || !isMesh(o) || o.type != "gear" || p->type != "gear") continue;
        const model::Transverse tp = model::transverse(*p);
        const model::Transverse tc = model::transverse(o);
        const double kk =
            geometry::pairGeometry(p->N, o.N, tp.m, tp.alpha, tp.x, tc.x, false).k;
        if (!std::isfinite(kk)) continue;
        k[id] = std::max(k[id], kk);
        k[p->id] = std::max(k[p->id], kk);
    }
    return k;
}

std::string optNumber(const std::optional<double>& v) { return v ? keyNumber(*v) : "null"; }

// A bore record as JSON text for the cache key: the fields of the hole geometry.
std::string boreKey(const geometry::BoreSpec& b) {
    std::string key = fmt::format(
        R"({{"type":"{}","d":{},"flat":{},"af":{},"size":"{}","count":{},"bcd":{},"bore":{},)"
        R"("clearance":{},"angle":{})",
        geometry::boreTypeName(b.type), optNumber(b.d), optNumber(b.flat), optNumber(b.af),
        b.size, optNumber(b.count), optNumber(b.bcd), optNumber(b.bore), optNumber(b.clearance),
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

struct Pass {
    const Document& doc;
    GeometryCache& cache;
    Geo geo;

    void warn(ObjectId id, std::string text) { geo.warnings[id].push_back(std::move(text)); }

    double tolerance(const DesignObject& o) const {
        return geometry::fitTolerance(doc.settings.curveTolerance, o.module);
    }

    // The holes of one wheel that fit between rMin and rMax, with a warning for
    // whatever had to be left out.
    std::shared_ptr<const geometry::HoleSet> holes(ObjectId id, const geometry::BoreSpec& bore,
                                                   const geometry::ScrewRing& screws, double rMax,
                                                   double rMin, double module,
                                                   std::string_view prefix) {
        const std::string key =
            fmt::format("holes|{}|{}|{}|{}|{}", boreKey(bore), screwsKey(screws),
                        keyNumber(rMax, 4), keyNumber(module, 4), keyNumber(rMin));
        auto set = cache.fetch<geometry::HoleSet>(key, [&] {
            geometry::HoleLimits limits;
            limits.rMax = rMax;
            limits.rMin = rMin;
            limits.wall = std::max(0.8, 0.4 * module);
            return geometry::holeSet(bore, screws, limits);
        });
        for (const std::string& d : set->dropped) {
            if (d == "hole") warn(id, fmt::format("No room for the {}centre hole: left out", prefix));
            if (d == "screws")
                warn(id, fmt::format("No room for the {}screw holes: left out", prefix));
        }
        return set;
    }

    void gear(const DesignObject& o, double k) {
        const model::Transverse t = model::transverse(o);
        geometry::ExternalInput in;
        in.N = o.N;
        in.m = t.m;
        in.alpha = t.alpha;
        in.x = t.x;
        in.tipReduction = k;
        in.backlash = o.backlash / t.m;
        in.tol = tolerance(o);
        const std::string key =
            fmt::format("gear|{}|{}|{}|{}|{}|{}|{}", in.N, keyNumber(in.m), keyNumber(in.alpha),
                        keyNumber(in.x), keyNumber(in.tipReduction), keyNumber(in.backlash),
                        keyNumber(in.tol));
        ObjectGeometry g;
        g.kind = ObjKind::Gear;
        g.gear = cache.fetch<geometry::ExternalProfile>(key,
                                                        [&] { return geometry::externalProfile(in); });
        g.r = g.gear->r;
        g.ra = g.gear->ra;
        g.rf = g.gear->rf;
        g.rb = g.gear->rb;
        g.holes[0] = holes(o.id, boreSpec(o.hole), screwRing(o.screws),
                           g.rf - 0.8 * o.module, 0, o.module, "");
        if (g.gear->undercut && g.gear->rStar > 1.02 * g.gear->rb)
            warn(o.id, "Undercut: consider a profile shift");
        geo.objects[o.id] = std::move(g);
    }

    void rack(const DesignObject& o) {
        const model::Transverse t = model::transverse(o);
        const double body = o.bodyHeight > 0 ? o.bodyHeight : 6;
        const std::string key = fmt::format("rack|{}|{}|{}", keyNumber(t.m), keyNumber(t.alpha),
                                            keyNumber(body));
        ObjectGeometry g;
        g.kind = ObjKind::Rack;
        g.rack = cache.fetch<geometry::RackProfile>(
            key, [&] { return geometry::rackProfile(t.m, t.alpha, body / t.m); });
        g.teeth = std::max(1LL, static_cast<long long>(std::floor(o.teeth + 0.5)));
        g.pitch = g.rack->p;
        g.length = g.pitch * static_cast<double>(g.teeth);
        geo.objects[o.id] = std::move(g);
    }

    void pair(const DesignObject& child, const DesignObject& parent) {
        auto pg = geo.objects.find(parent.id);
        auto cg = geo.objects.find(child.id);
        if (pg == geo.objects.end() || cg == geo.objects.end()) return;
        if (parent.module != child.module || parent.pressureAngle != child.pressureAngle)
            warn(child.id, "Module / pressure angle differ from the mating gear");
        // A spur gear keeps whatever helix angle it last had; only a real helix must match.
        const model::Helix& hp = parent.helix;
        const model::Helix& hc = child.helix;
        if (hp.form != hc.form ||
            (hp.form != "spur" && !(std::abs(hp.angle - hc.angle) <= 1e-9)))
            warn(child.id, "Tooth form / helix angle differ from the mating gear");

        std::optional<PairRecord> rec;
        const ObjKind pk = pg->second.kind, ck = cg->second.kind;
        if (pk == ObjKind::Gear && ck == ObjKind::Gear) {
            ExternalEngine e = externalPair(pg->second.gear, cg->second.gear);
            rec = PairRecord{PairKind::External, e.a, e.alphaW, e.lag, e.contactRatio, e};
        } else if (pk == ObjKind::Gear && ck == ObjKind::Rack) {
            rec = rackRecord(PairKind::RackChild, pg->second, parent, child);
        } else if (pk == ObjKind::Rack && ck == ObjKind::Gear) {
            rec = rackRecord(PairKind::RackParent, cg->second, parent, parent);
        }
        if (!rec) return;
        if (rec->contactRatio < 1)
            warn(child.id, fmt::format("Contact ratio {} < 1 with #{}",
                                       formatNumber(rec->contactRatio, 2), parent.id));
        geo.pairs.emplace(child.id, std::move(*rec));
    }

    // A rack pair: the gear's geometry with the parent's transverse module and
    // pressure angle and the rack object's body.
    PairRecord rackRecord(PairKind kind, const ObjectGeometry& gear, const DesignObject& parent,
                          const DesignObject& rackObject) {
        const model::Transverse t = model::transverse(parent);
        const double body = (rackObject.bodyHeight > 0 ? rackObject.bodyHeight : 6) / t.m;
        RackEngine e = rackPair(gear.gear, t.m, t.alpha, body);
        return PairRecord{kind, e.a, e.alphaW, std::nullopt, e.contactRatio, e};
    }

    void run() {
        const std::map<ObjectId, double> k = tipReductions(doc);
        for (const auto& [id, o] : doc.objects) {
            switch (kindFromType(o.type)) {
                case ObjKind::Gear: {
                    auto it = k.find(id);
                    gear(o, it == k.end() ? 0.0 : it->second);
                    break;
                }
                case ObjKind::Rack: rack(o); break;
                case ObjKind::Internal:
                case ObjKind::Planetary:
                case ObjKind::Chain:
                case ObjKind::Belt:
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

geometry::BoreSpec boreSpec(const model::Bore& b) {
    geometry::BoreSpec s;
    s.type = geometry::boreTypeFromName(b.type);
    s.d = b.d;
    s.flat = b.flat;
    s.af = b.af;
    if (b.key && !b.keyAuto) s.key = geometry::KeySize{b.key->b, 0, 0, b.key->t2};
    s.size = b.size.value_or("");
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

std::string_view kindName(ObjKind k) {
    switch (k) {
        case ObjKind::Gear: return "gear";
        case ObjKind::Internal: return "internal";
        case ObjKind::Rack: return "rack";
        case ObjKind::Planetary: return "planetary";
        case ObjKind::Chain: return "chain";
        case ObjKind::Belt: return "belt";
    }
    return "gear";
}

ObjKind kindFromType(std::string_view type) {
    if (type == "internal") return ObjKind::Internal;
    if (type == "rack") return ObjKind::Rack;
    if (type == "planetary") return ObjKind::Planetary;
    if (type == "chain") return ObjKind::Chain;
    if (type == "belt") return ObjKind::Belt;
    return ObjKind::Gear;
}

std::string_view pairKindName(PairKind k) {
    switch (k) {
        case PairKind::External: return "external";
        case PairKind::RingChild: return "ringChild";
        case PairKind::RingParent: return "ringParent";
        case PairKind::RackChild: return "rackChild";
        case PairKind::RackParent: return "rackParent";
    }
    return "external";
}

Geo computeLayout(const model::Document& doc, GeometryCache& cache) {
    cache.beginRun();
    Pass pass{doc, cache, {}};
    pass.run();
    cache.endRun();
    return std::move(pass.geo);
}

}  // namespace tw::mechanics
