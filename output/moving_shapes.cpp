// Chain links and the belt as shapes: each link posed on the chain path, the
// belt as one strip with the path it is bent along.
#include "output/moving_shapes.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

namespace tw::output {

// A set with no links gives an empty list, and so does a path whose total is zero, negative or
// NaN: the negated comparison is also true for NaN.
std::vector<ExportShape> chainLinks(const geometry::ChainSetGeometry& set, const SetPlacement& at) {
    std::vector<ExportShape> links;
    if (set.count < 1 || !(set.path.total > 0)) return links;
    links.reserve(static_cast<std::size_t>(set.count));
    const double c = std::cos(at.psi), s = std::sin(at.psi);
    for (int i = 0; i < set.count; ++i) {
        // Neighbouring links share a joint, since the end point of link i is the start point of
        // link i + 1, so the chain has no gaps wherever u stands.
        const geometry::Point P = set.path.pos(at.u + i).point,
                              Q = set.path.pos(at.u + i + 1).point;
        ExportShape shape;
        shape.id = at.id;
        shape.name = fmt::format("{} link {}", at.name, i + 1);
        shape.thickness = geometry::chainLinkWidth(set.row);
        // The kind follows the index and not u, so a link stays outer or inner while the chain
        // runs.
        shape.link = LinkPlan{i % 2 == 1 ? "inner" : "outer", set.row};
        shape.pose.x = at.x + P.x * c - P.y * s;
        shape.pose.y = at.y + P.x * s + P.y * c;
        shape.pose.rot = at.psi + std::atan2(Q.y - P.y, Q.x - P.x);
        // The key leaves out id, pose and u: links of one row and one kind share it.
        shape.key = fmt::format("link|{}|{}", set.row.key, shape.link->kind);
        links.push_back(std::move(shape));
    }
    return links;
}

ExportShape beltShape(const geometry::BeltSetGeometry& set, double thickness,
                      const SetPlacement& at) {
    const bool toothed = set.row.tooth.has_value();
    const double length = set.path.total * set.path.p;
    // A toothed belt gets set.count pieces. A plain one is cut about every 20 mm, with at least 8
    // pieces: 610 mm gives 31, 100 mm gives 8, and a length that is not finite also gives 8.
    const int pieces =
        toothed
            ? set.count
            : static_cast<int>(std::max(8.0, std::ceil(std::isfinite(length) ? length / 20 : 0)));
    const double bend = std::min(set.path.RA, set.path.RB);
    ExportShape shape;
    shape.id = at.id;
    shape.name = at.name + " belt";
    shape.thickness = thickness;
    BeltPlan belt;
    if (toothed) belt.tooth = geometry::beltTooth(set.row);
    belt.a = set.row.a;
    belt.back = set.row.back;
    belt.count = pieces;
    belt.pitch = pieces > 0 ? length / pieces : 0;
    belt.bendRadius = bend;
    shape.belt = belt;
    shape.pose.x = at.x;
    shape.pose.y = at.y;
    shape.pose.rot = at.psi;
    // Without teeth the run of the belt is dropped, so a plain belt's bend does not change with u.
    shape.pose.bend = BeltBend{set.path, toothed ? at.u : 0};
    shape.key =
        fmt::format("belt|{}|{}|{:.4f}|{}|{:.4f}", set.row.key, pieces, length, thickness, bend);
    return shape;
}

}  // namespace tw::output
