// Chain and belt sets put together from their parts: wheel outlines from the
// table row, then the count search and the path at the distance it found.
#include "geometry/wheel_sets.h"

#include <algorithm>
#include <cmath>

#include "model/limits.h"

namespace tw::geometry {

ChainSetGeometry chainSetGeometry(std::string_view chain, int NA, int NB, double distanceTarget) {
    ChainSetGeometry g;
    g.row = chainRow(chain);
    const double p = g.row.p;
    g.wheels = {sprocketProfile(NA, p, g.row.d1), sprocketProfile(NB, p, g.row.d1)};
    g.bodyWidth = chainBodyWidth(g.row);
    g.moduleEquivalent = p / kPi;
    const ChainLength len =
        chainLength(g.wheels[0].R, g.wheels[1].R, NA, NB, p, distanceTarget, true);
    g.d = len.d;
    g.count = len.count;
    g.path = chainPath(g.wheels[0].R, g.wheels[1].R, NA, NB, p, g.d);
    return g;
}

BeltSetGeometry beltSetGeometry(std::string_view belt, const std::array<BeltWheelSize, 2>& wheels,
                                double distanceTarget) {
    BeltSetGeometry g;
    g.row = beltRow(belt);
    const BeltRow& B = g.row;
    if (B.profile == BeltProfile::Flat) {
        g.moduleEquivalent = 5 / kPi;
        const double ga = wheels[0].D / 2, gb = wheels[1].D / 2;
        g.wheels = {flatWheel(ga), flatWheel(gb)};
        // The belt runs on its middle line, half its back outside the wheels.
        const double ra = ga + B.back / 2, rb = gb + B.back / 2;
        const double target =
            std::isnan(distanceTarget) ? 0 : std::min(distanceTarget, model::limits::kMaxLength);
        g.d = std::max(target, ga + gb + 2);
        g.count = 0;
        g.path = chainPath(ra, rb, kPi * ra, kPi * rb, kFlatBeltUnit, g.d);
        return g;
    }
    g.moduleEquivalent = B.p / kPi;
    const GrooveForm groove = B.groove.value_or(GrooveForm{});
    g.wheels = {pulleyProfile(wheels[0].N, B.p, B.a, B.profile, groove),
                pulleyProfile(wheels[1].N, B.p, B.a, B.profile, groove)};
    const ChainLength len = chainLength(g.wheels[0].R, g.wheels[1].R, wheels[0].N, wheels[1].N, B.p,
                                        distanceTarget, false);
    g.d = len.d;
    g.count = len.count;
    g.path = chainPath(g.wheels[0].R, g.wheels[1].R, wheels[0].N, wheels[1].N, B.p, g.d);
    return g;
}

}  // namespace tw::geometry
