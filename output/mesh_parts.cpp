// Rings, walls and faces shared by the solid builders.
#include "output/mesh_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tw::output::parts {

// Shoelace sum: positive for a counter-clockwise polygon, negative for a clockwise one, 0 for an
// empty one. flattenOriented relies on the sign.
double signedArea(const Polyline& pts) {
    double a = 0;
    for (std::size_t i = 0, n = pts.size(); i < n; ++i)
        a += geometry::cross(pts[i], pts[(i + 1) % n]);
    return a / 2;
}

bool contains(const Polyline& pts, Point p) {
    bool inside = false;
    for (std::size_t i = 0, n = pts.size(), j = n - 1; i < n; j = i++) {
        const Point a = pts[i], b = pts[j];
        // Counts edges crossed by a ray towards +x. The strict test on both ends counts a vertex
        // at the ray's height once, and skips horizontal edges, which would divide by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// Looks at vertices only, so an edge may pass closer to the origin. No points give INFINITY, where
// maxRadius gives 0.
double minRadius(const Polyline& pts) {
    double r = INFINITY;
    for (const Point p : pts) r = std::min(r, geometry::length(p));
    return r;
}

double maxRadius(const Polyline& pts) {
    double r = 0;
    for (const Point p : pts) r = std::max(r, geometry::length(p));
    return r;
}

Polyline flattenOriented(const geometry::Loop& loop, double tol, bool ccw) {
    Polyline pts = geometry::flattenLoop(loop, tol);
    if (pts.size() < 3) return {};
    // Reversing also moves the start: the former last point becomes index 0.
    if ((signedArea(pts) > 0) != ccw) std::reverse(pts.begin(), pts.end());
    return pts;
}

// True where the outline turns by more than 20°: a regular 12-gon (30° a vertex) has corners, a
// 36-gon (10°) has none. A repeated point has no direction and is never a corner.
bool isCorner(const Polyline& pts, std::size_t i) {
    const std::size_t n = pts.size();
    const Point a = pts[i] - pts[(i + n - 1) % n], b = pts[(i + 1) % n] - pts[i];
    const double la = geometry::length(a), lb = geometry::length(b);
    if (!(la > 0) || !(lb > 0)) return false;
    static const double cos20 = std::cos(20 * geometry::kPi / 180);
    return geometry::dot(a, b) < cos20 * la * lb;
}

// `chord` is half the angle of a chord that strays from the circle by tol, so a perTurn of π keeps
// a full circle within tol: r = 10 and tol = 0.01 give π / 0.0447, rounded up to 71.
int circleCount(double r, double tol, double perTurn, int lo, int hi) {
    const double chord = std::acos(std::max(-1.0, 1 - tol / r));
    const double n = std::ceil(perTurn / chord);
    if (!(n >= lo)) return lo;  // NaN (r not positive) takes the least
    // The limit is applied before the cast, because a tol of 0 makes n infinite, which no int can
    // hold.
    return static_cast<int>(std::min<double>(n, hi));
}

Polyline circlePolygon(double r, int n, Point c) {
    Polyline pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double a = 2 * geometry::kPi * k / n;
        pts.push_back({c.x + r * geometry::exactCos(a), c.y + r * geometry::exactSin(a)});
    }
    return pts;
}

Ring Builder::ring(const Polyline& pts, double z) {
    Ring r(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        r[i] = size();
        mesh_.positions.push_back({pts[i].x, pts[i].y, z});
    }
    return r;
}

Ring Builder::ring(const Polyline& pts, const std::vector<double>& z) {
    Ring r(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        r[i] = size();
        mesh_.positions.push_back({pts[i].x, pts[i].y, z[i]});
    }
    return r;
}

// Joins the rings index by index, so `upper` needs at least as many vertices as `lower`. With
// `upper` above, a counter-clockwise ring gives a wall facing outwards and a clockwise one a wall
// facing inwards, as a hole needs.
void Builder::openWall(const Ring& lower, const Ring& upper) {
    for (std::size_t i = 0; i + 1 < lower.size(); ++i) {
        mesh_.triangles.push_back({lower[i], lower[i + 1], upper[i + 1]});
        mesh_.triangles.push_back({lower[i], upper[i + 1], upper[i]});
    }
}

void Builder::wall(const Ring& lower, const Ring& upper) {
    // An empty ring has to leave here, or size() - 1 below would wrap around.
    if (lower.empty()) return;
    openWall(lower, upper);
    const std::size_t n = lower.size() - 1;
    mesh_.triangles.push_back({lower[n], lower[0], upper[0]});
    mesh_.triangles.push_back({lower[n], upper[0], upper[n]});
}

void Builder::face(const std::vector<Ring>& rings, bool up) {
    std::vector<std::size_t> sizes;
    std::vector<std::uint32_t> ids;
    std::vector<double> xy;
    for (const Ring& r : rings) {
        sizes.push_back(r.size());
        for (std::uint32_t id : r) {
            ids.push_back(id);
            xy.push_back(mesh_.positions[id].x);
            xy.push_back(mesh_.positions[id].y);
        }
    }
    // Only x and y are compared, so the two ends of a straight extrusion share one triangulation,
    // while a twisted end is triangulated anew.
    if (!last_.corners.empty() && sizes == last_.sizes && xy == last_.xy) {
        // The same polygon: its triangles, turned to face the other way if need be.
        const bool flip = up != last_.up;
        for (const Triangle& c : last_.corners) {
            const Triangle t{ids[c[0]], ids[c[1]], ids[c[2]]};
            mesh_.triangles.push_back(flip ? Triangle{t[0], t[2], t[1]} : t);
        }
        return;
    }
    const auto t = triangulateFace(mesh_.positions, rings, up);
    mesh_.triangles.insert(mesh_.triangles.end(), t.begin(), t.end());
    // Corner numbers of the triangles; the rings' vertices need not be consecutive.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> number(ids.size());
    for (std::uint32_t k = 0; k < ids.size(); ++k) number[k] = {ids[k], k};
    std::sort(number.begin(), number.end());
    const auto corner = [&](std::uint32_t id) {
        return std::lower_bound(number.begin(), number.end(), std::make_pair(id, 0u))->second;
    };
    // Corner numbers are stored instead of position indices, so the triangles can be applied to
    // another ring's vertices.
    last_ = {std::move(sizes), std::move(xy), up, {}};
    last_.corners.reserve(t.size());
    for (const Triangle& tri : t)
        last_.corners.push_back({corner(tri[0]), corner(tri[1]), corner(tri[2])});
}

void Builder::edge(Ring ids, bool closed) {
    mesh_.edges.push_back({std::move(ids), closed});
}

// `ccw` must run counter-clockwise and z0 lie below z1 for the surfaces to face outwards. Walls
// and faces use the same two rings, which closes the solid without duplicate vertices.
void prism(Builder& b, const Polyline& ccw, double z0, double z1) {
    const Ring lo = b.ring(ccw, z0), hi = b.ring(ccw, z1);
    b.wall(lo, hi);
    b.face({lo}, false);
    b.face({hi}, true);
    b.edge(lo, true);
    b.edge(hi, true);
}

}  // namespace tw::output::parts
