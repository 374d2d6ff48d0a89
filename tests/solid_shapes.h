// Export shapes with a solid to extrude, for the tests of the mesh and solid
// writers: a gear, a ring and a rack in a given tooth form, module 2 at 20°.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "geometry/numeric.h"
#include "geometry/rack.h"
#include "output/export_shape.h"

namespace tw::test {

// A form word the tests spell out ("spur", "double"); a misspelt one fails the test.
inline model::HelixForm formOf(const std::string& form) {
    return model::fromWord<model::HelixForm>(form).value();
}

/// A gear of N teeth extruded `thickness` wide, with a `bore` mm hole (none at 0).
inline output::ExportShape gearShape(const std::string& name, int N, double thickness,
                                     const std::string& form = "spur", double bore = 3) {
    geometry::ExternalInput in;
    in.N = N;
    in.m = 2;
    in.alpha = 20 * geometry::kPi / 180;
    in.tol = 0.002;
    const geometry::ExternalProfile p = geometry::externalProfile(in);
    output::ExportShape s;
    s.name = name;
    s.thickness = thickness;
    s.localLoops = p.loops;
    output::SolidPlan solid;
    solid.teeth = p.loops;
    if (bore > 0) solid.plain = {geometry::circleSegments(bore)};
    solid.helix = {formOf(form), 20 * geometry::kPi / 180, model::Hand::Right, NAN};
    solid.radius = p.r;
    solid.groove = output::Groove{p.rf - 0.25 * p.m, std::nullopt};
    s.solid = solid;
    return s;
}

/// The ring of an internal gear of N teeth, 8 mm wide, left-handed.
inline output::ExportShape ringShape(const std::string& name, int N, const std::string& form) {
    geometry::InternalInput in;
    in.N = N;
    in.m = 2;
    in.alpha = 20 * geometry::kPi / 180;
    in.tol = 0.002;
    const geometry::InternalProfile p = geometry::internalProfile(in);
    output::ExportShape s;
    s.name = name;
    s.thickness = 8;
    output::SolidPlan solid;
    solid.teeth = {p.loops[0]};
    solid.plain = {p.loops.begin() + 1, p.loops.end()};
    solid.helix = {formOf(form), 20 * geometry::kPi / 180, model::Hand::Left, NAN};
    solid.radius = p.r;
    solid.groove = output::Groove{p.rf + 0.25 * p.m, std::nullopt};
    s.solid = solid;
    return s;
}

/// Fifteen teeth of a rack, 10 mm wide, at a 25° helix.
inline output::ExportShape rackShape(const std::string& form) {
    const geometry::RackProfile r = geometry::rackProfile(2, 20 * geometry::kPi / 180);
    output::ExportShape s;
    s.name = "Rack 3";
    s.thickness = 10;
    output::SolidPlan solid;
    solid.teeth = {r.outline(-8, 7).segs};
    solid.helix = {formOf(form), 25 * geometry::kPi / 180, model::Hand::Right, NAN};
    solid.rack = true;
    solid.groove = output::Groove{std::nullopt, -r.hf - 0.25 * r.m};
    s.solid = solid;
    return s;
}

}  // namespace tw::test
