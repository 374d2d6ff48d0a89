// Chain table, sprocket teeth and link plates. A sprocket tooth space is a
// roller seat arc between two flank arcs that bend the other way; where the
// flanks stop (on the tip circle, or where they meet on the tooth's centre
// line) is found by bisection. One pitch is built and turned N times.
#include "geometry/sprocket.h"

#include <algorithm>
#include <cmath>

#include "geometry/bisect.h"

namespace tw::geometry {

namespace {

constexpr std::array<ChainRow, 9> kChains{{
    {"04C", "04C / ANSI 25", 6.35, 3.3, 6, 5.2, 2.31, 3.1, 0.76},
    {"05B", "05B", 8, 5, 7.1, 7.1, 2.31, 3, 0.8},
    {"06B", "06B", 9.525, 6.35, 8.2, 8.2, 3.28, 5.72, 1.3},
    {"06C", "06C / ANSI 35", 9.525, 5.08, 9, 7.8, 3.58, 4.68, 1.27},
    {"08A", "08A / ANSI 40", 12.7, 7.92, 12.07, 10.4, 3.96, 7.85, 1.52},
    {"08B", "08B", 12.7, 8.51, 11.8, 10.3, 4.45, 7.75, 1.6},
    {"10A", "10A / ANSI 50", 15.875, 10.16, 15.09, 13, 5.08, 9.4, 2.03},
    {"12A", "12A / ANSI 60", 19.05, 11.91, 18.08, 15.6, 5.94, 12.57, 2.42},
    {"16A", "16A / ANSI 80", 25.4, 15.88, 24.13, 20.8, 7.92, 15.75, 3.25},
}};

template <class Vec>
void append(Vec& out, const Vec& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

const std::array<ChainRow, 9>& chainTable() {
    return kChains;
}

const ChainRow& chainRow(std::string_view key) {
    for (const auto& row : kChains)
        if (row.key == key) return row;
    for (const auto& row : kChains)
        if (row.key == kDefaultChainKey) return row;
    return kChains.front();  // not reached: the default key is in the table
}

double chainBodyWidth(const ChainRow& row) {
    return (row.p <= 12.7 ? 0.93 : 0.95) * row.b1;
}

double chainHubRadiusLimit(const ChainRow& row, int N) {
    // p·cot(π/N) is the diameter of the circle inscribed in the pitch polygon;
    // the plates reach half their depth inside it, and 1 mm is left as air.
    const double n = std::max(3, N);
    const double free = row.p / std::tan(kPi / n) - 1 - std::max(row.hOuter, row.hInner);
    return std::max(0.0, free) / 2;
}

double chainLinkWidth(const ChainRow& row) {
    return row.b1 + 4 * row.t;
}

SprocketProfile sprocketProfile(int N, double p, double d1) {
    SprocketProfile s;
    s.kind = "sprocket";
    s.N = N;
    s.p = p;
    s.d1 = d1;
    if (N < 3 || N > kMaxSprocketTeeth || !std::isfinite(p) || !std::isfinite(d1) || !(p > 0) ||
        !(d1 > 0) || !(d1 < p))
        return s;

    const double half = kPi / N;  // half a pitch angle: the tooth's centre line
    const double R = p / (2 * std::sin(half));
    const double ri = 0.505 * d1 + 0.069 * std::cbrt(d1);
    const double alphaS = (140.0 - 90.0 / N) * kPi / 180;
    const double re = 0.008 * d1 * (double(N) * N + 180);
    if (!(R - ri > 0)) return s;

    // Tip circle halfway between the smallest and largest the standard allows.
    const double daMin = 2 * R + p * (1 - 1.6 / N) - d1;
    const double daMax = 2 * R + 1.25 * p - d1;
    const double rhoT = (daMin + daMax) / 4;

    const Point C{R, 0};
    const double delta = kPi - alphaS / 2;
    const Point dir{std::cos(delta), std::sin(delta)};
    const Point X = C + ri * dir;
    const Point G = X + re * dir;
    const double phi0 = delta - kPi;
    const auto flankPoint = [&](double phi) {
        return G + re * Point{std::cos(phi), std::sin(phi)};
    };
    // Negative while the flank is inside the tip circle and short of the centre line.
    const auto beyond = [&](double phi) {
        const Point P = flankPoint(phi);
        return std::max(length(P) - rhoT, (std::atan2(P.y, P.x) - half) * R);
    };
    const double phi1 = bisectRoot(beyond, phi0, phi0 + kPi / 2);
    const Point M = flankPoint(phi1);
    const double thetaM = std::atan2(M.y, M.x);

    s.R = R;
    s.ri = ri;
    s.re = re;
    s.alphaS = alphaS;
    s.ra = length(M);
    s.rf = R - ri;
    s.rFlank = length(X);
    s.pointed = thetaM > half - 1e-6;

    const auto upper = arcSegments(re, phi0, phi1, G);
    std::vector<Segment> pitch = reversePath(mirrorY(upper));
    std::vector<SegType> types(pitch.size(), SegType::Flank);
    const auto seat = arcSegments(ri, kPi + alphaS / 2, kPi - alphaS / 2, C);
    append(pitch, seat);
    types.insert(types.end(), seat.size(), SegType::Root);
    append(pitch, upper);
    types.insert(types.end(), upper.size(), SegType::Flank);
    if (!s.pointed) {
        const auto tip = arcSegments(s.ra, thetaM, 2 * half - thetaM);
        append(pitch, tip);
        types.insert(types.end(), tip.size(), SegType::Tip);
    }

    replicateTooth(pitch, types, N, s.outline, s.types);
    s.loops.push_back(s.outline);
    s.stats.segmentsPerTooth = static_cast<int>(pitch.size());
    s.stats.totalSegments = static_cast<int>(s.outline.size());
    return s;
}

Loop linkPlate(double p, double depth, double waist) {
    const double r = p / 2, o = p * waist, e = depth / 2;
    const double a = std::sqrt(r * r + o * o) - e;  // waist arcs touch both end circles
    // The two waist arcs must leave material between them: a < o.
    if (!std::isfinite(p) || !std::isfinite(depth) || !std::isfinite(waist) || !(p > 0) ||
        !(e > 0) || !(waist > 0) || !(a > 0) || !(a < o))
        return {};
    const double lambda = std::atan2(o, r);
    Loop loop = arcSegments(e, lambda, 2 * kPi - lambda);
    append(loop, arcSegments(a, kPi - lambda, lambda, {r, -o}));
    append(loop, arcSegments(e, lambda - kPi, kPi - lambda, {p, 0}));
    append(loop, arcSegments(a, -lambda, lambda - kPi, {r, o}));
    return loop;
}

}  // namespace tw::geometry
