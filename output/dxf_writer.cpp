// The DXF drawing, R12 (AC1009) ASCII: every outline flattened into closed
// polylines within the curve precision, one layer per shape, with optional
// layers for centre marks, guide circles and label strokes. Coordinates are the
// design's own (y up, origin kept), in millimetres or inches.
#include <algorithm>
#include <cmath>

#include "output/dxf_text.h"
#include "output/export_shape.h"

namespace tw::output {

std::string writeDxf(const std::vector<ExportShape>& shapes, const DrawingOptions& o) {
    const double k = o.imperial ? 1 / 25.4 : 1;
    const double eps = std::max(0.0005, o.tolerance > 0 ? o.tolerance : 0.002);

    // Cut outlines white; centre marks, guides and labels each a colour of their own.
    std::vector<DxfLayer> layers{{"0", kDxfWhite}};
    // Every shape's outline, marks, guides and labels get a layer of their own,
    // its name unique within R12's 31 characters and never the default layer "0".
    UniqueNames names(31, {"0"});
    auto layer = [&](const std::string& wanted, int colour) {
        std::string name = names.claim(safeName(wanted));
        layers.push_back({name, colour});
        return name;
    };

    DxfText entities(k);
    for (const auto& s : shapes) {
        const std::string base = safeName(s.name);
        const std::string outline = layer(base, kDxfWhite);
        for (const auto& loop : s.world)
            entities.polyline(outline, geometry::flattenLoop(loop, eps), true);
        if (o.marks && !s.marks.empty()) {
            const std::string l = layer(base + "_marks", kDxfRed);
            for (const auto& m : s.marks) entities.line(l, m.from, m.to);
        }
        if (o.guides && !s.guides.empty()) {
            const std::string l = layer(base + "_guides", kDxfBlue);
            for (const auto& g : s.guides) entities.circle(l, {g.x, g.y}, g.r);
        }
        if (o.labels && !s.labels.empty()) {
            const std::string l = layer(base + "_texts", kDxfGreen);
            for (const auto& stroke : s.labels) entities.polyline(l, stroke, false);
        }
    }

    std::vector<const CurvePath*> paths;
    for (const auto& s : shapes) paths.push_back(&s.world);
    const Bounds b = shapeBounds(paths);

    DxfText f(k);
    f.begin({b.x0, b.y0}, {b.x1, b.y1}, o.imperial, layers);
    std::string text = f.take();
    text += entities.take();
    DxfText tail(k);
    tail.end();
    text += tail.take();
    return text;
}

}  // namespace tw::output
