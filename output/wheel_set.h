// The wheels of a laid-out object as the decorations read them. The exports and
// the report both label and mark wheels from the same layout entry, so they
// build the wheel list here once and a label lands in the same place in each.
#pragma once

#include "mechanics/layout.h"
#include "output/labels.h"

namespace tw::output {

/// The wheels of a gear (one), an internal gear (one), a chain or belt set
/// (primary, secondary) or a planetary set (ring, sun, planet); a wheel without
/// holes counts as having none. Empty for racks, and for a set whose layout lacks a wheel.
WheelSetGeometry wheelSetGeometry(const mechanics::ObjectGeometry& g);

}  // namespace tw::output
