// Binary STL and OBJ writers. Both place the bodies the same way, so a part
// exported in either form lands at the same coordinates.
#include "output/stl_obj.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "geometry/path.h"
#include "model/work_budget.h"

namespace tw::output {

namespace {

constexpr double kBodyGap = 5;  // mm between neighbouring bodies

std::string objName(const std::string& name) {
    std::string out;
    bool inSpace = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // '#' would start a comment in the reader: it goes like a space.
        const bool space =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '#';
        // Other control characters, C1 ones (U+0080 to U+009F) too, have no
        // place in a name a reader shows.
        if (!space && (c < 0x20 || c == 0x7f)) continue;
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
            ++i;
            continue;
        }
        if (!space)
            out += static_cast<char>(c);
        else if (!inSpace)
            out += '_';
        inSpace = space;
    }
    return out;
}

std::string num(double v) {
    return geometry::coordText(v, 5);
}

// A closed, consistently wound surface uses every edge once in each
// direction, so the directed edges and their reverses are the same multiset.
// Comparing a sum of hashed edges both ways checks that in one pass without
// any table; an open seam or a flipped facet leaves the sums apart.
std::uint64_t edgeHash(std::uint32_t a, std::uint32_t b) {
    std::uint64_t z = (std::uint64_t(a) << 32 | b) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

bool closedSurface(const std::vector<Triangle>& triangles) {
    std::uint64_t sum = 0;
    for (const Triangle& t : triangles)
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t u = t[e], v = t[(e + 1) % 3];
            sum += edgeHash(u, v) - edgeHash(v, u);
        }
    return sum == 0;
}

std::string notClosed(const std::string& name) {
    return fmt::format("The solid of \"{}\" is not closed, so it was not exported.", name);
}

namespace {

// The bodies, or the sentence that refuses the first one that is not closed.
Result<std::vector<Body>> closedBodies(const std::vector<ExportShape>& shapes, double tolerance) {
    std::vector<Body> bodies;
    try {
        bodies = placeBodies(shapes, tolerance);
    } catch (const model::budget::TooLarge&) {
        throw;  // the job's own sentence
    } catch (const model::budget::Refused& e) {
        return Error{e.what()};
    }
    if (bodies.empty()) return Error{kNothingToExport};
    for (const Body& b : bodies)
        if (!closedSurface(b.triangles)) return Error{notClosed(b.name)};
    return bodies;
}

}  // namespace

double exportTolerance(std::optional<double> curveTolerance) {
    const double t = curveTolerance && !std::isnan(*curveTolerance) ? *curveTolerance : 0.01;
    return std::max(0.005, t);
}

std::vector<Body> placeBodies(const std::vector<ExportShape>& shapes, double tolerance) {
    std::vector<Body> bodies;
    double X = 0;
    for (const ExportShape& shape : shapes) {
        Mesh mesh;
        try {
            mesh = build(shape, tolerance);
        } catch (const model::budget::TooLarge&) {
            throw;  // the job's own sentence
        } catch (const model::budget::Refused&) {
            // An outline that crosses itself has no inside to fill: the part
            // is at fault, so the sentence names it.
            throw model::budget::Refused(notClosed(shape.name));
        }
        // A shape with no solid has no extremes to place by: it is left out.
        if (mesh.positions.empty() || mesh.triangles.empty()) continue;
        double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, z0 = x0;
        for (const Vec3& p : mesh.positions) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            z0 = std::min(z0, p.z);
        }
        for (Vec3& p : mesh.positions) {
            p.x += X - x0;
            p.z -= z0;
        }
        X += (x1 - x0) + kBodyGap;
        bodies.push_back({shape.name, std::move(mesh.positions), std::move(mesh.triangles)});
    }
    return bodies;
}

Vec3 facetNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0)) return {};
    return {n.x / len, n.y / len, n.z / len};
}

Result<std::string> writeStl(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options) {
    auto placed = closedBodies(shapes, exportTolerance(options.curveTolerance));
    if (!placed) return Error{placed.error()};
    return stlOf(*placed, options.imperial);
}

std::string stlOf(const std::vector<Body>& bodies, bool imperial) {
    const double k = imperial ? 1 / 25.4 : 1;
    std::size_t count = 0;
    for (const Body& b : bodies) count += b.triangles.size();
    // Sized once and filled in place: a mesh of millions of facets is written
    // at memory speed, not one appended byte at a time.
    std::string out(84 + 50 * count, '\0');
    const std::string_view header = "Toothwright 3 STL";
    std::copy(header.begin(), header.end(), out.begin());
    char* at = out.data() + 80;
    const auto u32 = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) *at++ = static_cast<char>((v >> (8 * b)) & 0xff);
    };
    const auto f32 = [&](double v) { u32(std::bit_cast<std::uint32_t>(static_cast<float>(v))); };
    u32(static_cast<std::uint32_t>(count));
    for (const Body& b : bodies)
        for (const Triangle& t : b.triangles) {
            const Vec3 &p = b.positions[t[0]], &q = b.positions[t[1]], &r = b.positions[t[2]];
            const Vec3 n = facetNormal(p, q, r);
            f32(n.x);
            f32(n.y);
            f32(n.z);
            for (const Vec3* v : {&p, &q, &r}) {
                f32(v->x * k);
                f32(v->y * k);
                f32(v->z * k);
            }
            at += 2;  // the attribute count, zero
        }
    return out;
}

Result<std::string> writeObj(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options) {
    auto placed = closedBodies(shapes, exportTolerance(options.curveTolerance));
    if (!placed) return Error{placed.error()};
    return objOf(*placed, options.imperial);
}

std::string objOf(const std::vector<Body>& bodies, bool imperial) {
    const double k = imperial ? 1 / 25.4 : 1;
    std::string out =
        imperial ? "# Toothwright 3 OBJ (inches)\n" : "# Toothwright 3 OBJ (millimetres)\n";
    std::size_t size = out.size();
    for (const Body& b : bodies) size += 32 * b.positions.size() + 64 * b.triangles.size();
    out.reserve(size);
    const auto triple = [&out](const char* tag, double x, double y, double z) {
        out += tag;
        for (const double v : {x, y, z}) {
            out += ' ';
            out += num(v);
        }
        out += '\n';
    };
    std::size_t positionBase = 1, normalBase = 1;
    for (const Body& b : bodies) {
        out += "o ";
        out += objName(b.name);
        out += '\n';
        for (const Vec3& p : b.positions) triple("v", p.x * k, p.y * k, p.z * k);
        for (const Triangle& t : b.triangles) {
            const Vec3 n = facetNormal(b.positions[t[0]], b.positions[t[1]], b.positions[t[2]]);
            triple("vn", n.x, n.y, n.z);
        }
        for (std::size_t i = 0; i < b.triangles.size(); ++i) {
            out += 'f';
            for (const std::uint32_t v : b.triangles[i])
                fmt::format_to(std::back_inserter(out), " {}//{}", positionBase + v,
                               normalBase + i);
            out += '\n';
        }
        positionBase += b.positions.size();
        normalBase += b.triangles.size();
    }
    return out;
}

}  // namespace tw::output
