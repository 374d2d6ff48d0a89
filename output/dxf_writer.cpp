// The DXF drawing, R12 (AC1009) ASCII: every outline flattened into closed
// polylines within the curve precision, one layer per shape, with optional
// layers for centre marks, guide circles and label strokes. Coordinates are the
// design's own (y up, origin kept), in millimetres or inches.
#include <algorithm>
#include <cmath>

#include "output/export_shape.h"

namespace tw::output {

namespace {

// Cut outlines white; centre marks, guides and labels each a colour of their own.
constexpr int kWhite = 7, kRed = 1, kBlue = 5, kGreen = 3;

struct Layer {
    std::string name;
    int colour;
};

class Dxf {
public:
    explicit Dxf(double k) : k_(k) {}

    void pair(int code, const std::string& value) {
        out_ += std::to_string(code);
        out_ += '\n';
        out_ += value;
        out_ += '\n';
    }
    void pair(int code, int value) { pair(code, std::to_string(value)); }
    std::string num(double mm) const { return geometry::coordText(mm * k_, 6); }

    void polyline(const std::string& layer, const Polyline& pts, bool closed) {
        pair(0, "POLYLINE");
        pair(8, layer);
        pair(66, 1);
        pair(70, closed ? 1 : 0);
        pair(10, "0");
        pair(20, "0");
        pair(30, "0");
        for (const Point& p : pts) {
            pair(0, "VERTEX");
            pair(8, layer);
            pair(10, num(p.x));
            pair(20, num(p.y));
            pair(30, "0");
        }
        pair(0, "SEQEND");
        pair(8, layer);
    }

    std::string take() { return std::move(out_); }

private:
    double k_;
    std::string out_;
};

}  // namespace

std::string writeDxf(const std::vector<ExportShape>& shapes, const DrawingOptions& o) {
    const double k = o.imperial ? 1 / 25.4 : 1;
    const double eps = std::max(0.0005, o.tolerance > 0 ? o.tolerance : 0.002);

    std::vector<Layer> layers;
    // Every shape's outline, marks, guides and labels get a layer of their own,
    // its name unique within R12's 31 characters and never the default layer "0".
    UniqueNames names(31, {"0"});
    auto layer = [&](const std::string& wanted, int colour) {
        std::string name = names.claim(safeName(wanted));
        layers.push_back({name, colour});
        return name;
    };

    Dxf entities(k);
    for (const auto& s : shapes) {
        const std::string base = safeName(s.name);
        const std::string outline = layer(base, kWhite);
        for (const auto& loop : s.world)
            entities.polyline(outline, geometry::flattenLoop(loop, eps), true);
        if (o.marks && !s.marks.empty()) {
            const std::string l = layer(base + "_marks", kRed);
            for (const auto& m : s.marks) {
                entities.pair(0, "LINE");
                entities.pair(8, l);
                entities.pair(10, entities.num(m.from.x));
                entities.pair(20, entities.num(m.from.y));
                entities.pair(30, "0");
                entities.pair(11, entities.num(m.to.x));
                entities.pair(21, entities.num(m.to.y));
                entities.pair(31, "0");
            }
        }
        if (o.guides && !s.guides.empty()) {
            const std::string l = layer(base + "_guides", kBlue);
            for (const auto& g : s.guides) {
                entities.pair(0, "CIRCLE");
                entities.pair(8, l);
                entities.pair(10, entities.num(g.x));
                entities.pair(20, entities.num(g.y));
                entities.pair(30, "0");
                entities.pair(40, entities.num(g.r));
            }
        }
        if (o.labels && !s.labels.empty()) {
            const std::string l = layer(base + "_texts", kGreen);
            for (const auto& stroke : s.labels) entities.polyline(l, stroke, false);
        }
    }

    std::vector<const CurvePath*> paths;
    for (const auto& s : shapes) paths.push_back(&s.world);
    const Bounds b = shapeBounds(paths);

    Dxf f(k);
    f.pair(0, "SECTION");
    f.pair(2, "HEADER");
    f.pair(9, "$ACADVER");
    f.pair(1, "AC1009");
    f.pair(9, "$INSBASE");
    f.pair(10, "0.0");
    f.pair(20, "0.0");
    f.pair(30, "0.0");
    f.pair(9, "$EXTMIN");
    f.pair(10, f.num(b.x0));
    f.pair(20, f.num(b.y0));
    f.pair(30, "0.0");
    f.pair(9, "$EXTMAX");
    f.pair(10, f.num(b.x1));
    f.pair(20, f.num(b.y1));
    f.pair(30, "0.0");
    f.pair(9, "$INSUNITS");
    f.pair(70, o.imperial ? 1 : 4);
    f.pair(9, "$MEASUREMENT");
    f.pair(70, o.imperial ? 0 : 1);
    f.pair(0, "ENDSEC");

    f.pair(0, "SECTION");
    f.pair(2, "TABLES");
    f.pair(0, "TABLE");
    f.pair(2, "LTYPE");
    f.pair(70, 1);
    f.pair(0, "LTYPE");
    f.pair(2, "CONTINUOUS");
    f.pair(70, 0);
    f.pair(3, "Solid line");
    f.pair(72, 65);
    f.pair(73, 0);
    f.pair(40, "0.0");
    f.pair(0, "ENDTAB");
    f.pair(0, "TABLE");
    f.pair(2, "LAYER");
    f.pair(70, static_cast<int>(layers.size()) + 1);
    f.pair(0, "LAYER");
    f.pair(2, "0");
    f.pair(70, 0);
    f.pair(62, kWhite);
    f.pair(6, "CONTINUOUS");
    for (const auto& l : layers) {
        f.pair(0, "LAYER");
        f.pair(2, l.name);
        f.pair(70, 0);
        f.pair(62, l.colour);
        f.pair(6, "CONTINUOUS");
    }
    f.pair(0, "ENDTAB");
    f.pair(0, "ENDSEC");

    f.pair(0, "SECTION");
    f.pair(2, "BLOCKS");
    f.pair(0, "ENDSEC");

    f.pair(0, "SECTION");
    f.pair(2, "ENTITIES");
    std::string text = f.take();
    text += entities.take();
    Dxf tail(k);
    tail.pair(0, "ENDSEC");
    tail.pair(0, "EOF");
    text += tail.take();
    return text;
}

}  // namespace tw::output
