// Construction and transforms of curve paths; fitting, flattening and text
// live in path_fit.cpp and path_text.cpp.
#include "geometry/path.h"

#include <algorithm>
#include <cmath>

namespace tw::geometry {

// Plain square root rather than hypot: lengths here are millimetres, far from
// overflow, and the curve fit calls this thousands of times per gear.
double length(Point a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}

namespace {
// Whole quarter turns in a, or -1 when a is not (within a few ulps) one.
long quarterTurns(double a) {
    const double q = a / (kPi / 2);
    const double r = std::nearbyint(q);
    if (std::fabs(q - r) > 1e-15 * std::max(1.0, std::fabs(q))) return -1;
    long k = static_cast<long>(std::fmod(r, 4.0));
    return k < 0 ? k + 4 : k;
}
}  // namespace

double exactSin(double a) {
    if (!std::isfinite(a)) return std::sin(a);
    switch (quarterTurns(a)) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 0;
        case 3:
            return -1;
        default:
            return std::sin(a);
    }
}

double exactCos(double a) {
    if (!std::isfinite(a)) return std::cos(a);
    switch (quarterTurns(a)) {
        case 0:
            return 1;
        case 1:
            return 0;
        case 2:
            return -1;
        case 3:
            return 0;
        default:
            return std::cos(a);
    }
}

std::string_view segTypeName(SegType t) {
    switch (t) {
        case SegType::Involute:
            return "involute";
        case SegType::Trochoid:
            return "trochoid";
        case SegType::Tip:
            return "tip";
        case SegType::Root:
            return "root";
        case SegType::Rim:
            return "rim";
        case SegType::Line:
            return "line";
        case SegType::Flank:
            return "flank";
    }
    return "tip";
}

std::vector<Segment> lineSegment(Point a, Point b) {
    const Point d = b - a;
    return {Segment{a, {a.x + d.x / 3, a.y + d.y / 3}, {a.x + 2 * d.x / 3, a.y + 2 * d.y / 3}, b}};
}

std::vector<Segment> arcSegments(double r, double a0, double a1, Point c) {
    const double sweep = a1 - a0;
    // A sweep that is not a number has no arc; an absurd one must not size the
    // allocation, so the piece count stops at kMaxArcPieces.
    if (!std::isfinite(sweep)) return {};
    const double pieces = std::ceil(std::fabs(sweep) / (kPi / 2));
    const int n = static_cast<int>(std::clamp(pieces, 1.0, double(kMaxArcPieces)));
    const double delta = sweep / n;
    const double k = (4.0 / 3.0) * std::tan(delta / 4) * r;
    std::vector<Segment> out;
    out.reserve(n);
    for (int j = 0; j < n; ++j) {
        // Each end angle is computed once, from a0, so neighbouring pieces meet
        // exactly and the last one ends exactly at a1.
        const double s = a0 + j * delta;
        const double e = j + 1 == n ? a1 : a0 + (j + 1) * delta;
        const double cs = exactCos(s), ss = exactSin(s), ce = exactCos(e), se = exactSin(e);
        const Point p0{r * cs, r * ss};
        const Point p3{r * ce, r * se};
        const Point p1 = p0 + k * Point{-ss, cs};
        const Point p2 = p3 + k * Point{se, -ce};
        out.push_back({p0 + c, p1 + c, p2 + c, p3 + c});
    }
    return out;
}

std::vector<Segment> circleSegments(double r, Point c) {
    return arcSegments(r, 0, 2 * kPi, c);
}

std::vector<Segment> polygonSegments(const std::vector<Point>& pts) {
    std::vector<Segment> out;
    out.reserve(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto s = lineSegment(pts[i], pts[(i + 1) % pts.size()]);
        out.push_back(s[0]);
    }
    return out;
}

std::vector<Segment> regularPolygon(int n, double rho, double phi) {
    std::vector<Point> pts;
    pts.reserve(std::max(0, n));
    for (int i = 0; i < n; ++i) {
        const double a = phi + 2 * kPi * i / n;
        pts.push_back({rho * exactCos(a), rho * exactSin(a)});
    }
    return polygonSegments(pts);
}

Point rotatePoint(Point p, double theta) {
    const double c = exactCos(theta), s = exactSin(theta);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

std::vector<Segment> mapPath(const std::vector<Segment>& segs,
                             const std::function<Point(Point)>& f) {
    std::vector<Segment> out;
    out.reserve(segs.size());
    for (const auto& s : segs) out.push_back({f(s.p0), f(s.p1), f(s.p2), f(s.p3)});
    return out;
}

std::vector<Segment> mirrorY(const std::vector<Segment>& segs) {
    return mapPath(segs, [](Point p) { return Point{p.x, -p.y}; });
}

std::vector<Segment> reversePath(const std::vector<Segment>& segs) {
    std::vector<Segment> out(segs.rbegin(), segs.rend());
    for (auto& s : out) s = {s.p3, s.p2, s.p1, s.p0};
    return out;
}

std::vector<Segment> translatePath(const std::vector<Segment>& segs, double dx, double dy) {
    return mapPath(segs, [dx, dy](Point p) { return Point{p.x + dx, p.y + dy}; });
}

std::vector<Segment> rotatePath(const std::vector<Segment>& segs, double theta) {
    const double c = exactCos(theta), s = exactSin(theta);
    return mapPath(segs, [c, s](Point p) { return Point{p.x * c - p.y * s, p.x * s + p.y * c}; });
}

void replicateTooth(const std::vector<Segment>& tooth, const std::vector<SegType>& toothTypes,
                    int n, std::vector<Segment>& out, std::vector<SegType>& outTypes) {
    if (n <= 0) return;
    out.reserve(out.size() + tooth.size() * n);
    outTypes.reserve(outTypes.size() + toothTypes.size() * n);
    for (int k = 0; k < n; ++k) {
        // Rotated straight into the output: a 400-tooth wheel should cost one
        // pass over its segments, not 400 temporary copies.
        const double a = k * 2 * kPi / n;
        const double c = exactCos(a), s = exactSin(a);
        const auto rot = [c, s](Point p) { return Point{p.x * c - p.y * s, p.x * s + p.y * c}; };
        for (const auto& seg : tooth)
            out.push_back({rot(seg.p0), rot(seg.p1), rot(seg.p2), rot(seg.p3)});
        outTypes.insert(outTypes.end(), toothTypes.begin(), toothTypes.end());
    }
}

}  // namespace tw::geometry
