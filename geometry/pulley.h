// Belts and their pulleys: the table of belts the program knows, the pulley
// outlines for rounded-tooth belts (GT2, HTD) and trapezoid-tooth belts (T5,
// T10), the plain wheel of a flat belt, and the outline of one belt tooth for
// drawing. A pulley's outside circle lies a distance `a` inside its pitch
// circle: the belt's pitch line runs within the belt, not on its land.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "geometry/profile.h"

namespace tw::geometry {

enum class BeltProfile { Round, Trapezoid, Flat };

/// The tooth of a belt (mm): height h, tip radius r (rounded teeth), base width w
/// and included flank angle in degrees (trapezoid teeth), fillet into the land.
struct BeltToothForm {
    double h = 0;
    double r = 0;
    double w = 0;
    double angle = 40;
    double fillet = 0;
};

/// The groove of a pulley (mm): depth, radius (rounded grooves), bottom width w
/// and included flank angle in degrees (trapezoid grooves), tip fillet.
struct GrooveForm {
    double depth = 0;
    double radius = 0;
    double w = 0;
    double angle = 40;
    double fillet = 0;
};

/// One belt: pitch p, pitch-line offset a (pitch line to tooth land), profile,
/// belt tooth, back thickness and pulley groove. A flat belt has neither tooth nor groove.
struct BeltRow {
    std::string_view key;
    std::string_view name;
    double p = 0;
    double a = 0;
    BeltProfile profile = BeltProfile::Round;
    std::optional<BeltToothForm> tooth;
    double back = 0;
    std::optional<GrooveForm> groove;
};

/// The belts, in the order of the belt choice list.
const std::array<BeltRow, 8>& beltTable();
/// The key a belt falls back to when its key is not in the table.
inline constexpr std::string_view kDefaultBeltKey = "HTD5M";
/// The table row of a belt key; the "HTD5M" row for a key not in the table.
/// The row's `key` says which row was actually used.
const BeltRow& beltRow(std::string_view key);

/// Most grooves a pulley is built with; larger counts give an empty profile.
inline constexpr int kMaxPulleyTeeth = 10000;

/// A pulley's (or a flat wheel's) profile with the radii it was built from.
struct PulleyProfile : WheelProfile {
    int N = 0;  // grooves (0 for a flat wheel)
    double p = 0;
    double a = 0;
    double R = 0;   // pitch radius N·p/(2π)
    double Ro = 0;  // outside radius R − a
    double ra = 0;  // the same as Ro
    double rf = 0;  // groove bottom radius
};

/// The outline of an N-groove pulley, groove 0 centred on +x: trapezoid grooves
/// for BeltProfile::Trapezoid, rounded grooves otherwise. `flare` is the angle the
/// straight flanks of a rounded groove open out from the radial direction
/// (0.5·π/N when absent). Inputs that make no wheel (N outside 3 … kMaxPulleyTeeth,
/// a groove deeper than the wheel, numbers that are not finite) give no outline.
PulleyProfile pulleyProfile(int N, double p, double a, BeltProfile profile,
                            const GrooveForm& groove, std::optional<double> flare = {});

/// The plain wheel of a flat belt: one circle of the given radius (none when it
/// is not a positive number).
PulleyProfile flatWheel(double radius);

/// One belt tooth in the belt's frame (x along the belt, y across it, pitch line
/// at y = 0, land at y = a), dipping 0.35 mm below the land so it overlaps the
/// belt's back when drawn. Empty for a flat belt.
Loop beltTooth(const BeltRow& row);

}  // namespace tw::geometry
