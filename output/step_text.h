// STEP (AP214) written by the engine itself for the solids that are a plain
// extrusion of their outline loops: the loops' Bézier curves as B-spline
// edges, flat ends and side faces swept straight along the axis, with no
// boolean between pieces. Such files need none of the module's libraries,
// whose loading alone costs more than writing a gear does.
#pragma once

#include <string>

#include "output/exchange.h"

namespace tw::output {

/// Whether the part's solid is one boundary loop with holes straight through
/// it, extruded along its width: spur gears, racks, ring gears and pulleys
/// without a helix, chain wheels without chamfers or a hub. Other solids
/// (helical faces, grooves, chamfers, hubs, islands in holes) are the module's.
bool plainExtrusion(const StepPart& part);

/// The number of outline segments of the parts' extruded solids.
std::size_t plainSegments(const StepJob& job);

/// The STEP file of parts that are all plain extrusions, laid out as the job says.
std::string plainStep(const StepJob& job);

/// A number as the file writes it: the shortest text that reads back as the
/// same double, with the decimal point a STEP real needs ("1.", "1.E-07").
std::string stepReal(double v);

}  // namespace tw::output
