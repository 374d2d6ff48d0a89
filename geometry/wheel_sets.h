// The geometry of a chain set and of a belt set as one record: the table row
// actually used, both wheel outlines, the centre distance, the link (belt
// tooth) count and the path the chain or belt runs on. A chain closes with an
// even number of links, so inner and outer links alternate all round; a
// toothed belt closes with any whole number of teeth; a flat belt takes the
// target distance as it is.
#pragma once

#include <array>
#include <string_view>

#include "geometry/chain_path.h"
#include "geometry/pulley.h"
#include "geometry/sprocket.h"

namespace tw::geometry {

struct ChainSetGeometry {
    ChainRow row;                           // the row used (the default one for an unknown key)
    std::array<SprocketProfile, 2> wheels;  // A at the origin, B at (d, 0)
    double d = 0;                           // real centre distance
    int count = 0;                          // links, even
    ChainPath path;                         // one unit per link
    double bodyWidth = 0;                   // width of both sprockets' toothed bodies
    double moduleEquivalent = 0;            // p/π: what hole limits and walls scale with
};

/// Sprockets, link count, distance and path of a chain set with wheels of NA and NB teeth.
ChainSetGeometry chainSetGeometry(std::string_view chain, int NA, int NB, double distanceTarget);

/// The size of one belt wheel: teeth for toothed belts, diameter for a flat belt.
struct BeltWheelSize {
    int N = 0;
    double D = 0;
};

struct BeltSetGeometry {
    BeltRow row;                          // the row used (the default one for an unknown key)
    std::array<PulleyProfile, 2> wheels;  // pulleys, or flat wheels for a flat belt
    double d = 0;                         // real centre distance
    int count = 0;                        // belt teeth; 0 for a flat belt
    ChainPath path;                       // one unit per belt tooth; 2 mm of belt for a flat belt
    double moduleEquivalent = 0;          // p/π (5/π for a flat belt)
};

/// Pulleys, tooth count, distance and path of a belt set. A toothed belt's distance
/// is snapped to a whole number of teeth; a flat belt's is the target, raised to
/// leave 2 mm between the wheels, and its path runs on the belt's middle line.
BeltSetGeometry beltSetGeometry(std::string_view belt, const std::array<BeltWheelSize, 2>& wheels,
                                double distanceTarget);

/// Pitch that flat-belt paths count in: one unit of their parameter is this much belt (mm).
inline constexpr double kFlatBeltUnit = 2;

}  // namespace tw::geometry
