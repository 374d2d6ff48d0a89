// Loads: for the load set on drive 1, the torque and power every object
// carries and the forces on every tooth mesh, chain and belt. The torque flows
// down the tree from the root, split at branches by the load shares, scaled at
// each mesh by the ratio of the working radii and at each set by its ratios.
// The figures are static: no friction, efficiency or inertia.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mechanics/kinematics.h"
#include "mechanics/units.h"

namespace tw::mechanics {

/// What a drive of a planetary member must supply to keep the set in balance.
struct RequiredLoad {
    double torque = 0;  // N·m
    double power = 0;   // W
};

/// One drive's load.
struct DriveLoads {
    double torque = 0;
    double power = 0;
    std::optional<RequiredLoad> required;  // drives of a planetary member only
};

/// The torque handed from a parent to one child, and the tooth forces of a mesh.
struct LoadLink {
    ObjectId childId = 0;
    double share = 0;                                  // fraction of the parent's output torque
    model::Connection kind = model::Connection::Mesh;  // the child's connection
    double T = 0;                                      // torque given to the child, N·m
    std::optional<double> Ft;                          // tooth meshes only: tangential force, N
    double Fr = 0;                                     // radial
    double Fa = 0;                                     // axial (helical teeth only)
    bool balanced = false;  // double helical or herringbone: the axial forces cancel
    double Fn = 0;          // normal force on the teeth
};

/// The torques of a planetary set's three members, N·m.
struct MemberTorques {
    double sun = 0, carrier = 0, ring = 0;
};

/// One object's loads.
struct LoadEntry {
    double Tin = 0;    // torque coming in
    double Fin = 0;    // force coming in (a rack driven by a gear)
    double Tout = 0;   // torque handed on to the children
    double power = 0;  // Tin times the object's angular speed, W
    std::vector<LoadLink> links;
    std::optional<LoadLink> parentLink;
    // chain and belt sets
    std::optional<double> tension, TB, shaftLoad;
    // planetary sets
    std::optional<MemberTorques> members;
    std::string outputMember;
    std::optional<double> planetForce;
};

/// The load record of a document.
struct LoadRecord {
    std::vector<DriveLoads> drives;
    std::map<ObjectId, LoadEntry> byId;
};

/// Each child's fraction of the parent's torque: explicit shares kept, the rest split equally.
std::map<ObjectId, double> branchShares(const model::Document& doc, ObjectId parent);

/// The loads of every object placed in `kin`, for drive 1's load.
LoadRecord computeLoads(const model::Document& doc, const Geo& geo, const Kin& kin);

/// One row of the info box: a heading, or a term and its value.
struct LoadRow {
    bool heading = false;
    std::string term;
    std::string value;
    friend bool operator==(const LoadRow&, const LoadRow&) = default;
};

/// The "Loads" block of the info box for one object; nothing when it has no load entry.
std::vector<LoadRow> loadRows(const LoadRecord& forces, const model::DesignObject& obj,
                              const UnitContext& units = {});

/// The line under drive `index` (0 is drive 1): its input, or what a coupled drive must supply.
std::string driveNote(const LoadRecord& forces, size_t index, const UnitContext& units = {});

}  // namespace tw::mechanics
