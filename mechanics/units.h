// Units and expressions: the one place where numbers meet people. Inside the
// engine every quantity has a fixed unit (mm, rad, rpm, fraction, N·m, W, N);
// a numeric field accepts a small arithmetic expression in which any operand
// may carry a unit ("10mm+0.5in"), and every number shown is converted to the
// document's unit system and written by one rule. Nothing here reads the
// document: callers pass the unit system and the pixels per millimetre in a
// UnitContext, so the functions stay pure and testable on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "model/words.h"

namespace tw::mechanics {

/// What a number measures; Plain is a pure number that accepts no unit.
enum class Quantity { Length, Angle, Speed, Percent, Torque, Power, Force, Plain };

/// The document's choice of display units.
using UnitSystem = model::UnitSystem;

/// Screen pixels per millimetre when a document gives none it could use.
inline constexpr double kDefaultScale = 4;

/// Deepest nesting of brackets and signs an expression may have: far beyond
/// anything typed, small enough that a pasted stranger's text cannot exhaust
/// the stack.
inline constexpr int kMaxNesting = 200;

/// The unit context of a field: the document's unit system, its pixels per
/// millimetre (the unit "px"), and optionally a unit key that replaces the
/// display unit of the field.
struct UnitContext {
    UnitSystem system = UnitSystem::Metric;
    double scale = kDefaultScale;
    std::string unit;
};

/// One row of the unit table: internal value = written value × factor.
struct Unit {
    std::string_view key;
    Quantity quantity = Quantity::Plain;
    double factor = 1;
};

/// The quantity's name as messages show it ("length", "angle", ...).
std::string_view quantityName(Quantity q);

/// The quantity of that name, or nothing.
std::optional<Quantity> quantityFromName(std::string_view name);

/// "imperial" gives Imperial; anything else, as for a document, Metric.
UnitSystem unitSystemFromName(std::string_view name);

/// "metric" or "imperial".
std::string_view unitSystemName(UnitSystem s);

/// A unit name as the table keys it: lower case, without "·", ".", "*" or white space.
std::string normaliseUnitName(std::string_view name);

/// The table row of a normalised unit key, or nothing; scale gives "px" its factor.
std::optional<Unit> findUnit(std::string_view key, double scale = kDefaultScale);

/// The key of the unit a quantity is shown in, or empty for Plain.
std::string_view displayUnit(Quantity q, UnitSystem s);

/// How a unit key is written for people ("nm" is "N·m"); unknown keys as themselves.
std::string unitKeyLabel(std::string_view key);

/// Reads a typed expression into internal units, or gives the message to show.
Result<double> parseValue(std::string_view text, Quantity q, const UnitContext& ctx = {});

/// An internal value in the field's display unit (unchanged when there is none).
double toDisplay(double value, Quantity q, const UnitContext& ctx = {});

/// A value in the field's display unit back in internal units.
double fromDisplay(double value, Quantity q, const UnitContext& ctx = {});

/// The number rounded (halves upwards) to the decimals, trailing zeros cut; "—" if not finite.
std::string formatNumber(double value, int decimals = 4);

/// "{number} {unit label}" in the field's display unit, or the number alone without a unit.
std::string formatQuantity(double value, Quantity q, const UnitContext& ctx = {}, int decimals = 4);

/// The label of the field's display unit, or empty.
std::string unitLabel(Quantity q, const UnitContext& ctx = {});

/// A speed ratio as "3:1" or "1:2.5"; "—" when there is none.
std::string ratioText(double r);

}  // namespace tw::mechanics
