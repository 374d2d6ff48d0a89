// The wheel profile: what every tooth generator returns (external and internal
// gears, sprockets, pulleys). The fields here are the ones all of them share;
// each generator adds its own radii and angles by deriving from it, so a
// consumer that only draws or exports can take any of them as a WheelProfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/path.h"

namespace tw::geometry {

/// Segment counts of one flank of an involute tooth.
struct FlankCounts {
    int trochoid = 0;
    int involute = 0;
};

struct ProfileStats {
    int segmentsPerTooth = 0;
    int totalSegments = 0;
    FlankCounts flank;       // involute gears only
    double maxFitError = 0;  // mm, the largest error of any fitted segment
};

struct WheelProfile {
    std::string kind;              // "external", "internal", "sprocket", "pulley", "flat"
    std::vector<Segment> outline;  // every segment in drawing order, all loops concatenated
    std::vector<SegType> types;    // one per entry of outline
    CurvePath loops;               // the tooth loop first, then any further loop
    ProfileStats stats;
    std::uint64_t serial = 0;  // given once by the geometry cache when it stores the record
};

}  // namespace tw::geometry
