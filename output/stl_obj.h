// The mesh exports: the selected part's solids laid side by side along x, each
// standing on z = 0, written as a binary STL or a Wavefront OBJ text, in
// millimetres or inches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "output/mesh.h"

namespace tw::output {

/// What the mesh writers take from the document settings.
struct MeshExportOptions {
    bool imperial = false;                 // unitSystem "imperial": coordinates in inches
    std::optional<double> curveTolerance;  // the setting; none: 0.01 mm
};

/// The outcome when the shapes give no solid at all.
inline constexpr const char* kNothingToExport = "Nothing to export.";

/// The tolerance meshes are exported at: max(0.005, curveTolerance, 0.01 when not set).
double exportTolerance(std::optional<double> curveTolerance);

/// One shape's mesh after placement, with the shape's name.
struct Body {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<Triangle> triangles;
};

/// Each shape's mesh, in order, moved to start 5 mm beyond the previous one along
/// x and to stand on z = 0; shapes whose mesh is empty are left out.
std::vector<Body> placeBodies(const std::vector<ExportShape>& shapes, double tolerance);

/// Whether the triangles use every edge once in each direction, as a closed,
/// consistently wound surface does (checked by hashing, in one pass).
bool closedSurface(const std::vector<Triangle>& triangles);
/// The sentence that refuses the part `name` whose solid is not closed.
std::string notClosed(const std::string& name);

/// The unit normal of a triangle, (0, 0, 0) for one of no area.
Vec3 facetNormal(const Vec3& a, const Vec3& b, const Vec3& c);

/// The binary STL of the shapes' solids; "Nothing to export." when none has a mesh.
Result<std::string> writeStl(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options = {});

/// The OBJ text of the shapes' solids, one object per body with per-facet normals;
/// "Nothing to export." when none has a mesh.
Result<std::string> writeObj(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options = {});

/// The binary STL of bodies already placed.
std::string stlOf(const std::vector<Body>& bodies, bool imperial);
/// The OBJ text of bodies already placed.
std::string objOf(const std::vector<Body>& bodies, bool imperial);

}  // namespace tw::output
