// The chain's links and the belt as export shapes for the 3D view. The layout
// and the motion state say where a set stands and how far its chain has run;
// these functions take those as plain numbers, so they hold no state of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/wheel_sets.h"
#include "output/export_shape.h"

namespace tw::output {

/// A chain or belt set as placed: its id and name, its centre and direction,
/// and the chain parameter at this moment in links (belt teeth): the chain's
/// run angle over wheel A divided by 2π/N_A.
struct SetPlacement {
    std::int64_t id = 0;
    std::string name;
    double x = 0, y = 0;
    double psi = 0;
    double u = 0;
};

/// One shape per link, link i standing between path points u + i and u + i + 1;
/// links alternate outer (even i) and inner (odd i).
std::vector<ExportShape> chainLinks(const geometry::ChainSetGeometry& set, const SetPlacement& at);

/// The belt as one straight strip of pieces that the 3D view bends along the path.
ExportShape beltShape(const geometry::BeltSetGeometry& set, double thickness,
                      const SetPlacement& at);

}  // namespace tw::output
