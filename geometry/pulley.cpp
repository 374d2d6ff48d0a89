// Belt table, pulley grooves and belt teeth. A groove is a bottom (an arc for
// rounded belts, a straight chord for trapezoid belts) with two straight
// flanks that run out to the outside circle and blend into the land with a
// cubic fillet. The fillet's end is held short of the middle of the land, so
// neighbouring grooves never meet. One pitch is built and turned N times.
#include "geometry/pulley.h"

#include <algorithm>
#include <cmath>

namespace tw::geometry {

namespace {

constexpr std::array<BeltRow, 8> kBelts{{
    {"GT2_2", "GT2 2 mm", 2, 0.254, BeltProfile::Round, BeltToothForm{0.75, 0.555, 0, 40, 0.15},
     0.63, GrooveForm{0.8, 0.62, 0, 40, 0.15}},
    {"GT2_3", "GT2 3 mm", 3, 0.381, BeltProfile::Round, BeltToothForm{1.14, 0.85, 0, 40, 0.25},
     1.26, GrooveForm{1.2, 0.95, 0, 40, 0.25}},
    {"HTD3M", "HTD 3M", 3, 0.381, BeltProfile::Round, BeltToothForm{1.17, 0.85, 0, 40, 0.25}, 1.23,
     GrooveForm{1.22, 0.97, 0, 40, 0.25}},
    {"HTD5M", "HTD 5M", 5, 0.5715, BeltProfile::Round, BeltToothForm{2.06, 1.45, 0, 40, 0.4}, 1.74,
     GrooveForm{2.13, 1.75, 0, 40, 0.35}},
    {"HTD8M", "HTD 8M", 8, 0.686, BeltProfile::Round, BeltToothForm{3.38, 2.35, 0, 40, 0.6}, 2.22,
     GrooveForm{3.5, 2.7, 0, 40, 0.6}},
    {"T5", "T5", 5, 0.5, BeltProfile::Trapezoid, BeltToothForm{1.2, 0, 2.65, 40, 0.3}, 1,
     GrooveForm{1.35, 0, 2.95, 40, 0.3}},
    {"T10", "T10", 10, 1, BeltProfile::Trapezoid, BeltToothForm{2.5, 0, 5.3, 40, 0.6}, 2,
     GrooveForm{2.75, 0, 5.9, 40, 0.6}},
    {"FLAT", "Flat belt", 0, 0, BeltProfile::Flat, std::nullopt, 2, std::nullopt},
}};

// Handle length of the quarter-bend fillets, in fillet radii.
constexpr double kFilletHandle = 0.55;

template <class Vec>
void append(Vec& out, const Vec& more) {
    out.insert(out.end(), more.begin(), more.end());
}

bool finite(double v) {
    return std::isfinite(v);
}

// Distance along the unit direction e from A to the circle of radius r about
// the origin (A inside it); NaN when A is not inside.
double runToCircle(Point A, Point e, double r) {
    const double b = dot(A, e);
    const double q = dot(A, A) - r * r;
    if (!(q < 0)) return std::nan("");
    return -b + std::sqrt(b * b - q);
}

// One straight flank from its foot to the outside circle and its fillet into
// the land, for a groove centred on +x; the lower side is its mirror image.
struct UpperSide {
    std::vector<Segment> segs;
    std::vector<SegType> types;
    double thetaW = 0;  // where the fillet ends on the outside circle
};

// Empty when the flank never reaches the outside circle before the middle of
// the land: the groove is too wide or too deep for the pitch.
UpperSide upperSide(Point foot, Point e, double Ro, double f, int N) {
    UpperSide u;
    const double t = runToCircle(foot, e, Ro);
    if (!(t > 0)) return u;
    const Point D = foot + t * e;
    const double thetaD = std::atan2(D.y, D.x);
    const double cap = kPi / N - 0.0001;
    if (!(thetaD < cap) || !(thetaD > 0)) return u;
    // A fillet longer than the flank would run the flank backwards over the
    // groove: it takes the whole flank instead.
    f = std::min(f, t);
    u.thetaW = std::min(thetaD + f / Ro, cap);
    const Point F = D - f * e;
    const Point W{Ro * std::cos(u.thetaW), Ro * std::sin(u.thetaW)};
    const Point k{-std::sin(u.thetaW), std::cos(u.thetaW)};
    u.segs = lineSegment(foot, F);
    u.segs.push_back({F, F + (kFilletHandle * f) * e, W - (kFilletHandle * f) * k, W});
    u.types = {SegType::Flank, SegType::Tip};
    return u;
}

}  // namespace

const std::array<BeltRow, 8>& beltTable() {
    return kBelts;
}

const BeltRow& beltRow(std::string_view key) {
    for (const auto& row : kBelts)
        if (row.key == key) return row;
    for (const auto& row : kBelts)
        if (row.key == kDefaultBeltKey) return row;
    return kBelts.front();  // not reached: the default key is in the table
}

PulleyProfile pulleyProfile(int N, double p, double a, BeltProfile profile, const GrooveForm& g,
                            std::optional<double> flare) {
    PulleyProfile w;
    w.kind = "pulley";
    w.N = N;
    w.p = p;
    w.a = a;
    const bool trapezoid = profile == BeltProfile::Trapezoid;
    if (N < 3 || N > kMaxPulleyTeeth || !finite(p) || !(p > 0) || !finite(a) || !(a >= 0) ||
        !finite(g.depth) || !(g.depth > 0) || !finite(g.fillet) || !(g.fillet >= 0))
        return w;
    const double R = N * p / (2 * kPi);
    const double Ro = R - a;
    const double rf = Ro - g.depth;
    if (!(rf > 0)) return w;

    // Lower side, groove bottom, upper side, land: one pitch counter-clockwise.
    std::vector<Segment> bottom;
    UpperSide up;
    if (trapezoid) {
        const double gamma = g.angle * kPi / 360;
        if (!finite(g.w) || !(g.w > 0) || !(gamma >= 0) || !(gamma < kPi / 2)) return w;
        const Point P{rf, -g.w / 2}, H{rf, g.w / 2};
        bottom = lineSegment(P, H);
        up = upperSide(H, {std::cos(gamma), std::sin(gamma)}, Ro, g.fillet, N);
    } else {
        const double c = flare ? *flare : 0.5 * kPi / N;
        const double rho = g.radius;
        if (!finite(c) || !(c >= 0) || !(c < kPi / 2) || !finite(rho) || !(rho > 0)) return w;
        const Point K{rf + rho, 0};
        const Point S = K + rho * Point{std::cos(kPi / 2 + c), std::sin(kPi / 2 + c)};
        bottom = arcSegments(rho, 3 * kPi / 2 - c, kPi / 2 + c, K);
        up = upperSide(S, {std::cos(c), std::sin(c)}, Ro, g.fillet, N);
    }
    if (up.segs.empty()) return w;

    std::vector<Segment> pitch = reversePath(mirrorY(up.segs));
    std::vector<SegType> types(up.types.rbegin(), up.types.rend());
    append(pitch, bottom);
    types.insert(types.end(), bottom.size(), SegType::Root);
    append(pitch, up.segs);
    append(types, up.types);
    const auto land = arcSegments(Ro, up.thetaW, 2 * kPi / N - up.thetaW);
    append(pitch, land);
    types.insert(types.end(), land.size(), SegType::Tip);

    w.R = R;
    w.Ro = w.ra = Ro;
    w.rf = rf;
    replicateTooth(pitch, types, N, w.outline, w.types);
    w.loops.push_back(w.outline);
    w.stats.segmentsPerTooth = static_cast<int>(pitch.size());
    w.stats.totalSegments = static_cast<int>(w.outline.size());
    return w;
}

PulleyProfile flatWheel(double radius) {
    PulleyProfile w;
    w.kind = "flat";
    if (!finite(radius) || !(radius > 0)) return w;
    w.R = w.Ro = w.ra = w.rf = radius;
    w.outline = circleSegments(radius);
    w.types.assign(w.outline.size(), SegType::Tip);
    w.loops.push_back(w.outline);
    w.stats.segmentsPerTooth = w.stats.totalSegments = static_cast<int>(w.outline.size());
    return w;
}

Loop beltTooth(const BeltRow& row) {
    if (!row.tooth) return {};
    const BeltToothForm& t = *row.tooth;
    const double a = row.a, h = t.h, f = t.fillet, k = kFilletHandle * f;
    const double dip = a - 0.35;
    Loop loop;
    if (row.profile == BeltProfile::Round) {
        const double r = t.r;
        const double top = a + h - r;  // centre height of the tip semicircle
        append(loop, lineSegment({-r - f, dip}, {-r - f, a}));
        loop.push_back({{-r - f, a}, {-r - f + k, a}, {-r, a + f - k}, {-r, a + f}});
        append(loop, lineSegment({-r, a + f}, {-r, top}));
        append(loop, arcSegments(r, kPi, 0, {0, top}));
        append(loop, lineSegment({r, top}, {r, a + f}));
        loop.push_back({{r, a + f}, {r, a + f - k}, {r + f - k, a}, {r + f, a}});
        append(loop, lineSegment({r + f, a}, {r + f, dip}));
        append(loop, lineSegment({r + f, dip}, {-r - f, dip}));
        return loop;
    }
    if (row.profile == BeltProfile::Trapezoid) {
        const double hw = t.w / 2;
        const double c = hw - h * std::tan(t.angle * kPi / 360);
        const Point n = (1 / length({hw - c, h})) * Point{hw - c, h};
        const Point U{-hw + n.x * f, a + n.y * f};
        const Point V{hw - n.x * f, a + n.y * f};
        append(loop, lineSegment({-hw - f, dip}, {-hw - f, a}));
        loop.push_back({{-hw - f, a}, {-hw - f + k, a}, U - k * n, U});
        append(loop, lineSegment(U, {-c, a + h}));
        append(loop, lineSegment({-c, a + h}, {c, a + h}));
        append(loop, lineSegment({c, a + h}, V));
        loop.push_back({V, V + k * Point{n.x, -n.y}, {hw + f - k, a}, {hw + f, a}});
        append(loop, lineSegment({hw + f, a}, {hw + f, dip}));
        append(loop, lineSegment({hw + f, dip}, {-hw - f, dip}));
        return loop;
    }
    return {};
}

}  // namespace tw::geometry
