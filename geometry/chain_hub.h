// The hub of a chain sprocket: a collar standing out of the toothed body on one
// or both faces. It must stay inside the circle the chain's plates leave free
// and outside the centre bore by a wall's width; a hub asked wider than the
// plates allow is trimmed, one with no room left is left out.
#pragma once

#include <optional>
#include <string>

#include "geometry/holes.h"
#include "geometry/sprocket.h"

namespace tw::geometry {

/// The hub a wheel asks for: side "none", "one" or "both", diameter d and
/// overall width w (mm), as in the document.
struct HubPlan {
    model::HubSide side = model::HubSide::None;
    double d = 0;
    double w = 0;
};

/// A hub as built: radius, overall width (at least the body's) and side ("one" or "both").
struct ChainHubShape {
    double r = 0;
    double width = 0;
    std::string side = "one";
};

struct ChainHub {
    std::optional<ChainHubShape> hub;  // none: not asked for, no wider than the body, or no room
    double rMin = 0;                   // the hub must reach beyond this: the bore plus a wall
    double rMax = 0;                   // the hub may not reach beyond this: the chain's plates
    bool trimmed = false;              // built, but smaller than asked: the chain needs the room
    bool tooSmall = false;             // left out: no room between the bore and the chain
};

/// The hub of an N-tooth wheel of the given chain, around the centre bore of the
/// wheel's hole set, on a toothed body `bodyWidth` wide.
ChainHub chainHub(const HubPlan& hub, int N, const ChainRow& row, const HoleSet& holes,
                  double bodyWidth);

}  // namespace tw::geometry
