// Reading a document from outside. Whatever a stranger's file holds, the
// result is a complete document whose numbers lie within the editing limits,
// whose tree is sound (every object reachable from the root), or one clear
// message. Every field of every record is completed on its own: a missing
// value, one of the wrong type, NaN or an infinity takes the default; keys we
// do not know are kept.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <set>

#include "model/document.h"
#include "model/limits.h"

namespace tw::model {

namespace L = limits;

namespace {

// Reads the known keys of one JSON object into a record and collects the rest.
class Fields {
public:
    explicit Fields(const JsonIn& v) : v_(v.is_object() ? &v : nullptr) { known_.reserve(40); }

    bool present() const { return v_ != nullptr; }

    const JsonIn* get(const char* key) {
        known_.push_back(key);
        if (!v_) return nullptr;
        auto it = v_->find(key);
        return it == v_->end() ? nullptr : &*it;
    }

    bool isNull(const char* key) {
        const JsonIn* j = get(key);
        return j && j->is_null();
    }

    void number(const char* key, double& out, double lo, double hi) {
        const JsonIn* j = get(key);
        if (j && j->is_number()) {
            const double v = j->get<double>();
            if (std::isfinite(v)) out = std::clamp(v, lo, hi);
        }
    }

    void optNumber(const char* key, std::optional<double>& out, double lo, double hi) {
        const JsonIn* j = get(key);
        if (!j) return;
        if (j->is_null()) {
            out.reset();
        } else if (j->is_number() && std::isfinite(j->get<double>())) {
            out = std::clamp(j->get<double>(), lo, hi);
        }
    }

    // A size where 0 means "not set": the field keeps its default, which the
    // layout would take for 0 anyway, instead of being raised to the minimum.
    void size(const char* key, double& out, double lo, double hi) {
        const JsonIn* j = get(key);
        if (j && j->is_number() && j->get<double>() == 0) return;
        number(key, out, lo, hi);
    }

    template <typename Int>
    void integer(const char* key, Int& out, Int lo, Int hi) {
        const JsonIn* j = get(key);
        if (j && j->is_number()) {
            const double v = j->get<double>();
            if (std::isfinite(v)) {
                const double r = std::floor(v + 0.5);
                out = static_cast<Int>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
            }
        }
    }

    void boolean(const char* key, bool& out) {
        const JsonIn* j = get(key);
        if (j && j->is_boolean()) out = j->get<bool>();
    }

    void text(const char* key, std::string& out) {
        const JsonIn* j = get(key);
        if (j && j->is_string()) out = j->get<std::string>();
    }

    void choice(const char* key, std::string& out, std::initializer_list<std::string_view> allowed) {
        const JsonIn* j = get(key);
        if (!j || !j->is_string()) return;
        const auto& s = j->get_ref<const std::string&>();
        if (std::find(allowed.begin(), allowed.end(), s) != allowed.end()) out = s;
    }

    /// Keys not read so far, as one object (null when there are none).
    JsonIn rest() const {
        JsonIn out;
        if (!v_) return out;
        for (auto it = v_->begin(); it != v_->end(); ++it) {
            const std::string& k = it.key();
            if (std::find(known_.begin(), known_.end(), k) == known_.end())
                out[k] = it.value();
        }
        return out;
    }

private:
    const JsonIn* v_;
    std::vector<std::string_view> known_;
};

const JsonIn& orNull(const JsonIn* j) {
    static const JsonIn null;
    return j ? *j : null;
}

Helix readHelix(const JsonIn& v, bool wheelSet) {
    Helix h;
    Fields f(v);
    f.choice("form", h.form, {"spur", "helical", "double", "herringbone"});
    f.number("angle", h.angle, L::kHelixAngleMin, L::kHelixAngleMax);
    f.choice("hand", h.hand, {"right", "left"});
    f.optNumber("gap", h.gap, 0, L::kMaxLength);
    h.extra = f.rest();
    if (wheelSet) h.form = "spur";
    return h;
}

Screws readScrews(const JsonIn& v) {
    Screws s;
    Fields f(v);
    f.integer("count", s.count, 0, L::kScrewCountMax);
    f.number("r", s.r, 0, L::kMaxLength);
    f.number("d", s.d, 0, L::kMaxLength);
    f.number("angle", s.angle, -L::kMaxAngle, L::kMaxAngle);
    s.extra = f.rest();
    return s;
}

Hub readHub(const JsonIn& v) {
    Hub h;
    Fields f(v);
    f.choice("side", h.side, {"none", "one", "both"});
    f.number("d", h.d, 0, L::kMaxLength);
    f.number("w", h.w, 0, L::kMaxLength);
    h.extra = f.rest();
    return h;
}

// A bore is completed against the default of its slot (`def`): a record that
// names no known type takes the slot's type, and a type that measures by `d`
// takes the slot's diameter when it has none.
Bore readBore(const JsonIn& v, const Bore& def) {
    if (!v.is_object()) return def;
    Bore b;
    Fields f(v);
    b.type = def.type;
    f.choice("type", b.type,
             {"none", "round", "dflat", "doubleD", "keyway", "hex", "square", "nutTrap"});
    f.optNumber("d", b.d, 0, L::kMaxLength);
    f.optNumber("flat", b.flat, 0, L::kMaxLength);
    f.optNumber("af", b.af, 0, L::kMaxLength);
    if (const JsonIn* key = f.get("key")) {
        if (key->is_string() && key->get_ref<const std::string&>() == "auto") {
            b.keyAuto = true;
        } else if (key->is_object()) {
            KeySize k;
            Fields kf(*key);
            const JsonIn* kb = kf.get("b");
            const JsonIn* kt = kf.get("t2");
            if (kb && kt && kb->is_number() && kt->is_number() &&
                std::isfinite(kb->get<double>()) && std::isfinite(kt->get<double>()) &&
                kb->get<double>() > 0 && kt->get<double>() > 0) {
                k.b = std::min(kb->get<double>(), L::kMaxLength);
                k.t2 = std::min(kt->get<double>(), L::kMaxLength);
                b.key = k;
            }
        }
    }
    if (const JsonIn* size = f.get("size"); size && size->is_string())
        b.size = size->get<std::string>();
    if (f.get("count")) {
        int count = 1;
        f.integer("count", count, L::kNutCountMin, L::kNutCountMax);
        b.count = count;
    }
    f.optNumber("bcd", b.bcd, 0, L::kMaxLength);
    f.optNumber("bore", b.bore, 0, L::kMaxLength);
    f.optNumber("clearance", b.clearance, 0, L::kMaxLength);
    f.optNumber("angle", b.angle, -L::kMaxAngle, L::kMaxAngle);
    b.extra = f.rest();
    const bool byDiameter =
        b.type == "round" || b.type == "dflat" || b.type == "doubleD" || b.type == "keyway";
    if (byDiameter && !b.d) b.d = def.d ? def.d : std::optional<double>(5.0);
    return b;
}

Wheel readWheel(const JsonIn& v, const Wheel& def, std::string_view type) {
    if (!v.is_object()) return def;
    Wheel w = def;
    Fields f(v);
    if (type == "chain") {
        f.integer("N", w.N, L::kChainTeethMin, L::kChainTeethMax);
    } else {
        f.integer("N", w.N, L::kBeltTeethMin, L::kBeltTeethMax);
        f.number("D", w.D, L::kFlatWheelMin, L::kMaxLength);
    }
    w.hole = readBore(orNull(f.get("hole")), def.hole);
    w.screws = readScrews(orNull(f.get("screws")));
    if (type == "chain") w.hub = readHub(orNull(f.get("hub")));
    w.extra = f.rest();
    return w;
}

Roles readRoles(const JsonIn& v) {
    Roles r;
    Fields f(v);
    for (auto [key, role] : {std::pair{"sun", &r.sun}, std::pair{"carrier", &r.carrier},
                             std::pair{"ring", &r.ring}})
        f.choice(key, *role, {"input", "output", "fixed", "input2"});
    r.extra = f.rest();
    return r;
}

std::optional<ObjectId> readId(const JsonIn* j) {
    if (!j || !j->is_number()) return std::nullopt;
    const double v = j->get<double>();
    if (!std::isfinite(v) || v < 1 || v > static_cast<double>(L::kMaxId) || v != std::floor(v))
        return std::nullopt;
    return static_cast<ObjectId>(v);
}

std::optional<ObjectId> idFromKey(const std::string& key) {
    ObjectId id = 0;
    auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (ec != std::errc() || p != key.data() + key.size() || id < 1 || id > L::kMaxId)
        return std::nullopt;
    return id;
}

DesignObject readObject(const JsonIn& v, const std::string& type, ObjectId id) {
    DesignObject o = createObject(type, id);
    Fields f(v);
    f.get("id");
    f.get("type");
    f.text("name", o.name);
    o.parentId = readId(f.get("parentId"));
    if (const JsonIn* c = f.get("connection");
        c && c->is_string() && (*c == "mesh" || *c == "axle"))
        o.connection = c->get<std::string>();
    f.number("angle", o.angle, -L::kMaxLength, L::kMaxLength);
    f.optNumber("loadShare", o.loadShare, 0, 1);
    f.number("x", o.x, -L::kMaxLength, L::kMaxLength);
    f.number("y", o.y, -L::kMaxLength, L::kMaxLength);

    const bool involute = type == "gear" || type == "internal" || type == "rack" ||
                          type == "planetary";
    if (involute) {
        f.number("module", o.module, L::kModuleMin, L::kModuleMax);
        f.number("pressureAngle", o.pressureAngle, L::kPressureAngleMin, L::kPressureAngleMax);
    }
    if (type != "chain") f.number("thickness", o.thickness, L::kThicknessMin, L::kMaxLength);
    if (type == "gear" || type == "internal") {
        f.integer("N", o.N, type == "gear" ? L::kGearTeethMin : L::kInternalTeethMin,
                  L::kGearTeethMax);
        f.number("shift", o.shift, L::kShiftMin, L::kShiftMax);
        f.number("backlash", o.backlash, 0, L::kBacklashMax);
        o.screws = readScrews(orNull(f.get("screws")));
        if (type == "gear") o.hole = readBore(orNull(f.get("hole")), o.hole);
        if (type == "internal") f.size("rim", o.rim, L::kRimMin, L::kMaxLength);
    } else if (type == "rack") {
        f.integer("teeth", o.teeth, L::kRackTeethMin, L::kRackTeethMax);
        f.size("bodyHeight", o.bodyHeight, L::kBodyHeightMin, L::kMaxLength);
        // Older racks said `endless` instead of naming their ends.
        const JsonIn* endless = f.get("endless");
        const JsonIn* display = f.get("display");
        const bool hasDisplay = display && !display->is_null();
        f.choice("display", o.display, {"fade", "cut", "length"});
        if (!hasDisplay && endless)
            o.display = (endless->is_boolean() && endless->get<bool>()) ? "fade" : "length";
        f.optNumber("endMargin", o.endMargin, 0, L::kMaxLength);
    } else if (type == "planetary") {
        f.integer("sunN", o.sunN, L::kSunTeethMin, L::kSunTeethMax);
        f.integer("planetN", o.planetN, L::kPlanetTeethMin, L::kPlanetTeethMax);
        f.integer("ringN", o.ringN, L::kRingTeethMin, L::kRingTeethMax);
        f.integer("planets", o.planets, L::kPlanetsMin, L::kPlanetsMax);
        f.number("backlash", o.backlash, 0, L::kBacklashMax);
        f.boolean("autoShift", o.autoShift);
        f.size("rim", o.rim, L::kRimMin, L::kMaxLength);
        o.roles = readRoles(orNull(f.get("roles")));
        o.sunHole = readBore(orNull(f.get("sunHole")), o.sunHole);
        o.planetHole = readBore(orNull(f.get("planetHole")), o.planetHole);
        o.ringScrews = readScrews(orNull(f.get("ringScrews")));
    } else {  // chain, belt
        if (type == "chain") {
            f.text("chain", o.chain);
            f.optNumber("chamfer", o.chamfer, 0, L::kChamferMax);
        } else {
            f.text("belt", o.belt);
        }
        const JsonIn* wheels = f.get("wheels");
        for (size_t i = 0; i < 2; ++i) {
            const JsonIn& w = wheels && wheels->is_array() && wheels->size() > i ? (*wheels)[i]
                                                                                 : orNull(nullptr);
            o.wheels[i] = readWheel(w, o.wheels[i], type);
        }
        f.number("distanceTarget", o.distanceTarget, L::kDistanceMin, L::kMaxLength);
    }
    o.helix = readHelix(orNull(f.get("helix")), isWheelSet(type));
    o.extra = f.rest();
    return o;
}

Settings readSettings(const JsonIn& v) {
    Settings s;
    Fields f(v);
    f.choice("unitSystem", s.unitSystem, {"metric", "imperial"});
    f.number("scale", s.scale, L::kScaleMin, L::kScaleMax);
    if (const JsonIn* j = f.get("scale"); j && j->is_number() && !(j->get<double>() > 0))
        s.scale = Settings{}.scale;
    f.number("curveTolerance", s.curveTolerance, 0, L::kCurveToleranceMax);
    f.choice("theme", s.theme, {"light", "blueprint", "dark"});
    f.choice("visibility", s.visibility, {"all", "level", "object"});
    f.boolean("grid", s.grid);
    f.boolean("guides", s.guides);
    f.boolean("labels", s.labels);
    f.boolean("centerMarks", s.centerMarks);
    f.boolean("curveTypes", s.curveTypes);
    f.boolean("bezierNodes", s.bezierNodes);
    f.boolean("lineOfAction", s.lineOfAction);
    f.boolean("lostMotion", s.lostMotion);
    f.choice("projection", s.projection, {"axonometric", "perspective"});
    s.extra = f.rest();
    return s;
}

std::optional<Drive> readDrive(const JsonIn& v) {
    if (!v.is_object()) return std::nullopt;
    Drive d;
    Fields f(v);
    const auto id = readId(f.get("id"));
    if (!id) return std::nullopt;
    d.id = *id;
    Fields t(orNull(f.get("target")));
    if (auto oid = readId(t.get("objectId"))) d.target.objectId = *oid;
    if (const JsonIn* m = t.get("member");
        m && m->is_string() && (*m == "sun" || *m == "carrier" || *m == "ring"))
        d.target.member = m->get<std::string>();
    d.target.extra = t.rest();
    f.number("rpm", d.rpm, -L::kMaxSpeed, L::kMaxSpeed);
    Fields l(orNull(f.get("load")));
    l.choice("mode", d.load.mode, {"torque", "power"});
    l.number("value", d.load.value, -L::kMaxLoad, L::kMaxLoad);
    d.load.extra = l.rest();
    d.extra = f.rest();
    return d;
}

bool finiteNumber(const JsonIn* j) { return j && j->is_number() && std::isfinite(j->get<double>()); }

std::optional<SavedView> readView(const JsonIn* v) {
    if (!v || !v->is_object()) return std::nullopt;
    SavedView view;
    Fields f(*v);
    f.choice("mode", view.mode, {"2d", "3d"});
    Fields v2(orNull(f.get("v2")));
    const JsonIn* c = v2.get("c");
    const JsonIn* k = v2.get("k");
    if (!c || !c->is_array() || c->size() != 2 || !finiteNumber(&(*c)[0]) ||
        !finiteNumber(&(*c)[1]) || !finiteNumber(k) || !(k->get<double>() > 0))
        return std::nullopt;
    view.c = {(*c)[0].get<double>(), (*c)[1].get<double>()};
    view.k = k->get<double>();
    if (const JsonIn* v3 = f.get("v3"); v3 && v3->is_object()) {
        Fields g(*v3);
        const JsonIn* t = g.get("t");
        const JsonIn *y = g.get("y"), *p = g.get("p"), *d = g.get("d");
        if (t && t->is_array() && t->size() == 3 && finiteNumber(&(*t)[0]) &&
            finiteNumber(&(*t)[1]) && finiteNumber(&(*t)[2]) && finiteNumber(y) &&
            finiteNumber(p) && finiteNumber(d)) {
            view.v3 = SavedView::View3{
                {(*t)[0].get<double>(), (*t)[1].get<double>(), (*t)[2].get<double>()},
                y->get<double>(),
                p->get<double>(),
                d->get<double>()};
        }
    }
    view.extra = f.rest();
    return view;
}

// Keeps only the objects the root reaches through `parentId`; everything else
// (orphans, loops, subtrees hanging from them) goes. Iterative and linear.
void pruneTree(Document& doc) {
    auto& root = doc.objects.at(doc.rootId);
    root.parentId.reset();
    root.connection.reset();
    std::map<ObjectId, std::vector<ObjectId>> children = childIndex(doc);
    std::set<ObjectId> reached{doc.rootId};
    std::deque<ObjectId> queue{doc.rootId};
    while (!queue.empty()) {
        const ObjectId id = queue.front();
        queue.pop_front();
        auto it = children.find(id);
        if (it == children.end()) continue;
        for (ObjectId c : it->second)
            if (reached.insert(c).second) queue.push_back(c);
    }
    std::erase_if(doc.objects, [&](const auto& e) { return !reached.count(e.first); });
    for (auto& [id, o] : doc.objects)
        if (id != doc.rootId && !o.connection) o.connection = "mesh";
}

}  // namespace

Result<Document> normalizeDocument(const JsonIn& value) {
    if (!value.is_object()) return Error{"The text is not a design document."};
    Fields top(value);
    const JsonIn* objects = top.get("objects");
    if (!objects || !objects->is_object()) return Error{"The document has no objects."};
    if (objects->size() > L::kMaxObjects)
        return Error{"The document has more than " + std::to_string(L::kMaxObjects) +
                     " objects."};
    const JsonIn* rootId = top.get("rootId");
    if (!rootId || rootId->is_null()) return Error{"The document names no root object."};

    Document doc;
    doc.settings = readSettings(orNull(top.get("settings")));
    doc.version = 1;
    top.get("version");

    for (auto it = objects->begin(); it != objects->end(); ++it) {
        const auto id = idFromKey(it.key());
        const JsonIn& v = it.value();
        if (!id || !v.is_object()) continue;
        auto type = v.find("type");
        if (type == v.end() || !type->is_string() || !isObjectType(type->get<std::string>()))
            continue;
        doc.objects.emplace(*id, readObject(v, type->get<std::string>(), *id));
    }
    const auto root = readId(rootId);
    if (!root || !doc.objects.count(*root))
        return Error{"The document's root object is missing."};
    doc.rootId = *root;
    pruneTree(doc);

    ObjectId nextId = 0;
    top.integer("nextId", nextId, ObjectId{0}, L::kMaxId + 1);
    doc.nextId = std::max(nextId, doc.objects.rbegin()->first + 1);

    if (const JsonIn* drives = top.get("drives"); drives && drives->is_array()) {
        std::set<std::int64_t> ids;
        for (const auto& d : *drives)
            if (auto drive = readDrive(d); drive && ids.insert(drive->id).second)
                doc.drives.push_back(std::move(*drive));
    }
    if (doc.drives.empty()) doc.drives = {Drive{}};
    std::int64_t nextDriveId = 0;
    top.integer("nextDriveId", nextDriveId, std::int64_t{0}, L::kMaxId + 1);
    std::int64_t largest = 0;
    for (const auto& d : doc.drives) largest = std::max(largest, d.id);
    doc.nextDriveId = std::max(nextDriveId, largest + 1);

    if (const JsonIn* sel = top.get("selectedId"); sel && !sel->is_null()) {
        const auto id = readId(sel);
        doc.selectedId = id && doc.objects.count(*id) ? *id : doc.rootId;
    }
    doc.view = readView(top.get("view"));
    doc.extra = top.rest();
    normalizeDrives(doc);
    return doc;
}

Result<Document> readDocument(std::string_view text) {
    auto json = parseJson(text);
    if (!json) return Error{json.error()};
    return normalizeDocument(*json);
}

}  // namespace tw::model
