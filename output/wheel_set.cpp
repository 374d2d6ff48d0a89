// The wheel list of a laid-out object, shared by the decorations of the exports and the report.
#include "output/wheel_set.h"

namespace tw::output {

namespace mech = tw::mechanics;

WheelSetGeometry wheelSetGeometry(const mech::ObjectGeometry& g) {
    static const geometry::HoleSet noHoles;
    auto holesOf = [&](size_t i) -> const geometry::HoleSet& {
        return g.holes[i] ? *g.holes[i] : noHoles;
    };
    WheelSetGeometry wsg;
    switch (g.kind) {
        case mech::ObjKind::Gear:
            if (g.gear) wsg.wheels.push_back(wheelGeometry(*g.gear, holesOf(0)));
            break;
        case mech::ObjKind::Internal:
            if (g.ring) wsg.wheels.push_back(wheelGeometry(*g.ring, holesOf(0)));
            break;
        case mech::ObjKind::Chain:
        case mech::ObjKind::Belt:
            for (size_t i = 0; i < 2; ++i) {
                if (g.kind == mech::ObjKind::Chain && g.sprockets[i])
                    wsg.wheels.push_back(wheelGeometry(*g.sprockets[i], holesOf(i)));
                if (g.kind == mech::ObjKind::Belt && g.pulleys[i])
                    wsg.wheels.push_back(wheelGeometry(*g.pulleys[i], holesOf(i)));
            }
            // Decorations pair wheels by position: half a set would label the wrong wheel.
            if (wsg.wheels.size() != 2) wsg.wheels.clear();
            break;
        case mech::ObjKind::Planetary:
            // Ring, sun, planet: the order the decorations read them in.
            if (g.set && g.set->ring && g.set->sun && g.set->planet) {
                wsg.wheels.push_back(
                    wheelGeometry(*g.set->ring, g.ringHoles ? *g.ringHoles : noHoles));
                wsg.wheels.push_back(
                    wheelGeometry(*g.set->sun, g.sunHoles ? *g.sunHoles : noHoles));
                wsg.wheels.push_back(
                    wheelGeometry(*g.set->planet, g.planetHoles ? *g.planetHoles : noHoles));
            }
            break;
        case mech::ObjKind::Rack:
            break;
    }
    return wsg;
}

}  // namespace tw::output
