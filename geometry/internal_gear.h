// Internal (ring) gear teeth: the tooth spaces are the negative of external
// teeth, involute flanks from the tip circle (the inner circle) outward. Where
// a space is still wide at the root it ends in a blend and a root arc; where it
// closes up before the root (high pressure angle or shift) its bottom is cut as
// a pinion-type cutter would cut it: the meshing pinions are swept through the
// space and the space bottom is the envelope of their teeth, so the pinions
// always clear it. One space side is fitted; the rest is mirrored and turned.
#pragma once

#include <vector>

#include "geometry/profile.h"

namespace tw::geometry {

/// A pinion meshing with the ring, used as a gear-shaper cutter: teeth and transverse shift.
struct RingCutter {
    int N = 0;
    double x = 0;
    friend bool operator==(const RingCutter&, const RingCutter&) = default;
};

/// Input of internalProfile; every value is transverse.
struct InternalInput {
    int N = 0;                        // teeth of the ring
    double m = 0;                     // module, mm
    double alpha = 0;                 // pressure angle, radians
    double x = 0;                     // profile shift coefficient
    double rim = 2.5;                 // rim thickness beyond the nominal root circle, in modules
    double backlash = 0;              // backlash in module units (mm / m): widens the spaces
    double tol = 0;                   // fit tolerance, mm; not positive means 0.001·m
    std::vector<RingCutter> cutters;  // the meshing pinions; empty: one default cutter
};

/// A ring gear's wheel profile with the radii and angles it was built from.
struct InternalProfile : WheelProfile {
    int N = 0;
    double m = 0, alpha = 0, x = 0;  // copied from the input
    double r = 0;                    // reference radius
    double rb = 0;                   // base radius
    double ra = 0;                   // tip radius (inner circle of the teeth), after trimming
    double rf = 0;                   // root radius: the outer end of the spaces as built
    double rfNominal = 0;            // r + m·(1.25 + x)
    double rOut = 0;                 // outer radius of the rim
    double psi = 0;           // half angle of the space on the reference circle, backlash included
    double dPsi = 0;          // backlash half angle
    bool tipTrimmed = false;  // the tip circle was moved outward from r + m·(x − 1)
    bool pointed = false;     // the space bottom was cut by the cutters
    double appliedBacklash =
        0;  // backlash in mm actually added to the spaces (capped so the teeth keep a land)
};

/// Teeth of the default cutter when a ring meshes with nothing.
int defaultRingCutterTeeth(int N);

/// The cutters a pointed ring is swept with: the usable ones of the input
/// (3 ≤ teeth < N, finite shift), sorted by teeth then shift, each once; the
/// default cutter when none is usable. Equal lists give equal rings.
std::vector<RingCutter> ringCutters(const InternalInput& in);

/// The outline of a ring gear: N teeth (one space side fitted), then the rim circle.
InternalProfile internalProfile(const InternalInput& in);

}  // namespace tw::geometry
