// The root search shared by the chain and sprocket geometry: plain bisection
// with a fixed number of halvings, so its cost never depends on the numbers.
#pragma once

namespace tw::geometry {

/// A root of f on [lo, hi] by `halvings` bisections, each keeping the half whose
/// ends differ in sign (the right half when neither does); the midpoint of the last interval.
template <class F>
double bisectRoot(const F& f, double lo, double hi, int halvings = 60) {
    bool loNegative = f(lo) < 0;
    for (int i = 0; i < halvings; ++i) {
        const double mid = (lo + hi) / 2;
        const bool midNegative = f(mid) < 0;
        if (loNegative != midNegative) {
            hi = mid;
        } else {
            lo = mid;
            loNegative = midNegative;
        }
    }
    return (lo + hi) / 2;
}

}  // namespace tw::geometry
