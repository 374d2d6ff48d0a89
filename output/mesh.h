// Solids: closed triangle meshes built from one part's flat outline. Gears,
// racks, planetary members and pulleys are extruded over their face width,
// straight or with helical, double-helical or herringbone teeth; chain wheels
// become a toothed body with chamfered tips and optional hubs; chain links and
// the belt strip are built for the 3D view. Every mesh lies in the part's own
// frame (centre or rack origin at x = y = 0, the face width along z, centred
// on z = 0), in millimetres, with its vertices shared between walls and faces
// so that it is watertight. The STL and OBJ writers lay the meshes side by side.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/export_shape.h"

namespace tw::output {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

/// Indices into a mesh's positions, counter-clockwise seen from outside the solid.
using Triangle = std::array<std::uint32_t, 3>;

/// A feature line for the 3D view: position indices, closed or open.
struct MeshEdge {
    std::vector<std::uint32_t> ids;
    bool closed = false;
};

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Triangle> triangles;
    std::vector<MeshEdge> edges;
    // Extrusions: the twist at height z (radians, or a shift along x in mm for a
    // rack), the tooth form actually built and the groove width actually used.
    std::function<double(double)> twistAt;
    model::HelixForm form = model::HelixForm::Spur;
    double gap = 0;
    // Sprockets and chain links: extent along z. Belt strips: extent across the belt.
    double z0 = 0, z1 = 0;
    double y0 = 0, y1 = 0;
};

/// The tolerance a builder works to: max(0.0001, tolerance), 0.01 mm when none is given.
double meshTolerance(std::optional<double> tolerance);

/// The face width a shape without one is built with: the document's default.
double defaultFaceWidth();

/// The mesh of a shape: its sprocket, link, belt or extrusion descriptor in that
/// order; a shape with none of them extrudes its local loops as straight teeth.
Mesh build(const ExportShape& shape, std::optional<double> tolerance = {});

/// A gear, rack, planetary member or pulley extruded over `thickness` mm (not
/// above 0: an empty mesh), its teeth loops following the helix.
Mesh extrudeSolid(const SolidPlan& solid, double thickness, double tolerance);

/// A chain wheel: the toothed body with its chamfer, the hub and the holes.
Mesh sprocketSolid(const SprocketPlan& sprocket, double tolerance);

/// One chain link: its two plates either side of z = 0 and its rollers (inner)
/// or pins (outer), from pin centre (0, 0) to pin centre (p, 0). Pins run
/// through the plates: each piece is closed on its own.
Mesh linkSolid(const LinkPlan& link, double tolerance);

/// The belt as a straight strip along x, `width` mm across z, its ends open.
Mesh beltStrip(const BeltPlan& belt, double width, double tolerance);

/// Triangles covering the plane polygon whose first ring is the boundary and
/// whose other rings are its holes (rings of position indices, read in the xy
/// plane), wound to face +z when `up`, else -z. No positions are added.
std::vector<Triangle> triangulateFace(const std::vector<Vec3>& positions,
                                      const std::vector<std::vector<std::uint32_t>>& rings,
                                      bool up);

}  // namespace tw::output
