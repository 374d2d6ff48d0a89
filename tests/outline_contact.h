// How close two posed outlines come near a mesh: the deepest point of either
// inside the other and the closest approach, from flattened outlines placed at
// a centre and turned by an angle. A ray-crossing test decides inside; only the
// edges within a radius of the mesh point are used, so a ring's far side and
// its rim never count. The planetary mesh tests pose sun, planets and ring by
// hand with these; the pair tests share the distance and keep their own
// inside test, which also knows racks.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/path.h"

namespace tw::testing {

using geometry::Point;

/// A piece of posed outline near the mesh point.
struct OutlinePiece {
    std::vector<Point> pts;                      // points every step along the edges
    std::vector<std::pair<Point, Point>> edges;  // edges near the mesh
    Point centre;
    bool flip = false;  // ring gears: the rim loop adds one crossing to the outward ray
};

/// The flattened outline `flat` turned by `rot` about the origin and moved to
/// `centre`, kept within `radius` of q, with points every `step`.
inline OutlinePiece posedPiece(const std::vector<Point>& flat, Point centre, double rot, Point q,
                               double radius, double step, bool ring) {
    OutlinePiece piece;
    piece.centre = centre;
    piece.flip = ring;
    const double c = std::cos(rot), s = std::sin(rot);
    auto toWorld = [&](Point p) {
        return Point{centre.x + p.x * c - p.y * s, centre.y + p.x * s + p.y * c};
    };
    const size_t n = flat.size();
    for (size_t i = 0; i < n; ++i) {
        const Point wa = toWorld(flat[i]), wb = toWorld(flat[(i + 1) % n]);
        if (geometry::length(wa - q) > radius && geometry::length(wb - q) > radius) continue;
        piece.edges.push_back({wa, wb});
        const int k = std::max(1, static_cast<int>(std::ceil(geometry::length(wb - wa) / step)));
        for (int j = 0; j < k; ++j)
            piece.pts.push_back(wa + (static_cast<double>(j) / k) * (wb - wa));
    }
    return piece;
}

inline double segmentDistance(Point p, Point a, Point b) {
    const Point ab = b - a;
    const double l2 = geometry::dot(ab, ab);
    const double t = l2 > 0 ? std::clamp(geometry::dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
    return geometry::length(p - (a + t * ab));
}

inline double distanceTo(const OutlinePiece& s, Point p) {
    double d = std::numeric_limits<double>::infinity();
    for (const auto& [a, b] : s.edges) d = std::min(d, segmentDistance(p, a, b));
    return d;
}

/// Whether p lies in the material bounded by `edges`, by the crossings of a ray
/// from p along `dir` (`flip`: one crossing more, as a ring gear's rim adds).
inline bool insideAlong(const std::vector<std::pair<Point, Point>>& edges, bool flip, Point p,
                        Point dir) {
    dir = (1 / geometry::length(dir)) * dir;
    int crossings = 0;
    for (const auto& [a, b] : edges) {
        // Ray p + t·dir, t > 0, against segment a + u·(b − a), u in [0, 1).
        const Point e = b - a;
        const double den = geometry::cross(dir, e);
        if (std::abs(den) < 1e-15) continue;
        const Point ap = a - p;
        const double t = geometry::cross(ap, e) / den;
        const double u = geometry::cross(ap, dir) / den;
        if (t > 0 && u >= 0 && u < 1) ++crossings;
    }
    return (crossings % 2 == 1) != flip;
}

/// Whether p lies in the material of the piece (ray cast outward from its centre).
inline bool insidePiece(const OutlinePiece& s, Point p) {
    return insideAlong(s.edges, s.flip, p, p - s.centre);
}

struct PieceContact {
    double overlap = 0;                                    // deepest point inside the other
    double gap = std::numeric_limits<double>::infinity();  // closest approach
};

/// Overlap and gap of two pieces, over the points within `radius` of q.
inline PieceContact comparePieces(const OutlinePiece& a, const OutlinePiece& b, Point q,
                                  double radius) {
    PieceContact c;
    auto scan = [&](const OutlinePiece& from, const OutlinePiece& to) {
        for (const Point p : from.pts) {
            if (geometry::length(p - q) > radius) continue;
            const double d = distanceTo(to, p);
            if (insidePiece(to, p)) {
                c.overlap = std::max(c.overlap, d);
                c.gap = 0;
            } else {
                c.gap = std::min(c.gap, d);
            }
        }
    };
    scan(a, b);
    scan(b, a);
    return c;
}

}  // namespace tw::testing
