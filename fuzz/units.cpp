// Fuzz target for the expression reader of numeric fields. The first byte
// picks the field's quantity (its value modulo 8, in the order of Quantity);
// the rest is the typed text, read in both unit systems. Every input must give
// a finite value or one of the reader's messages, and a value must survive
// being shown and read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mechanics/units.h"

using namespace tw::mechanics;

namespace {

bool enclosed(std::string_view m, std::string_view prefix, std::string_view suffix,
              std::string_view& inside) {
    if (m.size() < prefix.size() + suffix.size()) return false;
    if (m.substr(0, prefix.size()) != prefix) return false;
    if (m.substr(m.size() - suffix.size()) != suffix) return false;
    inside = m.substr(prefix.size(), m.size() - prefix.size() - suffix.size());
    return true;
}

bool knownMessage(std::string_view m, Quantity q, const UnitContext& ctx) {
    for (std::string_view exact :
         {"Empty", "Not a number", "Unexpected end", "Missing )", "Unit applied twice",
          "Can't multiply two values with units", "Division by zero",
          "Can't divide by a value with a unit", "Too deeply nested"}) {
        if (m == exact) return true;
    }
    std::string_view inside;
    if (enclosed(m, "Unexpected \"", "\"", inside)) return !inside.empty();
    // The unit in these two is its normalised name (or as written when that
    // is empty), and the table must agree.
    if (enclosed(m, "Unknown unit \"", "\"", inside)) {
        const std::string key = normaliseUnitName(inside);
        return (key == inside || key.empty()) && !inside.empty() && !findUnit(key, ctx.scale);
    }
    const std::string wrongKind = "\" is not a " + std::string(quantityName(q)) + " unit";
    if (enclosed(m, "\"", wrongKind, inside)) {
        const auto unit = findUnit(inside, ctx.scale);
        return unit && (q == Quantity::Plain || unit->quantity != q);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto q = static_cast<Quantity>(data[0] % 8);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (UnitSystem system : {UnitSystem::Metric, UnitSystem::Imperial}) {
        const UnitContext ctx{system, kDefaultScale, {}};
        const auto r = parseValue(text, q, ctx);
        if (!r.ok()) {
            if (!knownMessage(r.error(), q, ctx)) __builtin_trap();
            continue;
        }
        const double v = r.value();
        if (!std::isfinite(v)) __builtin_trap();
        // What a field shows must read back to (nearly) the same value; near
        // the top of the double range the unit factor may overflow on the way.
        if (std::fabs(v) > 1e300) continue;
        const auto back = parseValue(formatQuantity(v, q, ctx, 6), q, ctx);
        if (!back.ok()) __builtin_trap();
        const double f = fromDisplay(1, q, ctx);
        if (std::fabs(back.value() - v) > 1e-6 * f + 1e-12 * std::fabs(v)) __builtin_trap();
    }
    return 0;
}
