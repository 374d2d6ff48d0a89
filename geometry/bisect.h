// Plain bisection with a fixed number of halvings, so its cost never depends
// on the numbers: the root searches of the chain and sprocket geometry and the
// edge searches of the internal gear's teeth.
#pragma once

#include <utility>

namespace tw::geometry {

/// Halves the interval from `a` to `b` `halvings` times, keeping `holds` true at
/// its first end and false at its second (a may lie above b); the last interval.
template <class Pred>
std::pair<double, double> bisectInterval(double a, double b, const Pred& holds, int halvings = 60) {
    for (int i = 0; i < halvings; ++i) {
        const double mid = (a + b) / 2;
        (holds(mid) ? a : b) = mid;
    }
    return {a, b};
}

/// A root of f on [lo, hi] by `halvings` bisections, each keeping the half whose
/// ends differ in sign (the right half when neither does); the midpoint of the last interval.
template <class F>
double bisectRoot(const F& f, double lo, double hi, int halvings = 60) {
    const bool loNegative = f(lo) < 0;
    const auto [a, b] = bisectInterval(
        lo, hi, [&](double x) { return (f(x) < 0) == loNegative; }, halvings);
    return (a + b) / 2;
}

}  // namespace tw::geometry
