// The rules that keep a design physically meaningful while it is edited — which
// type may hang on which and how, what mating gears must share — and the
// operations that change the tree. Each works on the document in place; none
// talks to the user: a refused operation returns a reason (type changes) or
// does nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"

namespace tw::model {

/// Connections a child of `childType` may have to a parent of `parentType`; the first is the
/// fallback.
std::vector<Connection> allowedConnections(ObjectType parentType, ObjectType childType);
/// Any type but a rack may be the driver.
bool canBeDriver(ObjectType type);
/// `wanted` when allowed, else mesh when allowed, else the first allowed, else none.
std::optional<Connection> defaultConnection(ObjectType parentType, ObjectType childType,
                                            std::optional<Connection> wanted = {});

struct Outcome {
    bool ok = true;
    std::string reason;
};

/// Whether object `id` may become `newType`, and why not.
Outcome checkTypeChange(const Document& doc, ObjectId id, ObjectType newType);

/// What an object last had in each type it was changed away from.
using TypeBank = std::map<ObjectType, DesignObject>;

/// Adds a default child of `type` under `parentId`, placed clear of its siblings; its id.
std::optional<ObjectId> addChildObject(Document& doc, ObjectId parentId, ObjectType type);
/// Removes an object and its subtree (never the root); the removed ids, subtrees first.
std::vector<ObjectId> removeObject(Document& doc, ObjectId id);
/// A fresh default document that keeps the settings and any other top-level keys.
void clearDocument(Document& doc);
/// Changes the type, keeping what the two types share; the bank keeps the rest.
Outcome changeObjectType(Document& doc, ObjectId id, ObjectType newType, TypeBank& bank);
/// Switches a child between axle and mesh; false when not allowed.
bool setConnection(Document& doc, ObjectId id, Connection connection);

struct TeethRange {
    int min = 0;
    int max = 0;
};
/// The tooth counts a "gear" or "internal" object may take beside its mates.
TeethRange teethRange(const Document& doc, ObjectId id);
void clampTeeth(Document& doc, ObjectId id);

/// The teeth one row of a planetary set ("sun", "planet" or "ring") may take so
/// that the ring still equals sun + 2 × planet with all three within their limits.
TeethRange planetaryTeethRange(const Document& doc, ObjectId id, std::string_view member);
/// Sets one tooth row of a planetary set and the dependent one (a sun or planet
/// row sets the ring, the ring row the sun); false, changing nothing, when that
/// would take any of the three past its limits.
bool setPlanetaryTeeth(Document& doc, ObjectId id, std::string_view member, int value);

/// The object and everything reached from it over mesh connections between meshing types.
std::vector<ObjectId> meshGroup(const Document& doc, ObjectId id);
/// Copies module and pressure angle from the parent over the mesh group and re-spreads the helix.
void syncWithParent(Document& doc, ObjectId id);

/// The fields mating gears share.
enum class MeshValue { Module, PressureAngle };
/// Sets one shared value on the whole mesh group (on the object alone when it does not mesh).
void setOnMeshGroup(Document& doc, ObjectId id, MeshValue key, double value);

/// Changes to a helix record; unset fields stay.
struct HelixChanges {
    std::optional<HelixForm> form;
    std::optional<double> angle;
    std::optional<Hand> hand;
    std::optional<std::optional<double>> gap;
};
/// Updates the helix of `id` and spreads form, angle, gap and alternating hands over its mesh
/// group.
void applyHelix(Document& doc, ObjectId id, const HelixChanges& changes = {});

/// Sets a planetary member's role ("sun", "carrier", "ring"), swapping to keep the roles
/// consistent.
void setRole(Document& doc, ObjectId planetaryId, std::string_view member, Role role);
/// Removes an extra drive; a member it drove becomes "fixed".
void removeDrive(Document& doc, std::int64_t driveId);

}  // namespace tw::model
