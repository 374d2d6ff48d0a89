// Roller chains and their sprockets: the table of chains the program knows,
// the values a chain row fixes for its wheels (the width of the toothed body,
// how far a hub may reach before it meets the chain, the width of a link), the
// sprocket tooth form (a roller seat arc, two flank arcs and a tip arc, the
// simplified ISO 606 form) and the outline of one link plate. Every outline is
// built from exact arcs: nothing here is fitted.
#pragma once

#include <array>
#include <string_view>

#include "geometry/profile.h"

namespace tw::geometry {

/// One roller chain (mm): pitch p, roller diameter d1, plate depths, pin
/// diameter, width between the inner plates b1 and plate thickness t.
struct ChainRow {
    std::string_view key;
    std::string_view name;
    double p = 0;
    double d1 = 0;
    double hOuter = 0;
    double hInner = 0;
    double pin = 0;
    double b1 = 0;
    double t = 0;
};

/// The chains, in the order of the chain choice list.
const std::array<ChainRow, 9>& chainTable();
/// The key a chain falls back to when its key is not in the table.
inline constexpr std::string_view kDefaultChainKey = "08A";
/// The table row of a chain key; the "08A" row for a key not in the table.
/// The row's `key` says which row was actually used.
const ChainRow& chainRow(std::string_view key);

/// Width of the sprocket's toothed body: the tooth runs between the inner plates.
double chainBodyWidth(const ChainRow& row);
/// Largest hub radius on an N-tooth wheel that stays clear of the chain's plates (≥ 0).
double chainHubRadiusLimit(const ChainRow& row, int N);
/// Width of a link over its plates.
double chainLinkWidth(const ChainRow& row);

/// Most teeth a sprocket is built with; larger counts give an empty profile.
inline constexpr int kMaxSprocketTeeth = 10000;

/// A sprocket's wheel profile with the radii and angles it was built from.
struct SprocketProfile : WheelProfile {
    int N = 0;
    double p = 0;
    double d1 = 0;
    double R = 0;          // pitch radius: the roller centres lie on it
    double ri = 0;         // roller seat radius
    double re = 0;         // flank arc radius
    double alphaS = 0;     // seating angle, radians
    double ra = 0;         // tip radius as built
    double rf = 0;         // seat bottom radius, R − ri
    double rFlank = 0;     // where the seat ends and the flank begins
    bool pointed = false;  // the flanks meet on the tooth's centre line: no tip arc
};

/// The outline of an N-tooth sprocket for pitch p and roller diameter d1; tooth
/// space 0 is centred on +x. Inputs that make no wheel (N outside 3 … kMaxSprocketTeeth,
/// a pitch or roller that is not a positive number, a roller too large for the
/// pitch) give a profile with no outline.
SprocketProfile sprocketProfile(int N, double p, double d1);

/// The waist factors of the two link kinds: the outer plate is clearly waisted,
/// the inner one has almost straight sides.
inline constexpr double kOuterLinkWaist = 0.866025403784439;
inline constexpr double kInnerLinkWaist = 3;

/// The outline of a link plate from pin centre (0, 0) to pin centre (p, 0), with
/// the given plate depth and waist factor; empty when the numbers make no plate
/// (the waist arcs would not leave material between them).
Loop linkPlate(double p, double depth, double waist);

}  // namespace tw::geometry
