// The path of a chain (or a timing belt) around two wheels: wheel A at the
// origin, wheel B at (d, 0), the chain wrapped clockwise over both and running
// straight between them. Positions along it are counted in links (belt teeth):
// on a wheel one unit turns by one pitch angle, so whole parameters fall on the
// roller seats and the links follow the pitch polygon; on the straight runs one
// unit is one pitch. chainLength finds the whole link count near a target
// distance and the distance that closes the chain with it.
#pragma once

#include "geometry/path.h"

namespace tw::geometry {

/// A point of the path and the unit tangent in the direction the chain runs.
struct PathPoint {
    Point point;
    Point tangent;
};

struct ChainPath {
    double RA = 0, RB = 0;  // pitch radii of the two wheels
    double d = 0;           // centre distance
    double p = 0;           // pitch: length of one unit on the straight runs
    double uA = 0, uB = 0;  // angle per unit on each wheel, 2π/N
    double beta = 0;        // slope of the straight runs, asin((RA − RB)/d)
    double phiT = 0;        // polar angle of the upper tangent points, π/2 − β
    double WA = 0, WB = 0;  // units wrapped on each wheel (not whole in general)
    double span = 0;        // length of each straight run, d·cos β
    double L = 0;           // units on each straight run, span/p
    double total = 0;       // units of the whole loop, WA + L + WB + L

    /// The point at parameter w (taken modulo total); w = 0 is wheel A's lower tangent point.
    PathPoint pos(double w) const;
    /// The closed loop at distance o outside the path (o = 0: the pitch line).
    Loop offsetLoop(double o) const;
};

/// The path for pitch radii RA, RB, unit counts per turn NA, NB (tooth counts, or
/// any positive number for a flat belt), pitch p and centre distance d. Inputs
/// that are not positive numbers give a path whose total is 0. A distance below
/// |RA − RB| is treated as that distance (the runs stand upright).
ChainPath chainPath(double RA, double RB, double NA, double NB, double p, double d);

struct ChainLength {
    double d = 0;   // centre distance that closes the chain
    int count = 0;  // whole links (belt teeth) of the chain
};

/// Most links chainLength counts: far beyond any chain of the largest wheels
/// 100 m apart at the finest pitch. Inputs that would need more give count 0.
inline constexpr int kMaxChainLinks = 1'000'000;

/// The whole link count nearest to the path at the target distance (even when
/// asked), and the centre distance at which the path holds exactly that many.
/// A target below RA + RB + p/2 (or not a number) is raised to it; one beyond
/// 100 m is lowered to 100 m.
ChainLength chainLength(double RA, double RB, double NA, double NB, double p, double target,
                        bool even);

}  // namespace tw::geometry
