// Extruded solids: gears, internal gears, racks, planetary members and pulleys.
// The outline's loops are nested into boundaries and holes; loops with teeth
// follow the helix layer by layer while rims and bores stay straight. A double
// helix leaves a groove between its halves: a cylinder just inside the root
// (a line just below the root for a rack), with shoulders where the teeth end.
// Layers are spaced so that no point strays from the true helix by more than
// the tolerance at the tips.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "model/work_budget.h"
#include "output/extrude_twist.h"
#include "output/mesh_parts.h"

namespace tw::output {

namespace {

using parts::Ring;

enum class GrooveKind { None, Circle, Line };

struct LoopData {
    Polyline pts;
    bool teeth = false;
    int depth = 0;
    double absArea = 0;
    GrooveKind groove = GrooveKind::None;
    double grooveR = 0;
    std::vector<std::size_t> below, above;  // line groove: runs of pts, in loop order
    std::map<double, Ring> rings;           // vertices by height, made once
    std::map<double, Ring> grooveRings;     // circle groove polygon by height
    Polyline groovePts;
    bool boundary() const { return depth % 2 == 0; }
};

// A loop that crosses the groove line once downward and once upward gets the
// crossing points and the two runs; anything else gets no line groove.
void lineGroove(LoopData& L, double c) {
    constexpr double eps = 1e-9;
    Polyline pts;
    const std::size_t n0 = L.pts.size();
    for (std::size_t i = 0; i < n0; ++i) {
        const Point a = L.pts[i], b = L.pts[(i + 1) % n0];
        pts.push_back(a);
        if ((a.y - c) * (b.y - c) < 0) {
            const double t = (c - a.y) / (b.y - a.y);
            pts.push_back({a.x + t * (b.x - a.x), c});
        }
    }
    const std::size_t n = pts.size();
    const auto run = [&](auto in) -> std::vector<std::size_t> {
        std::size_t start = n, starts = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (in(pts[i]) && !in(pts[(i + n - 1) % n])) {
                start = i;
                ++starts;
            }
        if (starts != 1) return {};
        std::vector<std::size_t> r;
        for (std::size_t i = start; in(pts[i % n]) && r.size() < n; ++i) r.push_back(i % n);
        return r;
    };
    auto below = run([&](Point p) { return p.y <= c + eps; });
    auto above = run([&](Point p) { return p.y >= c - eps; });
    if (below.size() < 3 || above.size() < 3) return;
    L.pts = std::move(pts);
    L.below = std::move(below);
    L.above = std::move(above);
    L.groove = GrooveKind::Line;
}

// A groove circle (radius `given`, or NaN for one from the loop's own radii) inside a boundary's
// root (outside a hole's), kept clear of the loops on its other side; none when there is no room.
void circleGroove(LoopData& L, const std::vector<LoopData>& loops, double given, double tol) {
    const double rmin = parts::minRadius(L.pts), rmax = parts::maxRadius(L.pts);
    double K, lo, hi;
    if (L.boundary()) {
        K = std::isnan(given) ? rmin - 0.15 * (rmax - rmin) : given;
        double limit = 0;
        for (const LoopData& o : loops)
            if (o.depth == L.depth + 1 && parts::contains(L.pts, o.pts.front()))
                limit = std::max(limit, parts::maxRadius(o.pts));
        lo = limit;
        hi = rmin;
    } else {
        K = std::isnan(given) ? rmax + 0.15 * (rmax - rmin) : given;
        // The loops around this hole, and the other holes inside them: a groove
        // cut wider than a neighbouring screw hole would break into it.
        double limit = std::numeric_limits<double>::infinity();
        for (const LoopData& parent : loops) {
            if (parent.depth != L.depth - 1 || !parts::contains(parent.pts, L.pts.front()))
                continue;
            limit = std::min(limit, parts::minRadius(parent.pts));
            for (const LoopData& o : loops)
                if (&o != &L && o.depth == L.depth && parts::contains(parent.pts, o.pts.front()))
                    limit = std::min(limit, parts::minRadius(o.pts));
        }
        lo = rmax;
        hi = limit;
    }
    const auto inside = [&](double k) { return std::isfinite(k) && k > lo && k < hi; };
    if (!inside(K)) K = (lo + hi) / 2;
    if (!inside(K)) return;
    L.grooveR = K;
    L.groove = GrooveKind::Circle;
    L.groovePts = parts::circlePolygon(K, parts::circleCount(K, tol, geometry::kPi, 32, 720));
    if (!L.boundary()) std::reverse(L.groovePts.begin(), L.groovePts.end());
}

std::vector<double> layers(const Twist& h, double step, double z0, double z1) {
    int n = 1;
    if (!h.rack && h.form != Twist::Spur) {
        const double want = std::ceil(std::fabs(h.at(z1) - h.at(z0)) / step);
        n = want >= 1 ? static_cast<int>(std::min(want, 400.0)) : 1;
    }
    std::vector<double> z(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k < n; ++k) z[static_cast<std::size_t>(k)] = z0 + (z1 - z0) * k / n;
    z.back() = z1;
    return z;
}

}  // namespace

Mesh extrudeSolid(const SolidPlan& solid, double thickness, double tolerance) {
    const double tol = meshTolerance(tolerance);
    const double T = thickness;
    const Twist h = twistOf(solid, std::isfinite(T) ? T : 0);
    Mesh mesh;
    mesh.form = h.form;
    mesh.gap = h.g;
    mesh.twistAt = [h](double z) { return h.at(z); };

    std::vector<LoopData> loops;
    for (const auto* path : {&solid.teeth, &solid.plain})
        for (const auto& loop : *path) {
            LoopData L;
            L.pts = geometry::flattenLoop(loop, tol);
            if (L.pts.size() < 3) continue;
            L.teeth = path == &solid.teeth;
            L.absArea = std::fabs(parts::signedArea(L.pts));
            loops.push_back(std::move(L));
        }
    if (loops.empty() || !(T > 0) || !std::isfinite(T)) return mesh;

    // Nesting, then every boundary counter-clockwise and every hole clockwise.
    for (LoopData& L : loops)
        for (const LoopData& o : loops)
            if (&o != &L && o.absArea > L.absArea && parts::contains(o.pts, L.pts.front()))
                ++L.depth;
    for (LoopData& L : loops)
        if ((parts::signedArea(L.pts) > 0) != L.boundary())
            std::reverse(L.pts.begin(), L.pts.end());

    if (h.form == Twist::Double) {
        const bool line = solid.rack && solid.groove && solid.groove->y;
        const double r = solid.groove && solid.groove->r ? *solid.groove->r : NAN;
        for (LoopData& L : loops) {
            if (!L.teeth) continue;
            if (line) {
                lineGroove(L, *solid.groove->y);
            } else {
                circleGroove(L, loops, r, tol);
            }
        }
    }

    double A = 1e-6;
    for (const LoopData& L : loops)
        if (L.teeth) A = std::max(A, parts::maxRadius(L.pts));
    const double step = 2 * std::acos(std::max(-1.0, 1 - tol / A));
    const double half = T / 2, g2 = h.g / 2;
    std::vector<double> lower, upper;
    switch (h.form) {
        case Twist::Double:
            lower = layers(h, step, -half, -g2);
            upper = layers(h, step, g2, half);
            break;
        case Twist::Herringbone:
            lower = layers(h, step, -half, 0);
            upper = layers(h, step, 0, half);
            upper.erase(upper.begin());
            break;
        case Twist::Spur:
        case Twist::Helical:
            lower = layers(h, step, -half, half);
            break;
    }

    // The walls and faces to come, counted before any is made: two triangles per
    // point and layer, and about one per point for each face.
    std::uint64_t triangles = 0;
    const std::uint64_t heights = lower.size() + upper.size();
    for (const LoopData& L : loops) triangles += L.pts.size() * (2 * (L.teeth ? heights : 4) + 2);
    model::budget::charge(model::budget::Work::MeshTriangles, triangles);

    parts::Builder b(mesh);
    const auto ringAt = [&](LoopData& L, double z) -> const Ring& {
        auto it = L.rings.find(z);
        if (it != L.rings.end()) return it->second;
        Polyline pts = L.pts;
        if (L.teeth) {
            const double t = h.at(z);
            if (h.rack) {
                for (Point& p : pts) p.x += t;
            } else if (t != 0) {
                for (Point& p : pts) p = geometry::rotatePoint(p, t);
            }
        }
        return L.rings.emplace(z, b.ring(pts, z)).first->second;
    };
    const auto pick = [](const Ring& ring, const std::vector<std::size_t>& idx) {
        Ring r;
        r.reserve(idx.size());
        for (std::size_t i : idx) r.push_back(ring[i]);
        return r;
    };

    for (LoopData& L : loops) {
        std::vector<std::vector<double>> seqs;
        if (!L.teeth) {
            seqs.push_back(h.form == Twist::Double ? std::vector<double>{-half, -g2, g2, half}
                                                   : std::vector<double>{-half, half});
        } else if (L.groove != GrooveKind::None) {
            seqs = {lower, upper};
        } else {
            seqs.push_back(lower);
            seqs.back().insert(seqs.back().end(), upper.begin(), upper.end());
        }
        for (const auto& seq : seqs) {
            // Rings are made in order of height, so the vertex order does not hang on
            // the order a compiler evaluates arguments in.
            for (const double z : seq) ringAt(L, z);
            for (std::size_t k = 0; k + 1 < seq.size(); ++k)
                b.wall(ringAt(L, seq[k]), ringAt(L, seq[k + 1]));
            b.edge(ringAt(L, seq.front()), true);
            b.edge(ringAt(L, seq.back()), true);
            for (std::size_t i = 0; i < L.pts.size(); ++i) {
                if (!parts::isCorner(L.pts, i)) continue;
                Ring line;
                for (double z : seq) line.push_back(ringAt(L, z)[i]);
                b.edge(std::move(line), false);
            }
        }
        if (L.teeth && h.form == Twist::Herringbone) b.edge(ringAt(L, 0), true);

        if (L.groove == GrooveKind::Circle) {
            const Ring lo = b.ring(L.groovePts, -g2), hi = b.ring(L.groovePts, g2);
            b.wall(lo, hi);
            b.edge(lo, true);
            b.edge(hi, true);
            for (const auto& [z, groove, up] :
                 {std::tuple{-g2, lo, true}, std::tuple{g2, hi, false}}) {
                if (L.boundary()) {
                    b.face({ringAt(L, z), groove}, up);
                } else {
                    b.face({groove, ringAt(L, z)}, up);
                }
            }
        } else if (L.groove == GrooveKind::Line) {
            // Both heights exist already: the two sequences end and begin there.
            b.wall(pick(ringAt(L, -g2), L.below), pick(ringAt(L, g2), L.below));
            b.face({pick(ringAt(L, -g2), L.above)}, true);
            b.face({pick(ringAt(L, g2), L.above)}, false);
            for (double z : {-g2, g2})
                b.edge({ringAt(L, z)[L.below.back()], ringAt(L, z)[L.below.front()]}, false);
        }
    }

    for (LoopData& B : loops) {
        if (!B.boundary()) continue;
        for (const double z : {-half, half}) {
            std::vector<Ring> rings{ringAt(B, z)};
            for (LoopData& H : loops)
                if (H.depth == B.depth + 1 && parts::contains(B.pts, H.pts.front()))
                    rings.push_back(ringAt(H, z));
            b.face(rings, z > 0);
        }
    }
    return mesh;
}

}  // namespace tw::output
