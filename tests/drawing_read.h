// Reading our own drawings back as a user's cutter would: the outlines of an
// SVG's parts group parsed from their path data, and the material of a part
// (even-odd over its loops) compared with another's, so tests check numbers in
// the file rather than the text that carries them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "geometry/path.h"

namespace tw::test {

using geometry::CurvePath;
using geometry::Point;
using geometry::Polyline;

/// One `<path id=… d=…/>` of the parts group: its id and loops, in page units, y down.
struct SvgPart {
    std::string id;
    CurvePath loops;
};

/// The text of attribute `name` in `tag`, or empty.
inline std::string svgAttribute(const std::string& tag, const std::string& name) {
    const std::string open = " " + name + "=\"";
    const auto at = tag.find(open);
    if (at == std::string::npos) return {};
    const auto from = at + open.size();
    return tag.substr(from, tag.find('"', from) - from);
}

/// Loops of path data made of M, L, C and Z (the only commands our writer uses).
/// A command it does not know leaves the result empty, so a test sees the fault.
inline CurvePath parsePathData(const std::string& d) {
    CurvePath loops;
    geometry::Loop loop;
    Point at{}, start{};
    size_t i = 0;
    auto number = [&]() {
        while (i < d.size() && (d[i] == ' ' || d[i] == ',')) ++i;
        char* end = nullptr;
        const double v = std::strtod(d.c_str() + i, &end);
        i = static_cast<size_t>(end - d.c_str());
        return v;
    };
    auto point = [&]() {
        const double x = number();
        return Point{x, number()};
    };
    while (i < d.size()) {
        const char c = d[i++];
        if (c == 'M') {
            start = at = point();
        } else if (c == 'L') {
            const Point to = point();
            const auto seg = geometry::lineSegment(at, to);
            loop.insert(loop.end(), seg.begin(), seg.end());
            at = to;
        } else if (c == 'C') {
            const Point a = point(), b = point(), to = point();
            loop.push_back({at, a, b, to});
            at = to;
        } else if (c == 'Z') {
            if (!(at == start)) {
                const auto seg = geometry::lineSegment(at, start);
                loop.insert(loop.end(), seg.begin(), seg.end());
            }
            loops.push_back(std::move(loop));
            loop.clear();
            at = start;
        } else if (c != ' ') {
            return {};
        }
    }
    return loops;
}

/// Every path of the SVG's parts group, in order.
inline std::vector<SvgPart> readSvgParts(const std::string& svg) {
    std::vector<SvgPart> parts;
    const auto begin = svg.find("<g id=\"parts\"");
    if (begin == std::string::npos) return parts;
    const auto end = svg.find("</g>", begin);
    for (auto at = svg.find("<path ", begin); at != std::string::npos && at < end;
         at = svg.find("<path ", at + 1)) {
        const std::string tag = svg.substr(at, svg.find("/>", at) - at);
        parts.push_back({svgAttribute(tag, "id"), parsePathData(svgAttribute(tag, "d"))});
    }
    return parts;
}

/// A part's loops flattened, with the box they lie in.
struct Material {
    std::vector<Polyline> loops;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
};

inline Material materialOf(const CurvePath& loops, double tol) {
    Material m;
    for (const auto& loop : loops) {
        m.loops.push_back(geometry::flattenLoop(loop, tol));
        for (const Point& p : m.loops.back()) {
            m.x0 = std::min(m.x0, p.x);
            m.y0 = std::min(m.y0, p.y);
            m.x1 = std::max(m.x1, p.x);
            m.y1 = std::max(m.y1, p.y);
        }
    }
    return m;
}

/// Whether p lies in the material: an odd number of loop edges to its right.
inline bool insideMaterial(const Material& m, Point p) {
    bool in = false;
    for (const auto& loop : m.loops)
        for (size_t i = 0, n = loop.size(); i < n; ++i) {
            const Point a = loop[i], b = loop[(i + 1) % n];
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
                in = !in;
        }
    return in;
}

/// Distance from p to the nearest edge of the material's loops.
inline double distanceToMaterial(const Material& m, Point p) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& loop : m.loops)
        for (size_t i = 0, n = loop.size(); i < n; ++i) {
            const Point a = loop[i], d = loop[(i + 1) % n] - a;
            const double l2 = geometry::dot(d, d);
            const double u = l2 > 0 ? std::clamp(geometry::dot(p - a, d) / l2, 0.0, 1.0) : 0;
            best = std::min(best, geometry::length(p - (a + u * d)));
        }
    return best;
}

/// How two parts meet: the deepest point of either inside the other, and their closest approach.
struct Meeting {
    double overlap = 0;
    double gap = std::numeric_limits<double>::infinity();
};

/// Compares every corner of one part's flattened loops that lies within `reach`
/// of the other's box against the other's material, both ways round.
inline Meeting meeting(const Material& a, const Material& b, double reach = 1) {
    Meeting out;
    auto scan = [&](const Material& from, const Material& to) {
        for (const auto& loop : from.loops)
            for (const Point& p : loop) {
                if (p.x < to.x0 - reach || p.x > to.x1 + reach || p.y < to.y0 - reach ||
                    p.y > to.y1 + reach)
                    continue;
                const double d = distanceToMaterial(to, p);
                if (insideMaterial(to, p)) {
                    out.overlap = std::max(out.overlap, d);
                    out.gap = 0;
                } else {
                    out.gap = std::min(out.gap, d);
                }
            }
    };
    scan(a, b);
    scan(b, a);
    return out;
}

}  // namespace tw::test
