// Bore shapes, the key and nut tables, and the fitting of bore and screw ring
// into a wheel. Documents come from strangers, so every count that sizes a
// loop is limited here as well as in the reader, and non-finite numbers fall
// back to their defaults instead of reaching a loop as NaN.
#include "geometry/holes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/numeric.h"

namespace tw::geometry {

namespace {

// Counts of nut pockets and screw holes as the panel allows them; beyond this a
// hole ring cannot be meant and would only cost time and memory.
constexpr int kMaxNutCount = 24;
constexpr int kMaxScrewCount = 24;

std::optional<double> finiteOnly(std::optional<double> v) {
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
}

// Nearest whole number, halves up, limited to [lo, hi]; NaN gives lo.
int roundedCount(double v, int lo, int hi) {
    if (!(v == v)) return lo;
    const double f = std::floor(v);
    const double r = (v - f >= 0.5) ? f + 1 : f;
    return static_cast<int>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
}

struct KeyRow {
    double from;
    KeySize key;
};

constexpr std::array<KeyRow, 16> kKeyTable{{
    {6, {2, 2, 1.2, 1}},
    {8, {3, 3, 1.8, 1.4}},
    {10, {4, 4, 2.5, 1.8}},
    {12, {5, 5, 3, 2.3}},
    {17, {6, 6, 3.5, 2.8}},
    {22, {8, 7, 4, 3.3}},
    {30, {10, 8, 5, 3.3}},
    {38, {12, 8, 5, 3.3}},
    {44, {14, 9, 5.5, 3.8}},
    {50, {16, 10, 6, 4.3}},
    {58, {18, 11, 7, 4.4}},
    {65, {20, 12, 7.5, 4.9}},
    {75, {22, 14, 9, 5.4}},
    {85, {25, 14, 9, 5.4}},
    {95, {28, 16, 10, 6.4}},
    {110, {32, 18, 11, 7.4}},
}};

const std::array<NutSize, 9> kNutTable{{
    {"M2", 4, 1.6, 2.4},
    {"M2.5", 5, 2, 2.9},
    {"M3", 5.5, 2.4, 3.4},
    {"M4", 7, 3.2, 4.5},
    {"M5", 8, 4.7, 5.5},
    {"M6", 10, 5.2, 6.6},
    {"M8", 13, 6.8, 9},
    {"M10", 16, 8.4, 11},
    {"M12", 18, 10.8, 13.5},
}};

Loop turned(const std::vector<Segment>& segs, double theta) {
    return theta == 0 ? segs : rotatePath(segs, theta);
}

void append(Loop& loop, const std::vector<Segment>& segs) {
    loop.insert(loop.end(), segs.begin(), segs.end());
}

BoreShape dFlat(double rho, double F, double theta) {
    const double xf = std::clamp(F - rho, -0.95 * rho, 0.999 * rho);
    const double phi = std::acos(xf / rho);
    const double yf = rho * std::sin(phi);
    Loop loop = arcSegments(rho, phi, 2 * kPi - phi);
    append(loop, lineSegment({xf, -yf}, {xf, yf}));
    return {{turned(loop, theta)}, rho, std::nullopt};
}

BoreShape doubleD(double rho, double F, double theta) {
    // Below a twentieth of the radius the two flats would leave no bore at all
    // (or cross over for a negative width); keep a sliver, as the D-flat does.
    const double h = std::clamp(F / 2, 0.05 * rho, 0.999 * rho);
    const double phi = std::acos(h / rho);
    const double yf = rho * std::sin(phi);
    Loop loop = arcSegments(rho, phi, kPi - phi);
    append(loop, lineSegment({-h, yf}, {-h, -yf}));
    append(loop, arcSegments(rho, kPi + phi, 2 * kPi - phi));
    append(loop, lineSegment({h, -yf}, {h, yf}));
    return {{turned(loop, theta)}, rho, std::nullopt};
}

BoreShape keyway(double rho, double D, const std::optional<KeySize>& given, double theta) {
    // A key record that cannot describe a slot (no width, a negative depth, or
    // numbers that are not numbers) is treated as "auto".
    KeySize key = keyForShaft(D);
    if (given && std::isfinite(given->b) && std::isfinite(given->t2) && given->b > 0 &&
        given->t2 >= 0)
        key = *given;
    const double w = std::min(key.b / 2, 0.95 * rho);
    const double xi = std::sqrt(rho * rho - w * w);
    const double a = std::asin(w / rho);
    const double xo = rho + key.t2;
    Loop loop = arcSegments(rho, a, 2 * kPi - a);
    append(loop, lineSegment({xi, -w}, {xo, -w}));
    append(loop, lineSegment({xo, -w}, {xo, w}));
    append(loop, lineSegment({xo, w}, {xi, w}));
    return {{turned(loop, theta)}, xo, key};
}

BoreShape nutTraps(const BorePlan& b, double theta) {
    const NutSize& nut = nutForSize(b.size);
    const double c = std::max(0.0, finiteOnly(b.clearance).value_or(0.2));
    const double q = (nut.s + 2 * c) / std::sqrt(3.0);
    const int n = roundedCount(b.count.value_or(1), 1, kMaxNutCount);
    const double B = finiteOnly(b.bcd).value_or(0);
    BoreShape out;
    if (B <= 0) {
        out.loops.push_back(regularPolygon(6, q, theta));
        out.extent = q;
        return out;
    }
    const double bore = finiteOnly(b.bore).value_or(0);
    if (bore > 0) {
        out.loops.push_back(circleSegments(bore / 2));
        out.extent = bore / 2;
    }
    for (int k = 0; k < n; ++k) {
        const double h = theta + 2 * kPi * k / n;
        out.loops.push_back(
            translatePath(regularPolygon(6, q, h), B / 2 * exactCos(h), B / 2 * exactSin(h)));
    }
    out.extent = std::max(out.extent, B / 2 + q);
    // Neighbouring pockets are mirror images about the line halfway between
    // them, so they overlap exactly when one reaches across that line. The
    // pocket's corner nearest the centre lies B/2 − q from it.
    if (n > 1) {
        const double nx = -std::sin(kPi / n), ny = std::cos(kPi / n);
        double reach = -INFINITY;
        for (int j = 0; j < 6; ++j)
            reach = std::max(
                reach, (B / 2 + q * std::cos(j * kPi / 3)) * nx + q * std::sin(j * kPi / 3) * ny);
        if (!(reach < -1e-9 * B)) out.overlapping = true;
    }
    if (!(B / 2 - q > bore / 2 + 1e-9 * B)) out.overlapping = true;
    return out;
}

}  // namespace

std::string_view boreTypeName(BoreType t) {
    return model::word(t);
}

BoreType boreTypeFromName(std::string_view name) {
    return model::fromWord<BoreType>(name).value_or(BoreType::None);
}

const std::array<NutSize, 9>& nutTable() {
    return kNutTable;
}

const NutSize& nutForSize(std::string_view size) {
    for (const auto& row : kNutTable)
        if (row.size == size) return row;
    return kNutTable[2];
}

KeySize keyForShaft(double d) {
    for (auto it = kKeyTable.rbegin(); it != kKeyTable.rend(); ++it)
        if (d >= it->from) return it->key;
    return kKeyTable.front().key;
}

BoreShape boreShape(const BorePlan& b) {
    if (b.type == BoreType::None) return {};
    const double theta = finiteOnly(b.angle).value_or(0);
    const double D = std::max(0.1, finiteOnly(b.d).value_or(0));
    const double rho = D / 2;
    switch (b.type) {
        case BoreType::None:
            return {};
        case BoreType::Round:
            return {{circleSegments(rho)}, rho, std::nullopt};
        case BoreType::DFlat:
            return dFlat(rho, finiteOnly(b.flat).value_or(0.85 * D), theta);
        case BoreType::DoubleD:
            return doubleD(rho, finiteOnly(b.flat).value_or(0.7 * D), theta);
        case BoreType::Keyway:
            return keyway(rho, D, b.key, theta);
        case BoreType::Hex: {
            const double A = std::max(0.1, finiteOnly(b.af).value_or(D));
            return {{regularPolygon(6, A / std::sqrt(3.0), theta + kPi / 6)},
                    A / std::sqrt(3.0),
                    std::nullopt};
        }
        case BoreType::Square: {
            const double A = std::max(0.1, finiteOnly(b.af).value_or(D));
            return {{regularPolygon(4, A / std::sqrt(2.0), theta + kPi / 4)},
                    A / std::sqrt(2.0),
                    std::nullopt};
        }
        case BoreType::NutTrap:
            return nutTraps(b, theta);
    }
    return {};
}

HoleSet holeSet(const BorePlan& bore, const ScrewRing& screws, const HoleLimits& limits) {
    // A given outer limit is taken as it stands: at or below 0 nothing fits, and
    // NaN fails every comparison below, which also leaves the holes out.
    const double R = limits.rMax ? *limits.rMax : std::numeric_limits<double>::infinity();
    const double r0 = finiteOr(limits.rMin, 0);
    const double W = finiteOr(limits.wall, 0.8);
    HoleSet out;

    BoreShape shape = boreShape(bore);
    double E = 0;
    if (!shape.loops.empty()) {
        if (shape.extent <= R && !shape.overlapping) {
            E = shape.extent;
            out.loops = std::move(shape.loops);
            out.key = shape.key;
        } else {
            out.dropped.push_back("hole");
        }
    }
    out.centre = E;
    out.extent = E;

    const int n = roundedCount(screws.count, 0, kMaxScrewCount);
    const double rb = screws.r;
    const double dh = screws.d;
    if (n > 0 && rb > 0 && dh > 0) {
        // Written as "fits" so that any NaN leaves the ring out rather than in.
        const bool fits = std::isfinite(rb + dh) && rb + dh / 2 <= R &&
                          rb - dh / 2 >= std::max(E, r0) + W &&
                          (n == 1 || 2 * rb * std::sin(kPi / n) >= dh + W);
        if (fits) {
            const double angle = finiteOr(screws.angle, 0);
            for (int k = 0; k < n; ++k) {
                const double phi = angle + 2 * kPi * k / n;
                out.loops.push_back(
                    circleSegments(dh / 2, {rb * exactCos(phi), rb * exactSin(phi)}));
            }
            out.extent = std::max(E, rb + dh / 2);
            out.screwBand = ScrewBand{rb - dh / 2, rb + dh / 2};
        } else {
            out.dropped.push_back("screws");
        }
    }
    return out;
}

}  // namespace tw::geometry
