// The unit table, display units and labels, and the texts of numbers and
// ratios. The expression reader that uses the table is in expression.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "mechanics/units.h"
#include "model/text_chars.h"

namespace tw::mechanics {

namespace {

// "px" is not in the table: its factor comes from the document's scale.
constexpr std::array<Unit, 25> kUnits{{
    {"mm", Quantity::Length, 1},
    {"cm", Quantity::Length, 10},
    {"m", Quantity::Length, 1000},
    {"in", Quantity::Length, 25.4},
    {"\"", Quantity::Length, 25.4},
    {"ft", Quantity::Length, 304.8},
    {"deg", Quantity::Angle, std::numbers::pi / 180},
    {"°", Quantity::Angle, std::numbers::pi / 180},
    {"rad", Quantity::Angle, 1},
    {"rpm", Quantity::Speed, 1},
    {"rps", Quantity::Speed, 60},
    {"%", Quantity::Percent, 0.01},
    {"nm", Quantity::Torque, 1},
    {"nmm", Quantity::Torque, 0.001},
    {"ncm", Quantity::Torque, 0.01},
    {"knm", Quantity::Torque, 1000},
    {"lbfin", Quantity::Torque, 0.112984829},
    {"lbfft", Quantity::Torque, 1.355817948},
    {"ozin", Quantity::Torque, 0.00706155183},
    {"w", Quantity::Power, 1},
    {"kw", Quantity::Power, 1000},
    {"hp", Quantity::Power, 745.699872},
    {"n", Quantity::Force, 1},
    {"kn", Quantity::Force, 1000},
    {"lbf", Quantity::Force, 4.44822162},
}};

struct Label {
    std::string_view key;
    std::string_view text;
};

constexpr std::array<Label, 12> kLabels{{
    {"mm", "mm"},
    {"in", "in"},
    {"deg", "deg"},
    {"rpm", "rpm"},
    {"%", "%"},
    {"nm", "N·m"},
    {"lbfin", "lbf·in"},
    {"w", "W"},
    {"hp", "hp"},
    {"n", "N"},
    {"lbf", "lbf"},
    {"px", "px"},
}};

// A scale that is missing, zero, negative or not a number would make "px"
// meaningless; such a document is read with the default.
double usableScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : kDefaultScale;
}

// The key the field shows and reads bare numbers in: the context's own unit,
// else the display unit of the quantity.
std::string fieldUnit(Quantity q, const UnitContext& ctx) {
    if (!ctx.unit.empty()) return normaliseUnitName(ctx.unit);
    return std::string(displayUnit(q, ctx.system));
}

double fieldFactor(Quantity q, const UnitContext& ctx) {
    const std::string key = fieldUnit(q, ctx);
    if (key.empty()) return 1;
    const auto unit = findUnit(key, ctx.scale);
    return unit ? unit->factor : 1;
}

// More decimals than a double holds only writes noise, and 10^d must stay exact.
constexpr int kMaxDecimals = 20;

}  // namespace

std::string_view quantityName(Quantity q) {
    switch (q) {
        case Quantity::Length:
            return "length";
        case Quantity::Angle:
            return "angle";
        case Quantity::Speed:
            return "speed";
        case Quantity::Percent:
            return "percent";
        case Quantity::Torque:
            return "torque";
        case Quantity::Power:
            return "power";
        case Quantity::Force:
            return "force";
        case Quantity::Plain:
            return "plain";
    }
    return "plain";
}

std::optional<Quantity> quantityFromName(std::string_view name) {
    for (Quantity q : {Quantity::Length, Quantity::Angle, Quantity::Speed, Quantity::Percent,
                       Quantity::Torque, Quantity::Power, Quantity::Force, Quantity::Plain}) {
        if (quantityName(q) == name) return q;
    }
    return std::nullopt;
}

UnitSystem unitSystemFromName(std::string_view name) {
    return model::fromWord<UnitSystem>(name).value_or(UnitSystem::Metric);
}

std::string_view unitSystemName(UnitSystem s) {
    return model::word(s);
}

std::string normaliseUnitName(std::string_view name) {
    static constexpr std::string_view kMiddleDot = "·";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i, kMiddleDot.size()) == kMiddleDot) {
            i += kMiddleDot.size();
            continue;
        }
        const char c = name[i++];
        if (c == '.' || c == '*' || model::isSpace(c)) continue;
        // Only ASCII letters have a lower case here; "µ" and "°" stay as they are.
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::optional<Unit> findUnit(std::string_view key, double scale) {
    if (key == "px") return Unit{"px", Quantity::Length, 1 / usableScale(scale)};
    for (const Unit& u : kUnits) {
        if (u.key == key) return u;
    }
    return std::nullopt;
}

std::string_view displayUnit(Quantity q, UnitSystem s) {
    const bool metric = s == UnitSystem::Metric;
    switch (q) {
        case Quantity::Length:
            return metric ? "mm" : "in";
        case Quantity::Angle:
            return "deg";
        case Quantity::Speed:
            return "rpm";
        case Quantity::Percent:
            return "%";
        case Quantity::Torque:
            return metric ? "nm" : "lbfin";
        case Quantity::Power:
            return metric ? "w" : "hp";
        case Quantity::Force:
            return metric ? "n" : "lbf";
        case Quantity::Plain:
            return "";
    }
    return "";
}

std::string unitKeyLabel(std::string_view key) {
    for (const Label& l : kLabels) {
        if (l.key == key) return std::string(l.text);
    }
    return std::string(key);
}

double toDisplay(double value, Quantity q, const UnitContext& ctx) {
    return value / fieldFactor(q, ctx);
}

double fromDisplay(double value, Quantity q, const UnitContext& ctx) {
    return value * fieldFactor(q, ctx);
}

std::string formatNumber(double value, int decimals) {
    if (!std::isfinite(value)) return "—";
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    const double p = std::pow(10.0, decimals);
    double rounded = value;
    const double scaled = value * p;
    // From 2^52 on every double is a whole number already; past the range of
    // doubles the value is written as it is.
    if (std::isfinite(scaled) && std::fabs(scaled) < 0x1p52) {
        double whole = std::floor(scaled);
        if (scaled - whole >= 0.5) whole += 1;
        rounded = whole / p;
    }
    rounded += 0.0;  // a negative value that rounds to zero is written "0", not "-0"
    std::string text = fmt::format("{:.{}f}", rounded, decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string unitLabel(Quantity q, const UnitContext& ctx) {
    const std::string key = fieldUnit(q, ctx);
    return key.empty() ? std::string() : unitKeyLabel(key);
}

std::string formatQuantity(double value, Quantity q, const UnitContext& ctx, int decimals) {
    std::string text = formatNumber(toDisplay(value, q, ctx), decimals);
    const std::string label = unitLabel(q, ctx);
    if (!label.empty()) text += " " + label;
    return text;
}

std::string ratioText(double r) {
    const double a = std::fabs(r);
    if (!std::isfinite(a) || a == 0) return "—";
    if (a > 1) return formatNumber(a, 2) + ":1";
    return "1:" + formatNumber(1 / a, 2);
}

}  // namespace tw::mechanics
