// Chain wheels as solids: the toothed body, its tips chamfered towards both
// faces so the chain finds its way on, a hub standing out of one face or both,
// and the holes, bored through the hub where they lie within it.
#include <algorithm>
#include <cmath>

#include "output/mesh_parts.h"

namespace tw::output {

namespace {

using parts::Ring;

struct Hole {
    Polyline pts;
    Ring lo, hi;
    bool inHub = false;
};

}  // namespace

Mesh sprocketSolid(const SprocketPlan& s, double tolerance) {
    const double tol = meshTolerance(tolerance);
    const double body = s.body && std::isfinite(*s.body) ? *s.body : 1;
    const double w = std::max(1e-6, body);
    const double half = w / 2;
    Mesh mesh;
    mesh.z0 = -half;
    mesh.z1 = half;
    const Polyline pts = parts::flattenOriented(s.outline, tol, true);
    if (pts.empty()) return mesh;

    // The chamfer: a cone at angle c to the face from rStart outward, never
    // deeper than 0.45 of the width, so the two chamfers cannot meet.
    const double c = std::isfinite(s.chamfer) ? std::clamp(s.chamfer, 0.0, 1.4) : 0;
    const bool chamfered = c > 0;
    const double tanC = std::tan(c);
    const double rStart = std::isfinite(s.rStart) ? s.rStart : 0;
    const std::size_t n = pts.size();
    Polyline face = pts;
    std::vector<double> depth(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const double rho = geometry::length(pts[i]);
        const double d = std::min(0.45 * w, std::max(0.0, rho - rStart) * tanC);
        if (d > 0.001) face[i] = pts[i] * ((rho - d / tanC) / rho);
        if (chamfered) depth[i] = std::max(0.001, d);
    }

    parts::Builder b(mesh);
    const Ring faceBot = b.ring(face, -half);
    Ring outBot = faceBot, outTop;
    if (chamfered) {
        std::vector<double> zb(n), zt(n);
        for (std::size_t i = 0; i < n; ++i) {
            zb[i] = -half + depth[i];
            zt[i] = half - depth[i];
        }
        outBot = b.ring(pts, zb);
        outTop = b.ring(pts, zt);
    } else {
        outTop = b.ring(pts, half);
    }
    const Ring faceTop = chamfered ? b.ring(face, half) : outTop;
    if (chamfered) b.wall(faceBot, outBot);
    b.wall(outBot, outTop);
    if (chamfered) b.wall(outTop, faceTop);
    b.edge(faceBot, true);
    b.edge(faceTop, true);
    if (chamfered) {
        b.edge(outBot, true);
        b.edge(outTop, true);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!parts::isCorner(pts, i)) continue;
        if (chamfered) {
            b.edge({faceBot[i], outBot[i], outTop[i], faceTop[i]}, false);
        } else {
            b.edge({faceBot[i], faceTop[i]}, false);
        }
    }

    // A hub no wider than the body adds nothing.
    const bool hub = s.hub && s.hub->r > 0 && std::isfinite(s.hub->r) &&
                     std::isfinite(s.hub->width) && s.hub->width > w + 1e-9;
    double hubBot = -half, hubTop = half;
    Ring hubFaceBot, hubEndBot, hubFaceTop, hubEndTop;
    if (hub) {
        if (s.hub->side == "both") {
            hubBot = -s.hub->width / 2;
            hubTop = s.hub->width / 2;
        } else {
            hubTop = -half + s.hub->width;
        }
        const Polyline circle = parts::circlePolygon(
            s.hub->r, parts::circleCount(s.hub->r, tol, geometry::kPi, 24, 360));
        if (hubBot < -half) {
            hubEndBot = b.ring(circle, hubBot);
            hubFaceBot = b.ring(circle, -half);
            b.wall(hubEndBot, hubFaceBot);
            b.edge(hubEndBot, true);
            b.edge(hubFaceBot, true);
        }
        if (hubTop > half) {
            hubFaceTop = b.ring(circle, half);
            hubEndTop = b.ring(circle, hubTop);
            b.wall(hubFaceTop, hubEndTop);
            b.edge(hubFaceTop, true);
            b.edge(hubEndTop, true);
        }
    }
    mesh.z0 = std::min(-half, hubBot);
    mesh.z1 = std::max(half, hubTop);

    std::vector<Hole> holes;
    for (const auto& loop : s.holes) {
        Hole h;
        h.pts = parts::flattenOriented(loop, tol, false);
        if (h.pts.empty()) continue;
        h.inHub = hub && parts::maxRadius(h.pts) < s.hub->r - 1e-9;
        h.lo = b.ring(h.pts, h.inHub ? hubBot : -half);
        h.hi = b.ring(h.pts, h.inHub ? hubTop : half);
        b.wall(h.lo, h.hi);
        b.edge(h.lo, true);
        b.edge(h.hi, true);
        for (std::size_t i = 0; i < h.pts.size(); ++i)
            if (parts::isCorner(h.pts, i)) b.edge({h.lo[i], h.hi[i]}, false);
        holes.push_back(std::move(h));
    }

    // Each face with the hub circle (where the hub stands out of it) and the
    // holes that end on it.
    std::vector<Ring> bottom{faceBot}, top{faceTop}, hubBottom{hubEndBot}, hubTopFace{hubEndTop};
    if (!hubFaceBot.empty()) bottom.push_back(hubFaceBot);
    if (!hubFaceTop.empty()) top.push_back(hubFaceTop);
    for (const Hole& h : holes) {
        (h.inHub && !hubEndBot.empty() ? hubBottom : bottom).push_back(h.lo);
        (h.inHub && !hubEndTop.empty() ? hubTopFace : top).push_back(h.hi);
    }
    b.face(bottom, false);
    b.face(top, true);
    if (!hubEndBot.empty()) b.face(hubBottom, false);
    if (!hubEndTop.empty()) b.face(hubTopFace, true);
    return mesh;
}

}  // namespace tw::output
