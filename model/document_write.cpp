// The JSON form of the document: keys in the order a new document has them,
// then any keys the reader did not know, unchanged.
#include <cmath>

#include "model/document.h"

namespace tw::model {

namespace {

// Appends without the key search of operator[]: the reader puts only keys it
// does not know into `extra`, so they never collide with the ones written here,
// and a stranger's object with a million keys stays linear.
void appendExtra(Json& j, const JsonIn& extra) {
    // The guard matters because `it.key()` below works only on iterators of an object; an `extra`
    // that is null or of another kind adds nothing.
    if (!extra.is_object()) return;
    // `j` must already be an object, since `get_ref` throws on a type mismatch. `emplace_back`
    // adds at the end of its member list, so the extras land behind the keys written so far. That
    // is why the callers here make this their last step before handing the object on.
    auto& members = j.get_ref<Json::object_t&>();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        members.emplace_back(it.key(), Json(it.value()));
}

// Keeps the key in the output when there is no value: an empty optional becomes null, so `gap` is
// present either way. `boreJson` and `view` do the opposite and leave the key out.
template <typename T>
Json optional(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

Json helixJson(const Helix& h) {
    Json j = Json::object();
    j["form"] = h.form;
    j["angle"] = h.angle;
    j["hand"] = h.hand;
    j["gap"] = optional(h.gap);
    appendExtra(j, h.extra);
    return j;
}

Json screwsJson(const Screws& s) {
    Json j = Json::object();
    j["count"] = s.count;
    j["r"] = s.r;
    j["d"] = s.d;
    j["angle"] = s.angle;
    appendExtra(j, s.extra);
    return j;
}

Json hubJson(const Hub& h) {
    Json j = Json::object();
    j["side"] = h.side;
    j["d"] = h.d;
    j["w"] = h.w;
    appendExtra(j, h.extra);
    return j;
}

// Only `type` is certain to be written. Each optional dimension appears only when set, so a bore
// with just `d` and `flat` gives the keys `type`, `d`, `flat` and no nulls.
Json boreJson(const Bore& b) {
    Json j = Json::object();
    j["type"] = b.type;
    if (b.d) j["d"] = *b.d;
    if (b.flat) j["flat"] = *b.flat;
    if (b.af) j["af"] = *b.af;
    // An explicit key size wins over `keyAuto`: with both set, the object with `b` and `t2` is
    // written and "auto" is not. With neither, there is no `key` member at all.
    if (b.key) {
        j["key"] = Json{{"b", b.key->b}, {"t2", b.key->t2}};
    } else if (b.keyAuto) {
        j["key"] = "auto";
    }
    if (b.size) j["size"] = *b.size;
    if (b.count) j["count"] = *b.count;
    if (b.bcd) j["bcd"] = *b.bcd;
    if (b.bore) j["bore"] = *b.bore;
    if (b.clearance) j["clearance"] = *b.clearance;
    if (b.angle) j["angle"] = *b.angle;
    appendExtra(j, b.extra);
    return j;
}

// `type` is the type of the object that owns the wheel, and it decides the keys: `D` only for a
// belt, `hub` only for a chain.
Json wheelJson(const Wheel& w, ObjectType type) {
    Json j = Json::object();
    j["N"] = w.N;
    if (type == ObjectType::Belt) j["D"] = w.D;
    j["hole"] = boreJson(w.hole);
    j["screws"] = screwsJson(w.screws);
    if (type == ObjectType::Chain) j["hub"] = hubJson(w.hub);
    appendExtra(j, w.extra);
    return j;
}

Json rolesJson(const Roles& r) {
    Json j = Json::object();
    j["sun"] = r.sun;
    j["carrier"] = r.carrier;
    j["ring"] = r.ring;
    appendExtra(j, r.extra);
    return j;
}

}  // namespace

Json toJson(const DesignObject& o) {
    Json j = Json::object();
    j["id"] = o.id;
    j["type"] = word(o.type);
    j["name"] = o.name;
    j["parentId"] = optional(o.parentId);
    j["connection"] = o.connection ? Json(word(*o.connection)) : Json(nullptr);
    j["angle"] = o.angle;
    j["loadShare"] = optional(o.loadShare);
    j["x"] = o.x;
    j["y"] = o.y;
    // A `DesignObject` has the fields of every type, but only those of its own type are written. A
    // value left in `teeth` on a gear, for instance, is dropped here. A new field has to be added
    // to each branch that uses it, at the place where its key should stand.
    const ObjectType t = o.type;
    if (t == ObjectType::Gear || t == ObjectType::Internal) {
        j["N"] = o.N;
        j["module"] = o.module;
        j["pressureAngle"] = o.pressureAngle;
        j["shift"] = o.shift;
        j["backlash"] = o.backlash;
        if (t == ObjectType::Internal) j["rim"] = o.rim;
        j["thickness"] = o.thickness;
        if (t == ObjectType::Gear) j["hole"] = boreJson(o.hole);
        j["screws"] = screwsJson(o.screws);
    } else if (t == ObjectType::Rack) {
        j["teeth"] = o.teeth;
        j["module"] = o.module;
        j["pressureAngle"] = o.pressureAngle;
        j["bodyHeight"] = o.bodyHeight;
        j["thickness"] = o.thickness;
        j["display"] = o.display;
        j["endMargin"] = optional(o.endMargin);
    } else if (t == ObjectType::Planetary) {
        j["sunN"] = o.sunN;
        j["planetN"] = o.planetN;
        j["ringN"] = o.ringN;
        j["planets"] = o.planets;
        j["module"] = o.module;
        j["pressureAngle"] = o.pressureAngle;
        j["backlash"] = o.backlash;
        j["autoShift"] = o.autoShift;
        j["rim"] = o.rim;
        j["thickness"] = o.thickness;
        j["roles"] = rolesJson(o.roles);
        j["sunHole"] = boreJson(o.sunHole);
        j["planetHole"] = boreJson(o.planetHole);
        j["ringScrews"] = screwsJson(o.ringScrews);
    } else if (t == ObjectType::Chain || t == ObjectType::Belt) {
        // The key is the type's own word, the same string already stored under `type`, and its
        // value comes from the matching member.
        j[std::string(word(t))] = t == ObjectType::Chain ? o.chain : o.belt;
        j["wheels"] = Json::array({wheelJson(o.wheels[0], t), wheelJson(o.wheels[1], t)});
        j["distanceTarget"] = o.distanceTarget;
        if (t == ObjectType::Chain) j["chamfer"] = optional(o.chamfer);
        if (t == ObjectType::Belt) j["thickness"] = o.thickness;
    }
    // Written for every type, so it stands outside the branches and follows their keys.
    j["helix"] = helixJson(o.helix);
    appendExtra(j, o.extra);
    return j;
}

Json toJson(const Document& doc) {
    Json j = Json::object();
    j["version"] = doc.version;
    const Settings& s = doc.settings;
    // A braced list whose entries are all pairs starting with a string becomes an object, with its
    // keys in the order listed. An entry that breaks this pattern would turn the whole list into
    // an array.
    Json settings = {{"unitSystem", s.unitSystem},
                     {"scale", s.scale},
                     {"curveTolerance", s.curveTolerance},
                     {"theme", s.theme},
                     {"visibility", s.visibility},
                     {"grid", s.grid},
                     {"guides", s.guides},
                     {"labels", s.labels},
                     {"centerMarks", s.centerMarks},
                     {"curveTypes", s.curveTypes},
                     {"bezierNodes", s.bezierNodes},
                     {"lineOfAction", s.lineOfAction},
                     {"lostMotion", s.lostMotion},
                     {"projection", s.projection}};
    // Has to come before the move below, which gives the contents of `settings` away.
    appendExtra(settings, s.extra);
    j["settings"] = std::move(settings);

    Json drives = Json::array();
    for (const Drive& d : doc.drives) {
        Json target = {{"objectId", d.target.objectId}, {"member", optional(d.target.member)}};
        appendExtra(target, d.target.extra);
        Json load = {{"mode", d.load.mode}, {"value", d.load.value}};
        appendExtra(load, d.load.extra);
        Json dj = {{"id", d.id}, {"target", target}, {"rpm", d.rpm}, {"load", load}};
        appendExtra(dj, d.extra);
        drives.push_back(std::move(dj));
    }
    j["drives"] = std::move(drives);

    Json objects = Json::object();
    // Adds straight to the member list, so no search runs for each object and the cost stays
    // linear. Nothing here checks for duplicates: the ids in `doc.objects` must be distinct, or
    // the text would hold the same key twice. The reference must not be used once `objects` is
    // moved.
    auto& members = objects.get_ref<Json::object_t&>();
    // JSON keys are strings, so id 12 is stored under "12"; the object also carries its number in
    // its own `id`.
    for (const auto& [id, o] : doc.objects) members.emplace_back(std::to_string(id), toJson(o));
    j["objects"] = std::move(objects);
    j["rootId"] = doc.rootId;
    j["nextId"] = doc.nextId;
    j["nextDriveId"] = doc.nextDriveId;
    j["selectedId"] = optional(doc.selectedId);
    if (doc.view) {
        const SavedView& v = *doc.view;
        // The inner braces follow the same pair rule: `c` holds two numbers, so it becomes an
        // array, while `v2` becomes an object. With c = 1.5, 2.5 and k = 0.5 the result is
        // {"c":[1.5,2.5],"k":0.5}.
        Json view = {{"mode", v.mode}, {"v2", {{"c", {v.c[0], v.c[1]}}, {"k", v.k}}}};
        // `v3` is left out when unset, and otherwise comes after `v2` and ahead of the unknown
        // keys.
        if (v.v3)
            view["v3"] = {{"t", {v.v3->t[0], v.v3->t[1], v.v3->t[2]}},
                          {"y", v.v3->y},
                          {"p", v.v3->p},
                          {"d", v.v3->d}};
        appendExtra(view, v.extra);
        j["view"] = std::move(view);
    }
    appendExtra(j, doc.extra);
    return j;
}

std::string documentText(const Document& doc, JsonLayout layout) {
    std::string text = writeJson(toJson(doc), layout);
    // Only the file layout ends with a newline; any other layout returns the text just as
    // `writeJson` made it.
    if (layout == JsonLayout::File) text += '\n';
    return text;
}

}  // namespace tw::model
