// The moving parts of the 3D view: one chain link (two plates and its rollers
// or pins) and the belt as a straight strip that the view bends around the
// wheels. Neither is exported; both are built once per kind and placed many times.
#include <algorithm>
#include <cmath>

#include "output/mesh_parts.h"

namespace tw::output {

namespace {

using parts::Ring;

void cylinder(parts::Builder& b, double r, Point c, double z0, double z1, double tol) {
    if (!(r > 0) || !std::isfinite(r) || !(z1 > z0)) return;
    parts::prism(b, parts::circlePolygon(r, parts::circleCount(r, tol, geometry::kPi, 12, 180), c),
                 z0, z1);
}

// Pieces no longer than u between successive points, the last point kept.
Polyline subdivide(const Polyline& pts, double u) {
    Polyline out;
    if (pts.empty()) return out;
    out.push_back(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const Point a = pts[i - 1], d = pts[i] - a;
        const double k = std::ceil(geometry::length(d) / u);
        const int n = k >= 1 ? static_cast<int>(std::min(k, 1e5)) : 1;
        for (int j = 1; j < n; ++j) out.push_back(a + d * (double(j) / n));
        out.push_back(pts[i]);
    }
    return out;
}

}  // namespace

Mesh linkSolid(const LinkPlan& link, double tolerance) {
    const double tol = meshTolerance(tolerance);
    const geometry::ChainRow& c = link.chain;
    const bool inner = link.kind == "inner";
    Mesh mesh;
    const double h = c.b1 / 2;
    mesh.z1 = inner ? h + c.t : h + 2.15 * c.t;
    mesh.z0 = -mesh.z1;
    parts::Builder b(mesh);

    const Polyline plate = parts::flattenOriented(
        geometry::linkPlate(c.p, inner ? c.hInner : c.hOuter,
                            inner ? geometry::kInnerLinkWaist : geometry::kOuterLinkWaist),
        tol, true);
    const double p0 = inner ? h : h + c.t, p1 = p0 + c.t;
    if (!plate.empty() && c.t > 0) {
        parts::prism(b, plate, p0, p1);
        parts::prism(b, plate, -p1, -p0);
    }
    for (const Point centre : {Point{0, 0}, Point{c.p, 0}}) {
        if (inner) {
            cylinder(b, c.d1 / 2, centre, -h + 0.1 * c.t, h - 0.1 * c.t, tol);
        } else {
            cylinder(b, c.pin / 2, centre, mesh.z0, mesh.z1, tol);
        }
    }
    return mesh;
}

Mesh beltStrip(const BeltPlan& belt, double width, double tolerance) {
    const double tol = meshTolerance(tolerance);
    Mesh mesh;
    const bool toothed = belt.tooth && belt.tooth->size() >= 3;
    const double toothY = toothed ? belt.a : belt.back / 2;
    const double backY = toothY - belt.back;
    mesh.y0 = backY;
    mesh.y1 = toothY;
    const double pitch = belt.pitch;
    if (!(pitch > 0) || !std::isfinite(pitch) || belt.count < 1 || !(width > 0) ||
        !std::isfinite(width) || !(belt.back > 0) || !std::isfinite(toothY))
        return mesh;

    // Pieces short enough that bending the strip round the smaller wheel keeps the tolerance.
    const double q = std::max(belt.bendRadius - backY, 0.001);
    const double bend = belt.bendRadius * 2 * std::acos(std::max(-1.0, 1 - tol / q));
    const double u = std::min(pitch / 2, std::max(0.05, std::isfinite(bend) ? bend : 0.05));

    // One period of each side; the belt tooth loop loses the pieces that close it along its base.
    Polyline tooth{{-pitch / 2, toothY}};
    if (toothed) {
        const geometry::Loop& loop = *belt.tooth;
        const geometry::Loop flank(loop.begin() + 1, loop.end() - 2);
        Polyline pts{flank.front().p0};
        for (const Point p : geometry::flattenLoop(flank, tol)) pts.push_back(p);
        for (const Point p : pts)
            if (geometry::length(p - tooth.back()) >= 1e-9) tooth.push_back(p);
    }
    tooth.push_back({pitch / 2, toothY});
    tooth = subdivide(tooth, u);
    const Polyline back = subdivide({{-pitch / 2, backY}, {pitch / 2, backY}}, u);
    for (const Point p : tooth) mesh.y1 = std::max(mesh.y1, p.y);

    // Periods laid end to end, neighbours sharing their joining point.
    Polyline toothAll, backAll;
    for (int k = 0; k < belt.count; ++k) {
        const double dx = k * pitch;
        for (std::size_t i = k == 0 ? 0 : 1; i < tooth.size(); ++i)
            toothAll.push_back(tooth[i] + Point{dx, 0});
        for (std::size_t i = k == 0 ? 0 : 1; i < back.size(); ++i)
            backAll.push_back(back[i] + Point{dx, 0});
    }
    parts::Builder b(mesh);
    const double z = width / 2;
    const Ring tLo = b.ring(toothAll, -z), tHi = b.ring(toothAll, z);
    const Ring bLo = b.ring(backAll, -z), bHi = b.ring(backAll, z);
    b.openWall(tHi, tLo);  // the tooth side faces +y, the back side -y
    b.openWall(bLo, bHi);
    const std::size_t nt = tooth.size() - 1, nb = back.size() - 1;
    for (int k = 0; k < belt.count; ++k) {
        for (const auto& [t, bk, up] :
             {std::tuple{&tLo, &bLo, false}, std::tuple{&tHi, &bHi, true}}) {
            Ring side;
            for (std::size_t i = 0; i <= nt; ++i) side.push_back((*t)[k * nt + i]);
            for (std::size_t i = nb + 1; i-- > 0;) side.push_back((*bk)[k * nb + i]);
            b.face({side}, up);
        }
    }
    for (const Ring* r : {&tLo, &tHi, &bLo, &bHi}) b.edge(*r, false);
    static const double cos20 = std::cos(20 * geometry::kPi / 180);
    for (std::size_t i = 1; i + 1 < toothAll.size(); ++i) {
        const Point a = toothAll[i] - toothAll[i - 1], c = toothAll[i + 1] - toothAll[i];
        if (geometry::dot(a, c) < cos20 * geometry::length(a) * geometry::length(c))
            b.edge({tLo[i], tHi[i]}, false);
    }
    return mesh;
}

}  // namespace tw::output
