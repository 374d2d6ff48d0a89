// External involute gear teeth: the outline a rack cutter (addendum 1·m,
// dedendum 1.25·m, sharp tip corner) generates when rolled on the reference
// circle, with profile shift, backlash and tip reduction; and the small pieces
// of gear-pair geometry the layout and the internal gear need. All values are
// transverse (helical gears are computed in their transverse plane).
#pragma once

#include "geometry/profile.h"

namespace tw::geometry {

/// Input of externalProfile; every value is transverse.
struct ExternalInput {
    int N = 0;                // number of teeth
    double m = 0;             // module, mm
    double alpha = 0;         // pressure angle, radians
    double x = 0;             // profile shift coefficient
    double tipReduction = 0;  // tip reduction coefficient k ≥ 0
    double backlash = 0;      // backlash in module units (mm / m)
    double tol = 0;           // fit tolerance, mm; 0 (or not positive) means 0.001·m
};

/// An external gear's wheel profile with the radii and angles it was built from.
struct ExternalProfile : WheelProfile {
    int N = 0;
    double m = 0, alpha = 0, x = 0;  // copied from the input
    double r = 0;                    // reference radius
    double rb = 0;                   // base radius
    double ra = 0;                   // tip radius, after lowering a pointed tip
    double rf = 0;                   // root radius (kept above the centre, see kMinRootRadius)
    double psi = 0;                  // half tooth angle on the reference circle, backlash included
    double dPsi = 0;                 // backlash half angle
    double rStar = 0;                // radius where the involute begins
    bool undercut = false;
    bool undercutPointed =
        false;  // the fillets met below the tip: the tip was lowered to their meeting
    double appliedBacklash =
        0;  // backlash in mm actually taken off the tooth (capped, see backlashLimit)
};

/// Working geometry of a gear pair.
struct PairGeometry {
    double alphaW = 0;  // working pressure angle
    double a = 0;       // centre distance, mm
    double k = 0;       // tip reduction coefficient
    /// False when no working pressure angle closes the pair's backlash (the
    /// involute equation has no positive root): external pairs then report
    /// αw 0 at the base-circle distance, internal pairs the standard distance with αw = α.
    bool meshes = true;
};

/// Smallest root radius, in modules. A cutter whose tip line would reach the
/// centre (few teeth, large negative shift) is cut short here instead.
inline constexpr double kMinRootRadius = 0.05;

/// Most teeth the generator builds; larger counts (like NaN values, N < 3, a
/// module that is not positive or a pressure angle outside 0…90°) give an empty profile.
inline constexpr int kMaxTeeth = 10000;

/// The outline of an external gear: one flank fitted, mirrored and replicated N times.
/// A wheel whose tip ends at or below its root (tip reduction past the root, a tooth
/// thinned away by backlash) is a plain disc: one circle of "root" segments.
ExternalProfile externalProfile(const ExternalInput& in);

/// The angle a in [0, π/2) (negated for negative e) with tan a − a = e.
double inverseInvolute(double e);

/// Working pressure angle, centre distance and tip reduction of a pair; for an
/// internal pair N1 is the pinion and N2 the internal gear.
PairGeometry pairGeometry(int N1, int N2, double m, double alpha, double x1, double x2,
                          bool internal);

/// Smallest shift that avoids undercut, max(0, 1 − N·sin²α / 2), α in degrees.
double noUndercutShift(int N, double alphaDeg);

}  // namespace tw::geometry
