// Gathering export shapes from a laid-out, placed design: one shape per wheel
// (a gear, a rack, each wheel of a chain or belt set), its outline in world
// coordinates at a pose, its marks, label strokes and guides; the proposed file
// names; and the dispatch of an export request to a writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mechanics/kinematics.h"
#include "model/document.h"
#include "model/result.h"
#include "output/export_shape.h"

namespace tw::output {

/// Which objects: all (tree order), the selected one, or a list of ids.
struct Scope {
    enum Kind { All, Selected, Ids } kind = All;
    std::vector<model::ObjectId> ids;
};

enum class PoseMode { Current, Rest };

struct GatherOptions {
    bool light = false;  // no world loops, marks, labels or guides
    bool belts = false;
    bool decor = false;
};

/// Everything a gathering reads: the document, its layout, its placement and the drive angles.
struct Scene {
    const model::Document& doc;
    const mechanics::Geo& geo;
    const mechanics::Kin& kin;
    std::vector<double> thetas;  // drive angles of this moment
};

std::vector<ExportShape> gatherShapes(const Scene& scene, const Scope& scope, PoseMode pose,
                                      const GatherOptions& options = {});

/// The proposed file name, e.g. "tw_gear N15 M2 PA20.svg" or "tw_gearset.dxf".
std::string exportFileName(const Scene& scene, Scope::Kind scope, const std::string& extension);

struct ExportResult {
    std::string name;
    std::string data;
    std::string type;  // MIME type
};

/// The drawing ("svg", "dxf") of the scope in the current pose, or the mesh
/// ("stl", "obj") of the selected part (every part for scope All with `allParts`)
/// in the rest pose; "Nothing to export." when nothing is in it, or the writer's
/// sentence when it refuses (a solid that is not closed).
Result<ExportResult> buildExport(const Scene& scene, const std::string& format, Scope::Kind scope,
                                 bool allParts = false);

}  // namespace tw::output
