// Small numeric helpers the outline generators and the mechanics share: the
// involute function, the program's rounding of halves, and a fallback for
// values that are not finite.
#pragma once

#include <cmath>

namespace tw::geometry {

/// The involute function inv α = tan α − α (α in radians).
inline double involute(double alpha) {
    return std::tan(alpha) - alpha;
}

/// Nearest whole number, halves rounded up toward +∞ (the library rounds them away from zero).
inline double roundHalfUp(double v) {
    const double f = std::floor(v);
    return (v - f >= 0.5) ? f + 1 : f;
}

/// `v`, or `fallback` when v is NaN or infinite.
inline double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

}  // namespace tw::geometry
