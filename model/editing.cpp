// The editing rules of the design tree and the operations that change it.
#include "model/editing.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "model/limits.h"

namespace tw::model {

namespace {

// Changes a Document's object tree in place, where a link is the parentId and connection stored on
// the child. Adding, retyping and reconnecting ask allowedConnections before they touch anything.
// Then come the repairs: syncWithParent or applyHelix spreads shared values along mesh links, and
// clampTeeth pulls the tooth count into the range the mates leave. The connection must be settled
// before these repairs, since both the mesh group and the tooth range are read from it.
bool isInvoluteGear(ObjectType t) {
    return t == ObjectType::Gear || t == ObjectType::Internal;
}
bool hasModule(ObjectType t) {
    return !isWheelSet(t);
}

DesignObject* find(Document& doc, ObjectId id) {
    auto it = doc.objects.find(id);
    return it == doc.objects.end() ? nullptr : &it->second;
}
const DesignObject* find(const Document& doc, ObjectId id) {
    auto it = doc.objects.find(id);
    return it == doc.objects.end() ? nullptr : &it->second;
}

// The link counts only when the child is marked as mesh, its parent exists and both types can
// mesh, so a mark left on an unsuitable pair joins nothing.
bool meshesWithParent(const Document& doc, const DesignObject& o) {
    if (!o.parentId || o.connection != Connection::Mesh) return false;
    const DesignObject* p = find(doc, *o.parentId);
    return p && isMeshingType(p->type) && isMeshingType(o.type);
}

// Mesh neighbours of an object: the parent first, then children in ascending id order.
std::vector<ObjectId> meshNeighbours(const Document& doc,
                                     const std::map<ObjectId, std::vector<ObjectId>>& children,
                                     ObjectId id) {
    std::vector<ObjectId> out;
    const DesignObject* o = find(doc, id);
    if (!o || !isMeshingType(o->type)) return out;
    if (meshesWithParent(doc, *o)) out.push_back(*o->parentId);
    if (auto it = children.find(id); it != children.end())
        for (ObjectId c : it->second)
            if (meshesWithParent(doc, doc.objects.at(c))) out.push_back(c);
    return out;
}

// The result lies between 0 and π whichever way round the angles are given: 350° and 10° differ by
// 340°, and the shorter way, 20°, is returned.
double angularDistance(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

// Tries 0°, 15°, 30° and so on up to 345° and takes the first that is clear of all taken
// directions. With one mate at 0° the answer is 60°; with mates at 0° and 60° it is 120°.
double freeDirection(const Document& doc, const DesignObject& parent) {
    std::vector<double> taken;
    for (ObjectId c : childrenOf(doc, parent.id)) {
        const DesignObject& o = doc.objects.at(c);
        // Axle children other than wheel sets take up no direction around the parent.
        if (o.connection == Connection::Mesh || isWheelSet(o.type)) taken.push_back(o.angle);
    }
    if (parent.parentId && parent.connection == Connection::Mesh)
        taken.push_back(parent.angle + kPi);
    for (int k = 0; k < 24; ++k) {
        const double a = k * 15 * kPi / 180;
        // The small margin makes a gap of 55° count as blocked despite rounding: a mate at 5°
        // rules out 60°, and 75° is chosen.
        if (std::all_of(taken.begin(), taken.end(),
                        [&](double t) { return angularDistance(a, t) > 55 * kPi / 180 + 1e-12; }))
            return a;
    }
    // No candidate was clear, as with mates at every 60°, so the child starts at 0 whatever is
    // already there.
    return 0;
}

// Tip radius as the rack sees it: transverse module times (N/2 + 1).
double tipOnRack(const DesignObject& o, double module, const Helix& helix) {
    // Zero lets the caller add the result without checking the type. For a spur gear of module 2
    // with 20 teeth the radius is 2 × (10 + 1) = 22.
    if (!isInvoluteGear(o.type)) return 0;
    // A spur gear may still carry a helix angle, because applyHelix can set the form to spur
    // without clearing it, so the form decides whether the angle counts.
    const double beta = helix.form != HelixForm::Spur ? helix.angle : 0;
    return module / std::cos(beta) * (o.N / 2.0 + 1);
}

// Under a rack, a child's angle field holds a distance along the rack, not a direction. The new
// gear goes beyond the farthest mate, with the rack's parent gear standing at distance 0.
double freeContactDistance(const Document& doc, const DesignObject& rack,
                           const DesignObject& gear) {
    double d = 0;
    const DesignObject* reference = rack.parentId ? find(doc, *rack.parentId) : nullptr;
    for (ObjectId c : childrenOf(doc, rack.id)) {
        const DesignObject& o = doc.objects.at(c);
        if (c == gear.id || o.connection != Connection::Mesh) continue;
        // Equality lets a child at distance 0 replace the parent gear as the reference, and the
        // later of two children at the same distance wins. Children at negative distances are
        // passed over.
        if (o.angle >= d) {
            d = o.angle;
            reference = &o;
        }
    }
    const double tipRef =
        reference ? tipOnRack(*reference, reference->module, reference->helix) : 0;
    // Both tip radii plus two modules of clearance, rounded up. With module 2 and spur gears of 20
    // teeth, the first goes to 0 + 22 + 22 + 4 = 48 and the next to 96. The new gear is measured
    // with the rack's module because syncWithParent will give it that one.
    return std::ceil(d + tipRef + tipOnRack(gear, rack.module, rack.helix) + 2 * rack.module);
}

}  // namespace

std::vector<Connection> allowedConnections(ObjectType parent, ObjectType child) {
    // Racks must be dealt with first, as the last return would otherwise offer them an axle. An
    // empty list means that the two types can't be joined at all.
    if (parent == ObjectType::Rack || child == ObjectType::Rack) {
        if ((parent == ObjectType::Rack && child == ObjectType::Gear) ||
            (parent == ObjectType::Gear && child == ObjectType::Rack))
            return {Connection::Mesh};
        return {};
    }
    if (isInvoluteGear(parent) && isInvoluteGear(child)) {
        if (parent == ObjectType::Internal && child == ObjectType::Internal)
            return {Connection::Axle};
        return {Connection::Axle, Connection::Mesh};
    }
    return {Connection::Axle};
}

bool canBeDriver(ObjectType type) {
    return type != ObjectType::Rack;
}

std::optional<Connection> defaultConnection(ObjectType parentType, ObjectType childType,
                                            std::optional<Connection> wanted) {
    const auto allowed = allowedConnections(parentType, childType);
    auto has = [&](Connection c) {
        return std::find(allowed.begin(), allowed.end(), c) != allowed.end();
    };
    // Keeps an existing link through a type change where possible: a gear on an axle stays on it,
    // although mesh would be the default for a new one. Two internals that were to mesh fall back
    // to axle.
    if (wanted && has(*wanted)) return *wanted;
    if (has(Connection::Mesh)) return Connection::Mesh;
    if (!allowed.empty()) return allowed.front();
    return std::nullopt;
}

Outcome checkTypeChange(const Document& doc, ObjectId id, ObjectType newType) {
    const DesignObject* o = find(doc, id);
    if (!o) return {false, "No object"};
    if (o->type == newType) return {};
    if (id == doc.rootId || !o->parentId) {
        // A parent id that finds no object raises no objection here; the children are still
        // checked.
        if (!canBeDriver(newType)) return {false, "The driver can't be a rack"};
    } else if (const DesignObject* p = find(doc, *o->parentId);
               p && allowedConnections(p->type, newType).empty()) {
        return {false, std::string(displayName(newType)) + " can't connect to a " +
                           std::string(displayName(p->type))};
    }
    // Children can veto the change too: a gear with a rack below it can't become an internal. The
    // first child that doesn't fit gives the reason.
    for (ObjectId c : childrenOf(doc, id)) {
        const DesignObject& child = doc.objects.at(c);
        if (allowedConnections(newType, child.type).empty())
            return {false, "Child #" + std::to_string(c) + " (" +
                               std::string(displayName(child.type)) + ") can't connect to a " +
                               std::string(displayName(newType))};
    }
    return {};
}

std::optional<ObjectId> addChildObject(Document& doc, ObjectId parentId, ObjectType type) {
    const DesignObject* parent = find(doc, parentId);
    if (!parent || allowedConnections(parent->type, type).empty()) return std::nullopt;
    // Taken after the checks, so a refused call uses up no id.
    const ObjectId id = doc.nextId++;
    DesignObject o = createObject(type, id);
    o.parentId = parentId;
    // Must be set before the placing below, which depends on whether the child meshes.
    o.connection = defaultConnection(parent->type, type);
    if (parent->type == ObjectType::Rack) {
        o.angle = freeContactDistance(doc, *parent, o);
    } else if (o.connection == Connection::Mesh || isWheelSet(type)) {
        o.angle = freeDirection(doc, *parent);
    }
    // Read before the emplace, so nothing after it relies on the parent pointer once the container
    // has changed.
    const bool underInternal = parent->type == ObjectType::Internal;
    const int parentN = parent->N;
    doc.objects.emplace(id, std::move(o));
    // Has to follow the emplace, since syncWithParent looks the object up in the document by its
    // id.
    if (doc.objects.at(id).connection == Connection::Mesh) syncWithParent(doc, id);
    DesignObject& added = doc.objects.at(id);
    // Starts the gear at least 8 teeth below its ring where it can, while clampTeeth would accept
    // a difference of 1. Under a ring of 24 teeth, a count of 20 becomes 16; clampTeeth then
    // applies the general limits.
    if (added.type == ObjectType::Gear && added.connection == Connection::Mesh && underInternal)
        added.N = std::min(added.N, std::max(4, parentN - 8));
    clampTeeth(doc, id);
    doc.selectedId = id;
    normalizeDrives(doc);
    return id;
}

std::vector<ObjectId> removeObject(Document& doc, ObjectId id) {
    if (id == doc.rootId || !doc.objects.count(id)) return {};
    const auto children = childIndex(doc);
    // Post-order without recursion: each subtree before its parent, children ascending.
    std::vector<ObjectId> removed;
    // Each entry is a node and the position of its next unvisited child. For 1 with children 2 and
    // 3, and 4 below 2, the order is 4, 2, 3, 1.
    std::vector<std::pair<ObjectId, size_t>> stack{{id, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        auto it = children.find(node);
        if (it != children.end() && next < it->second.size()) {
            // The counter goes up while the argument is evaluated, before emplace_back may move
            // the stack's storage. Neither node nor next may be used after this call.
            stack.emplace_back(it->second[next++], 0);
        } else {
            removed.push_back(node);
            stack.pop_back();
        }
    }
    // Read before the erase, as the selection may have to move to this parent.
    const std::optional<ObjectId> parent = doc.objects.at(id).parentId;
    const bool selectedGone = doc.selectedId && std::find(removed.begin(), removed.end(),
                                                          *doc.selectedId) != removed.end();
    for (ObjectId r : removed) doc.objects.erase(r);
    if (selectedGone) doc.selectedId = parent;
    normalizeDrives(doc);
    return removed;
}

void clearDocument(Document& doc) {
    // Copied member by member, because assigning the whole document would also reset what must
    // survive. A member added to Document is left alone here until it is listed.
    const Document fresh = defaultDocument();
    doc.version = fresh.version;
    doc.drives = fresh.drives;
    doc.objects = fresh.objects;
    doc.rootId = fresh.rootId;
    doc.nextId = fresh.nextId;
    doc.nextDriveId = fresh.nextDriveId;
    doc.selectedId = fresh.selectedId;
}

Outcome changeObjectType(Document& doc, ObjectId id, ObjectType newType, TypeBank& bank) {
    Outcome check = checkTypeChange(doc, id, newType);
    if (!check.ok) return check;
    DesignObject& old = doc.objects.at(id);
    if (old.type == newType) return {};
    // Saved before the object is overwritten, replacing any older copy for this type.
    bank.insert_or_assign(old.type, old);

    // The bank is keyed by type alone, so it must belong to this one object; sharing it would hand
    // over another object's values. A gear of 30 teeth that becomes planetary and then a gear
    // again gets its 30 back, subject to clampTeeth, while its name and place are the current
    // ones.
    auto banked = bank.find(newType);
    DesignObject next = banked != bank.end() ? banked->second : createObject(newType, id);
    next.id = id;
    next.type = newType;
    next.name = old.name;
    next.parentId = old.parentId;
    next.connection = old.connection;
    next.angle = old.angle;
    next.loadShare = old.loadShare;
    next.x = old.x;
    next.y = old.y;
    next.extra = old.extra;
    // A wheel set's module and pressure angle aren't carried over; a gear made from one uses its
    // banked or default values.
    if (hasModule(old.type) && hasModule(newType)) {
        next.module = old.module;
        next.pressureAngle = old.pressureAngle;
    }
    next.helix = old.helix;
    if (next.parentId) {
        const DesignObject& parent = doc.objects.at(*next.parentId);
        next.connection = defaultConnection(parent.type, newType, next.connection);
    } else {
        next.connection.reset();
    }
    old = std::move(next);

    for (ObjectId c : childrenOf(doc, id)) {
        DesignObject& child = doc.objects.at(c);
        child.connection = defaultConnection(newType, child.type, child.connection);
    }
    // With a mesh link the parent's values win, and syncWithParent ends by spreading the helix
    // from the parent. Without one, the object itself is where the spreading starts.
    if (meshesWithParent(doc, doc.objects.at(id))) {
        syncWithParent(doc, id);
    } else {
        applyHelix(doc, id);
    }
    clampTeeth(doc, id);
    normalizeDrives(doc);
    return {};
}

bool setConnection(Document& doc, ObjectId id, Connection connection) {
    DesignObject* o = find(doc, id);
    if (!o || !o->parentId) return false;
    const DesignObject* parent = find(doc, *o->parentId);
    if (!parent) return false;
    const auto allowed = allowedConnections(parent->type, o->type);
    if (std::find(allowed.begin(), allowed.end(), connection) == allowed.end()) return false;
    o->connection = connection;
    // A new mesh link brings the parent's values to this object and all it meshes with. Switching
    // to axle copies nothing, so the object keeps the values it had.
    if (connection == Connection::Mesh) syncWithParent(doc, id);
    clampTeeth(doc, id);
    return true;
}

TeethRange teethRange(const Document& doc, ObjectId id) {
    const DesignObject* o = find(doc, id);
    if (!o || !isInvoluteGear(o->type)) return {};
    TeethRange r{
        o->type == ObjectType::Internal ? limits::kInternalTeethMin : limits::kGearTeethMin,
        limits::kGearTeethMax};
    // An internal needs more teeth than any gear running inside it: with mates of 20 and 35 its
    // minimum is at least 36, and a gear inside a ring of 60 may have at most 59. Other pairs set
    // no bound.
    auto limitBy = [&](const DesignObject& mate) {
        if (o->type == ObjectType::Internal && mate.type == ObjectType::Gear)
            r.min = std::max(r.min, mate.N + 1);
        if (o->type == ObjectType::Gear && mate.type == ObjectType::Internal)
            r.max = std::min(r.max, mate.N - 1);
    };
    if (o->connection == Connection::Mesh && o->parentId)
        if (const DesignObject* p = find(doc, *o->parentId)) limitBy(*p);
    for (ObjectId c : childrenOf(doc, id)) {
        const DesignObject& child = doc.objects.at(c);
        if (child.connection == Connection::Mesh) limitBy(child);
    }
    // When the bounds cross, the minimum wins and the range shrinks to that one value, so
    // clampTeeth still has an answer.
    if (r.max < r.min) r.max = r.min;
    return r;
}

void clampTeeth(Document& doc, ObjectId id) {
    DesignObject* o = find(doc, id);
    // The type test is needed here as well: teethRange answers 0 to 0 for other types, and
    // clamping to that would wipe out N.
    if (!o || !isInvoluteGear(o->type)) return;
    const TeethRange r = teethRange(doc, id);
    o->N = std::max(r.min, std::min(r.max, o->N));
}

TeethRange planetaryTeethRange(const Document& doc, ObjectId id, std::string_view member) {
    namespace L = limits;
    const DesignObject* o = find(doc, id);
    if (!o || o->type != ObjectType::Planetary) return {};
    // The ring is always sun + 2 × planet, so each row is bounded by its own
    // limits and by what the dependent count may take.
    TeethRange r;
    if (member == "sun") {
        r = {std::max(L::kSunTeethMin, L::kRingTeethMin - 2 * o->planetN),
             std::min(L::kSunTeethMax, L::kRingTeethMax - 2 * o->planetN)};
    } else if (member == "planet") {
        // The lower bound rounds up and the upper one down, since the planet counts twice. If the
        // ring needs 25 more than the sun, 13 is the least that reaches it; if 25 is the most
        // allowed, 12 is the limit.
        r = {std::max(L::kPlanetTeethMin, (L::kRingTeethMin - o->sunN + 1) / 2),
             std::min(L::kPlanetTeethMax, (L::kRingTeethMax - o->sunN) / 2)};
    } else if (member == "ring") {
        // The planet stays as it is and the sun takes up the change, so the sun's limits bound the
        // ring.
        r = {std::max(L::kRingTeethMin, L::kSunTeethMin + 2 * o->planetN),
             std::min(L::kRingTeethMax, L::kSunTeethMax + 2 * o->planetN)};
    }
    return r;
}

bool setPlanetaryTeeth(Document& doc, ObjectId id, std::string_view member, int value) {
    namespace L = limits;
    DesignObject* o = find(doc, id);
    if (!o || o->type != ObjectType::Planetary) return false;
    // The field's own limits first, as the panel holds every entry to them.
    if (member == "sun")
        value = std::clamp(value, L::kSunTeethMin, L::kSunTeethMax);
    else if (member == "planet")
        value = std::clamp(value, L::kPlanetTeethMin, L::kPlanetTeethMax);
    else if (member == "ring")
        value = std::clamp(value, L::kRingTeethMin, L::kRingTeethMax);
    else
        return false;
    const TeethRange r = planetaryTeethRange(doc, id, member);
    // Nothing has been written yet, so a refusal leaves the set as it was. If the range is
    // crossed, with min above max, every value is refused.
    if (value < r.min || value > r.max) return false;
    if (member == "sun") o->sunN = value;
    if (member == "planet") o->planetN = value;
    // With a planet of 20, a ring of 70 gives a sun of 30, and a sun of 30 gives back a ring of
    // 70.
    if (member == "ring") {
        o->ringN = value;
        o->sunN = value - 2 * o->planetN;
    } else {
        o->ringN = o->sunN + 2 * o->planetN;
    }
    return true;
}

std::vector<ObjectId> meshGroup(const Document& doc, ObjectId id) {
    if (!doc.objects.count(id)) return {};
    const auto children = childIndex(doc);
    std::vector<ObjectId> out{id};
    std::set<ObjectId> seen{id};
    // The list is both result and queue, and it grows during the loop, so it is walked by index;
    // iterators would not survive the push_back. The set stops the walk from going back where it
    // came from.
    for (size_t i = 0; i < out.size(); ++i)
        for (ObjectId n : meshNeighbours(doc, children, out[i]))
            if (seen.insert(n).second) out.push_back(n);
    return out;
}

void syncWithParent(Document& doc, ObjectId id) {
    DesignObject* o = find(doc, id);
    if (!o || !o->parentId) return;
    const DesignObject* parent = find(doc, *o->parentId);
    // The connection isn't tested here, so callers must make sure it is a mesh link. Over an axle,
    // the parent's values would go to a group that the parent is not part of.
    if (!parent || !isMeshingType(parent->type) || !isMeshingType(o->type)) return;
    const double module = parent->module, pa = parent->pressureAngle;
    const ObjectId parentId = parent->id;
    for (ObjectId m : meshGroup(doc, id)) {
        doc.objects.at(m).module = module;
        doc.objects.at(m).pressureAngle = pa;
    }
    // Starts from the parent so that its helix prevails; starting from the child would push the
    // child's helix up the tree.
    applyHelix(doc, parentId);
}

void setOnMeshGroup(Document& doc, ObjectId id, MeshValue key, double value) {
    const DesignObject* o = find(doc, id);
    if (!o || !hasModule(o->type)) return;  // chain and belt sets have neither value
    const std::vector<ObjectId> group =
        isMeshingType(o->type) ? meshGroup(doc, id) : std::vector<ObjectId>{id};
    for (ObjectId m : group) {
        DesignObject& member = doc.objects.at(m);
        (key == MeshValue::Module ? member.module : member.pressureAngle) = value;
    }
}

void applyHelix(Document& doc, ObjectId id, const HelixChanges& changes) {
    DesignObject* o = find(doc, id);
    if (!o) return;
    Helix& h = o->helix;
    if (changes.form) h.form = *changes.form;
    if (changes.angle) h.angle = *changes.angle;
    if (changes.hand) h.hand = *changes.hand;
    // The outer optional says whether to change the gap, the inner one what to: a set outer value
    // with an empty inner one clears it.
    if (changes.gap) h.gap = *changes.gap;
    if (isWheelSet(o->type)) h.form = HelixForm::Spur;
    if (!isMeshingType(o->type)) return;

    const Helix start = h;
    const auto children = childIndex(doc);
    // Goes outward from the start, because each hand is worked out from a neighbour whose hand is
    // already settled. Having the start in the set keeps it from being overwritten on the way
    // back.
    std::set<ObjectId> seen{id};
    std::deque<ObjectId> queue{id};
    while (!queue.empty()) {
        const ObjectId cur = queue.front();
        queue.pop_front();
        const DesignObject& from = doc.objects.at(cur);
        for (ObjectId n : meshNeighbours(doc, children, cur)) {
            if (!seen.insert(n).second) continue;
            DesignObject& to = doc.objects.at(n);
            to.helix.form = start.form;
            to.helix.angle = start.angle;
            to.helix.gap = start.gap;
            // Two gears in mesh get opposite hands, other meshing pairs the same one: a left-hand
            // gear makes the gear beside it right-hand, and an internal around that second gear
            // right-hand too.
            const bool external = from.type == ObjectType::Gear && to.type == ObjectType::Gear;
            to.helix.hand = external ? (from.helix.hand == Hand::Left ? Hand::Right : Hand::Left)
                                     : from.helix.hand;
            queue.push_back(n);
        }
    }
}

void setRole(Document& doc, ObjectId planetaryId, std::string_view member, Role role) {
    DesignObject* o = find(doc, planetaryId);
    if (!o || o->type != ObjectType::Planetary) return;
    auto slot = [&](std::string_view m) -> Role* {
        if (m == "sun") return &o->roles.sun;
        if (m == "carrier") return &o->roles.carrier;
        if (m == "ring") return &o->roles.ring;
        return nullptr;
    };
    Role* mine = slot(member);
    if (!mine || *mine == role) return;
    auto still = [](Role r) { return r == Role::Fixed || r == Role::Input2; };
    // Fixed and Input2 share one place among the three members, so moving between them needs no
    // swap.
    if (!(still(*mine) && still(role))) {
        for (const char* other : {"sun", "carrier", "ring"}) {
            Role* theirs = slot(other);
            if (theirs == mine) continue;
            // The member that holds the wanted role, or the shared place, takes over this member's
            // old role. If the ring is fixed and the sun becomes Input2, the ring gets what the
            // sun had. This must come before the old role is overwritten below.
            if (*theirs == role || (still(role) && still(*theirs))) {
                *theirs = *mine;
                break;
            }
        }
    }
    *mine = role;
    normalizeDrives(doc);
}

void removeDrive(Document& doc, std::int64_t driveId) {
    // Starts at 1, so the first drive can't be removed; its id, like an unknown one, changes
    // nothing.
    for (size_t i = 1; i < doc.drives.size(); ++i) {
        if (doc.drives[i].id != driveId) continue;
        const DriveTarget& t = doc.drives[i].target;
        if (DesignObject* o = find(doc, t.objectId);
            o && o->type == ObjectType::Planetary && t.member) {
            Role* role = *t.member == "sun"       ? &o->roles.sun
                         : *t.member == "carrier" ? &o->roles.carrier
                                                  : &o->roles.ring;
            // A member that no longer has the Input2 role keeps the one it has.
            if (*role == Role::Input2) *role = Role::Fixed;
        }
        normalizeDrives(doc);
        return;
    }
}

}  // namespace tw::model
