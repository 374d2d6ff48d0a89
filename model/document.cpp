// Defaults, derived values and the drive rules of the design document. Reading
// from JSON lives in document_read.cpp, writing in document_write.cpp.
#include "model/document.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

namespace tw::model {

bool isWheelSet(ObjectType type) {
    switch (type) {
        case ObjectType::Chain:
        case ObjectType::Belt:
            return true;
        case ObjectType::Gear:
        case ObjectType::Internal:
        case ObjectType::Rack:
        case ObjectType::Planetary:
            return false;
    }
    return false;
}
bool isMeshingType(ObjectType type) {
    switch (type) {
        case ObjectType::Gear:
        case ObjectType::Internal:
        case ObjectType::Rack:
            return true;
        case ObjectType::Planetary:
        case ObjectType::Chain:
        case ObjectType::Belt:
            return false;
    }
    return false;
}

namespace {

Bore roundBore(double d) {
    Bore b;
    b.type = BoreType::Round;
    b.d = d;
    return b;
}

Wheel chainWheel(int n, double holeD) {
    Wheel w;
    w.N = n;
    w.hole = roundBore(holeD);
    return w;
}

Wheel beltWheel(int n, double diameter, double holeD) {
    Wheel w;
    w.N = n;
    w.D = diameter;
    w.hole = roundBore(holeD);
    return w;
}

}  // namespace

// The reader starts from this object too and overwrites what a file gives, so a default changed
// here also changes what files with missing keys turn into.
DesignObject createObject(ObjectType type, ObjectId id) {
    DesignObject o;
    o.id = id;
    o.type = type;
    o.hole = roundBore(5);
    if (o.type == ObjectType::Internal) o.N = 30;
    if (o.type == ObjectType::Planetary) {
        o.sunHole = roundBore(4);
        o.planetHole = roundBore(3);
    }
    if (o.type == ObjectType::Chain) {
        o.wheels = {chainWheel(18, 5), chainWheel(12, 4)};
        o.distanceTarget = 70;
        o.chamfer = 10 * kPi / 180;
    }
    if (o.type == ObjectType::Belt) {
        o.wheels = {beltWheel(20, 30, 6), beltWheel(32, 50, 8)};
        o.distanceTarget = 90;
        o.thickness = 8;
    }
    return o;
}

Document defaultDocument() {
    Document doc;
    doc.drives = {Drive{}};
    doc.objects.emplace(1, createObject(ObjectType::Gear, 1));
    doc.rootId = 1;
    doc.nextId = 2;
    doc.nextDriveId = 2;
    doc.selectedId = 1;
    return doc;
}

// Rebuilds the list rather than editing it: the first drive stays, and a later one survives only
// when it targets a planetary member whose role is Input2. The result is ordered by object id,
// then sun, carrier, ring, and running it again changes nothing.
void normalizeDrives(Document& doc) {
    if (doc.drives.empty()) {
        Drive d;
        d.id = doc.nextDriveId++;
        doc.drives.push_back(d);
    }
    // Whatever the first drive targeted, it now turns the root as a whole; its speed, load and id
    // stay.
    doc.drives.front().target.objectId = doc.rootId;
    doc.drives.front().target.member.reset();

    // Existing drives by target, the first of each kept.
    std::map<std::pair<ObjectId, std::string>, size_t> byTarget;
    // Starts at 1 because the first drive already has its place. emplace does not overwrite, so of
    // two drives on one target the earlier wins. A drive without a member is filed under an empty
    // text, which no lookup below asks for.
    for (size_t i = 1; i < doc.drives.size(); ++i) {
        const auto& t = doc.drives[i].target;
        byTarget.emplace(std::pair{t.objectId, t.member.value_or("")}, i);
    }
    std::vector<Drive> next{doc.drives.front()};
    for (const auto& [id, obj] : doc.objects) {
        if (obj.type != ObjectType::Planetary) continue;
        const std::pair<const char*, const Role*> members[] = {
            {"sun", &obj.roles.sun}, {"carrier", &obj.roles.carrier}, {"ring", &obj.roles.ring}};
        for (const auto& [member, role] : members) {
            if (*role != Role::Input2) continue;
            if (auto it = byTarget.find({id, member}); it != byTarget.end()) {
                next.push_back(doc.drives[it->second]);
            } else {
                // The record's own defaults are 6 rpm and a load of 1; a newly made second input
                // starts at zero for both instead.
                Drive d;
                d.id = doc.nextDriveId++;
                d.target.objectId = id;
                d.target.member = member;
                d.rpm = 0;
                d.load.value = 0;
                next.push_back(d);
            }
        }
    }
    doc.drives = std::move(next);
}

bool isViewSetting(std::string_view key) {
    for (std::string_view k : kViewSettings)
        if (k == key) return true;
    return false;
}

// Copies the same eleven fields that kViewSettings names, so a new view setting has to be added in
// both places. Unit system, scale, curve tolerance and the unknown keys of the target stay as they
// are.
void copyViewSettings(Document& target, const Document& source) {
    auto& t = target.settings;
    const auto& s = source.settings;
    t.theme = s.theme;
    t.visibility = s.visibility;
    t.grid = s.grid;
    t.guides = s.guides;
    t.labels = s.labels;
    t.centerMarks = s.centerMarks;
    t.curveTypes = s.curveTypes;
    t.bezierNodes = s.bezierNodes;
    t.lineOfAction = s.lineOfAction;
    t.lostMotion = s.lostMotion;
    t.projection = s.projection;
}

std::vector<ObjectId> childrenOf(const Document& doc, ObjectId id) {
    std::vector<ObjectId> out;
    for (const auto& [cid, obj] : doc.objects)
        if (obj.parentId && *obj.parentId == id) out.push_back(cid);
    return out;
}

// An object without children has no entry, so look it up with find. A parent id that is not in the
// document does get one.
std::map<ObjectId, std::vector<ObjectId>> childIndex(const Document& doc) {
    std::map<ObjectId, std::vector<ObjectId>> out;
    for (const auto& [cid, obj] : doc.objects)
        if (obj.parentId) out[*obj.parentId].push_back(cid);
    return out;
}

std::string_view displayName(ObjectType type) {
    switch (type) {
        case ObjectType::Gear:
            return "Spur Gear";
        case ObjectType::Internal:
            return "Internal Gear";
        case ObjectType::Rack:
            return "Rack Gear";
        case ObjectType::Planetary:
            return "Planetary Gear Set";
        case ObjectType::Chain:
            return "Chain Wheel Set";
        case ObjectType::Belt:
            return "Belt Wheel Set";
    }
    return "";
}

// A planetary set reads ring, planet, sun: the defaults give "N30-9-12", a new chain "N18/12" and
// a new rack "L16".
std::string teethTag(const DesignObject& o) {
    if (o.type == ObjectType::Gear || o.type == ObjectType::Internal)
        return fmt::format("N{}", o.N);
    if (o.type == ObjectType::Rack) return fmt::format("L{}", o.teeth);
    if (o.type == ObjectType::Planetary)
        return fmt::format("N{}-{}-{}", o.ringN, o.planetN, o.sunN);
    if (isWheelSet(o.type)) return fmt::format("N{}/{}", o.wheels[0].N, o.wheels[1].N);
    return "";
}

Transverse transverse(const DesignObject& o) {
    const bool hasModule = !isWheelSet(o.type);
    const double module = hasModule ? o.module : 0;
    const double pa = hasModule ? o.pressureAngle : 0;
    const double shift =
        (o.type == ObjectType::Gear || o.type == ObjectType::Internal) ? o.shift : 0;
    // The helix record holds an angle of 20° by default even for a spur form, so the form decides
    // whether the angle counts.
    const double beta =
        (!isWheelSet(o.type) && o.helix.form != HelixForm::Spur) ? o.helix.angle : 0;
    Transverse t;
    t.beta = beta;
    const double cb = std::cos(beta);
    t.m = module / cb;
    // With module 2 and both angles at 20°, cb is 0.9397, so m is about 2.128 and alpha about
    // 21.17°. Without a helix the pressure angle is passed on as it is, free of the rounding a
    // trip through tan and atan could add.
    t.alpha = beta != 0 ? std::atan(std::tan(pa) / cb) : pa;
    t.x = shift * cb;
    return t;
}

double grooveWidth(const DesignObject& o) {
    const double t = o.thickness;
    const double g = o.helix.gap ? *o.helix.gap : 0.25 * t;
    // At thickness 6 the automatic groove is 1.5, and a given gap is held between 0.12 and 4.8, so
    // a gap of 10 becomes 4.8. A negative thickness would swap the bounds, which std::clamp does
    // not allow.
    return std::clamp(g, 0.02 * t, 0.8 * t);
}

// External gears mesh with opposite hands, an internal pair with equal ones: the planet is
// opposite to the sun and the ring matches the planet. Any name but "sun" gets the opposite hand.
Hand memberHand(const DesignObject& o, std::string_view member) {
    const Hand sun = o.helix.hand;
    if (member == "sun") return sun;
    return sun == Hand::Right ? Hand::Left : Hand::Right;
}

}  // namespace tw::model
