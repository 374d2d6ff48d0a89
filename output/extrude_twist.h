// The twist of a solid's tooth loops along its width: how far the outline at
// height z is turned (wheels, radians) or shifted along x (racks, mm). Header
// only, so that the mesh extruder and the STEP module, which cannot link the
// engine, build their bodies by the one rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "output/export_shape.h"

namespace tw::output {

/// The helix as built: the effective form, the twist per millimetre and the groove width.
struct Twist {
    using Form = model::HelixForm;
    static constexpr Form Spur = Form::Spur, Helical = Form::Helical, Double = Form::Double,
                          Herringbone = Form::Herringbone;
    Form form = Spur;
    double rate = 0;  // radians (wheels) or mm (racks) per mm of height
    double g = 0;     // groove width of a double helix, mm
    bool rack = false;

    /// The turn (or shift) of the tooth loops at height z, z = 0 at mid-width.
    double at(double z) const {
        switch (form) {
            case Spur:
                return 0;
            case Helical:
                return rate * z;
            case Herringbone:
                return rate * std::fabs(z);
            case Double:
                return rate * std::max(0.0, std::fabs(z) - g / 2);
        }
        return 0;
    }
};

/// The twist of a solid `thickness` wide. A helix angle that is zero or not a
/// number is built straight rather than guessed at.
inline Twist twistOf(const SolidPlan& s, double thickness) {
    Twist h;
    h.rack = s.rack;
    const double tanB = std::tan(s.helix.angle);
    if (std::fabs(tanB) > 1e-12 && std::isfinite(tanB)) {
        h.form = s.helix.form;
    }
    if (h.form == Twist::Spur) return h;
    const double hand = s.helix.hand == model::Hand::Left ? -1 : 1;
    const double radius = std::isfinite(s.radius) && s.radius > 0 ? s.radius : 1;
    h.rate = s.rack ? hand * tanB : hand * tanB / std::max(1e-9, radius);
    if (h.form == Twist::Double) {
        const double gap = std::isfinite(s.helix.gap) ? s.helix.gap : 0.25 * thickness;
        h.g = std::clamp(gap, 0.02 * thickness, 0.8 * thickness);
    }
    return h;
}

}  // namespace tw::output
