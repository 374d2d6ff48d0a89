// Chain path geometry and the link-count search. The search works on the
// path's total alone, which grows with the centre distance, so a bisection
// over the distance finds where the path holds a whole number of links.
#include "geometry/chain_path.h"

#include <algorithm>
#include <cmath>

#include "geometry/bisect.h"
#include "model/limits.h"

namespace tw::geometry {

namespace {

bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

template <class Vec>
void append(Vec& out, const Vec& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

ChainPath chainPath(double RA, double RB, double NA, double NB, double p, double d) {
    ChainPath c;
    c.RA = RA;
    c.RB = RB;
    c.d = d;
    c.p = p;
    if (!positive(RA) || !positive(RB) || !positive(NA) || !positive(NB) || !positive(p) ||
        !positive(d))
        return c;
    c.uA = 2 * kPi / NA;
    c.uB = 2 * kPi / NB;
    c.beta = std::asin(std::clamp((RA - RB) / d, -1.0, 1.0));
    c.phiT = kPi / 2 - c.beta;
    c.WA = (kPi + 2 * c.beta) / c.uA;
    c.WB = (kPi - 2 * c.beta) / c.uB;
    c.span = d * std::cos(c.beta);
    c.L = c.span / p;
    c.total = c.WA + c.L + c.WB + c.L;
    return c;
}

PathPoint ChainPath::pos(double w) const {
    if (!(total > 0) || !std::isfinite(total)) return {{0, 0}, {1, 0}};
    if (!std::isfinite(w)) w = 0;
    w = std::fmod(w, total);
    if (w < 0) w += total;
    if (w >= total) w = 0;  // a tiny negative w rounds up to total

    const double cb = std::cos(beta), sb = std::sin(beta);
    if (w < WA) {
        const double th = -phiT - w * uA;
        return {{RA * std::cos(th), RA * std::sin(th)}, {std::sin(th), -std::cos(th)}};
    }
    w -= WA;
    if (w < L) {
        const Point tA{RA * std::cos(phiT), RA * std::sin(phiT)};
        return {tA + (w * p) * Point{cb, -sb}, {cb, -sb}};
    }
    w -= L;
    if (w < WB) {
        const double th = phiT - w * uB;
        return {{d + RB * std::cos(th), RB * std::sin(th)}, {std::sin(th), -std::cos(th)}};
    }
    w -= WB;
    const Point tB{d + RB * std::cos(phiT), -RB * std::sin(phiT)};
    return {tB + (w * p) * Point{-cb, -sb}, {-cb, -sb}};
}

Loop ChainPath::offsetLoop(double o) const {
    if (!(total > 0) || !std::isfinite(o)) return {};
    const double ra = RA + o, rb = RB + o;
    Loop loop = arcSegments(ra, -phiT, -phiT - (kPi + 2 * beta));
    auto arcB = arcSegments(rb, phiT, -phiT, {d, 0});
    if (loop.empty() || arcB.empty()) return {};
    // The runs join the arcs' own end points, so every joint meets exactly.
    append(loop, lineSegment(loop.back().p3, arcB.front().p0));
    append(loop, arcB);
    append(loop, lineSegment(arcB.back().p3, loop.front().p0));
    return loop;
}

ChainLength chainLength(double RA, double RB, double NA, double NB, double p, double target,
                        bool even) {
    const auto total = [&](double h) { return chainPath(RA, RB, NA, NB, p, h).total; };
    const double s = RA + RB + 0.5 * p;  // the wheels' rims apart by half a pitch at least
    if (!positive(RA) || !positive(RB) || !positive(NA) || !positive(NB) || !positive(p) ||
        !positive(s))
        return {positive(s) ? s : 0, 0};

    double i = std::isnan(target) ? s : std::min(target, model::limits::kMaxLength);
    i = std::max(i, s);
    const double atTarget = total(i), atMinimum = total(s);
    // Wheels or pitches no panel allows could ask for a chain of any length:
    // refuse to count one that long rather than let it size anything.
    if (!(atTarget <= kMaxChainLinks) || !(atMinimum <= kMaxChainLinks)) return {i, 0};

    int c = static_cast<int>(std::floor(atTarget + 0.5));
    if (even && c % 2 != 0) c += atTarget > c ? 1 : -1;
    const int step = even ? 2 : 1;
    while (atMinimum > c) c += step;

    const double hi = std::max(3 * i, s + c * p);
    const double d = bisectRoot([&](double h) { return total(h) - c; }, s, hi);
    return {d, c};
}

}  // namespace tw::geometry
