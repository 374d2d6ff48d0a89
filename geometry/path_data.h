// The one writer of SVG path data ("M … C … L … Z"). The drawing surface's path
// text and the SVG export differ only in how a point is written (the export
// moves points onto its page and keeps more decimals), so the point writer is
// the caller's.
#pragma once

#include <string>
#include <vector>

#include "geometry/path.h"

namespace tw::geometry {

/// Appends every non-empty loop of `path` as a closed subpath; `point(out, p)`
/// appends one point's two numbers.
template <class WritePoint>
void appendPathData(std::string& out, const CurvePath& path, const WritePoint& point) {
    for (const auto& loop : path) {
        if (loop.empty()) continue;
        out += 'M';
        point(out, loop.front().p0);
        for (const auto& s : loop) {
            if (isStraight(s)) {
                out += 'L';
                point(out, s.p3);
            } else {
                out += 'C';
                point(out, s.p1);
                out += ' ';
                point(out, s.p2);
                out += ' ';
                point(out, s.p3);
            }
        }
        out += 'Z';
    }
}

/// Appends each polyline as an open subpath: "M" and its points joined by "L".
template <class WritePoint>
void appendPolylineData(std::string& out, const std::vector<Polyline>& lines,
                        const WritePoint& point) {
    for (const auto& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            out += i == 0 ? 'M' : 'L';
            point(out, line[i]);
        }
    }
}

}  // namespace tw::geometry
