// Chain sprocket hubs: what fits between the centre bore and the chain.
#include "geometry/chain_hub.h"

#include <algorithm>
#include <cmath>

#include "geometry/numeric.h"

namespace tw::geometry {

ChainHub chainHub(const HubPlan& input, int N, const ChainRow& row, const HoleSet& holes,
                  double bodyWidth) {
    ChainHub out;
    const double wall = std::max(0.8, 0.4 * row.p / kPi);
    const double limit = chainHubRadiusLimit(row, N);
    out.rMin = std::max(0.0, finiteOr(holes.centre, 0)) + wall;
    out.rMax = limit;
    if (input.side == model::HubSide::None) return out;

    const double body = std::max(0.0, finiteOr(bodyWidth, 0));
    const double asked = std::max(0.0, finiteOr(input.d, 0)) / 2;
    const double width = std::max(body, finiteOr(input.w, 0));
    // A hub no wider than the body is no hub at all, and nothing to report.
    if (width <= body + 1e-9) return out;

    const double r = std::min(limit, asked);
    if (r > out.rMin) {
        out.hub = ChainHubShape{r, width, input.side == model::HubSide::Both ? "both" : "one"};
        out.trimmed = asked > limit + 1e-9;
    } else {
        out.tooSmall = true;
    }
    return out;
}

}  // namespace tw::geometry
