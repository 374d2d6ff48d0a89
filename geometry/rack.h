// The rack: straight flanks, a flat tip and a flat root, built for any range of
// tooth indices so that a rack of any length (or a moving stretch of an endless
// one) costs only what is shown. The window decides which stretch that is: it
// follows the gears meshing with the rack, and in "length" mode it is a fixed
// rack whose travel wraps so it runs back and forth over its gears in phase.
//
// Rack frame: x along the rack, y across it toward the tips, y = 0 the
// reference line; tooth k is centred at x = (k + ½)·p.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/path.h"
#include "model/words.h"

namespace tw::geometry {

/// The most teeth a rack outline or window holds, however far its gears are
/// spread: beyond this a stretch cannot be drawn or exported in useful time.
inline constexpr long long kMaxRackTeeth = 10000;

/// A rack outline: one closed clockwise loop and the type of every segment.
struct RackOutline {
    std::vector<Segment> segs;
    std::vector<SegType> types;
};

struct RackProfile {
    double m = 0;              // transverse module
    double alpha = 0;          // transverse pressure angle
    double p = 0;              // pitch π·m
    double ha = 0;             // addendum: tips at y = +ha
    double hf = 0;             // dedendum: root line at y = −hf
    double body = 0;           // body height below the root line, mm
    double wt = 0;             // half width of a tooth at its tip
    double wr = 0;             // half width of a tooth at the root line
    std::uint64_t serial = 0;  // given once by the geometry cache when it stores the record

    /// The outline of teeth i … j with both ends and the body (4·(j − i + 1) + 4 segments).
    RackOutline outline(long long i, long long j) const;
};

/// The rack for transverse module m and pressure angle alpha; body in module units (3 when not
/// above 0).
RackProfile rackProfile(double m, double alpha, double body = 3);

/// How a rack's ends are drawn: the document's own enum.
using RackMode = model::RackEnds;

/// The document word of a rack display mode.
std::string_view rackModeName(RackMode mode);
/// The mode for the object's `display`: "length" and "cut" as named, anything else fades.
RackMode rackModeFromName(std::string_view display);

/// What the window reads of the rack object and of the layout around it.
struct RackWindowInput {
    double pitch = 0;   // π·m of the rack
    double teeth = 16;  // the object's `teeth` (rounded, limited here)
    RackMode mode = RackMode::Fade;
    std::optional<double> endMargin;  // absent = automatic
    std::vector<double> contacts;     // contact positions of the meshing children
    std::vector<double> tipRadii;     // tip radii of the parent and the meshing children
};

struct RackWindow {
    RackMode mode = RackMode::Fade;
    double x0 = 0, x1 = 0;  // ends of the shown stretch
    double lo = 0, hi = 0;  // outermost contact positions (the parent's at 0)
    double margin = 0;
    double autoMargin = 0;        // largest tip radius plus one pitch
    long long teeth = 1;          // whole teeth of the stretch
    std::optional<long long> k0;  // "length": index of the first tooth
};

/// The stretch of a rack to show, from its gears' contact positions.
RackWindow rackWindow(const RackWindowInput& in);

struct ToothRange {
    long long first = 0;
    long long last = 0;
    friend bool operator==(const ToothRange&, const ToothRange&) = default;
};

/// The teeth to build so that, moved by `shift`, they cover the window in whole teeth.
ToothRange rackToothRange(const RackWindow& w, double pitch, double shift);

/// The travel as shown: a "length" rack jumps back by whole pitches to stay on its gears.
double wrapRackTravel(const RackWindow& w, double pitch, double travel);

}  // namespace tw::geometry
