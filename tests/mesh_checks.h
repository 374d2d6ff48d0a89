// Invariants of triangle meshes shared by the solid and mesh-export tests: a
// closed 2-manifold with consistent winding, its volume, and its cross-section
// at a height.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/mesh.h"

namespace tw::test {

using output::Mesh;
using output::Triangle;
using output::Vec3;

inline Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 crossV(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dotV(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// What is wrong with the mesh as a closed, consistently wound 2-manifold: an
/// index out of range, a triangle with repeated corners or no area, the same
/// triangle twice, or an edge not met exactly once in each direction. Empty when sound.
inline std::string closedMeshFault(const std::vector<Vec3>& pos,
                                   const std::vector<Triangle>& tris) {
    if (tris.empty()) return "no triangles";
    std::unordered_map<std::uint64_t, int> directed;
    std::set<std::array<std::uint32_t, 3>> seen;
    const auto key = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 32) | b; };
    for (std::size_t k = 0; k < tris.size(); ++k) {
        const Triangle& t = tris[k];
        for (auto i : t)
            if (i >= pos.size()) return "index out of range in triangle " + std::to_string(k);
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            return "repeated corner in triangle " + std::to_string(k);
        const Vec3 n = crossV(sub(pos[t[1]], pos[t[0]]), sub(pos[t[2]], pos[t[0]]));
        if (!(std::sqrt(dotV(n, n)) > 1e-14)) return "no area in triangle " + std::to_string(k);
        auto sorted = t;
        std::sort(sorted.begin(), sorted.end());
        if (!seen.insert(sorted).second) return "triangle " + std::to_string(k) + " twice";
        for (int e = 0; e < 3; ++e) ++directed[key(t[e], t[(e + 1) % 3])];
    }
    for (const auto& [k, count] : directed) {
        const auto a = std::uint32_t(k >> 32), b = std::uint32_t(k & 0xffffffffu);
        const auto back = directed.find(key(b, a));
        if (count != 1 || back == directed.end() || back->second != 1)
            return "edge " + std::to_string(a) + "-" + std::to_string(b) + " used " +
                   std::to_string(count) + " times, its reverse " +
                   std::to_string(back == directed.end() ? 0 : back->second);
    }
    return {};
}

inline std::string closedMeshFault(const Mesh& m) {
    return closedMeshFault(m.positions, m.triangles);
}

/// Signed volume enclosed by the triangles: positive when they face outward.
inline double meshVolume(const Mesh& m) {
    double v = 0;
    for (const Triangle& t : m.triangles)
        v += dotV(m.positions[t[0]], crossV(m.positions[t[1]], m.positions[t[2]]));
    return v / 6;
}

struct Slice {
    std::vector<std::pair<geometry::Point, geometry::Point>>
        segments;  // section boundary, solid on the left
    double area = 0;
};

/// The mesh cut by the plane at height z (which should pass through no vertex).
inline Slice sliceAt(const Mesh& m, double z) {
    Slice s;
    for (const Triangle& t : m.triangles) {
        std::vector<geometry::Point> hits;
        for (int e = 0; e < 3; ++e) {
            const Vec3 &a = m.positions[t[e]], &b = m.positions[t[(e + 1) % 3]];
            if ((a.z - z) * (b.z - z) < 0) {
                const double u = (z - a.z) / (b.z - a.z);
                hits.push_back({a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)});
            }
        }
        if (hits.size() != 2) continue;
        // The outward normal turned a quarter about z gives the direction that keeps the solid on
        // the left.
        const Vec3 n = crossV(sub(m.positions[t[1]], m.positions[t[0]]),
                              sub(m.positions[t[2]], m.positions[t[0]]));
        const geometry::Point dir{-n.y, n.x};
        if (geometry::dot(hits[1] - hits[0], dir) < 0) std::swap(hits[0], hits[1]);
        s.segments.push_back({hits[0], hits[1]});
        s.area += geometry::cross(hits[0], hits[1]) / 2;
    }
    return s;
}

/// Distance from p to the closed polygon's edges.
inline double distanceToPolygon(geometry::Point p, const geometry::Polyline& poly) {
    double best = INFINITY;
    for (std::size_t i = 0, n = poly.size(); i < n; ++i) {
        const geometry::Point a = poly[i], d = poly[(i + 1) % n] - a;
        const double len2 = geometry::dot(d, d);
        const double u = len2 > 0 ? std::clamp(geometry::dot(p - a, d) / len2, 0.0, 1.0) : 0;
        best = std::min(best, geometry::length(p - (a + d * u)));
    }
    return best;
}

}  // namespace tw::test
