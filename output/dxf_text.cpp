// DXF R12 text: the pairs, entities and fixed sections both DXF writers share.
#include "output/dxf_text.h"

namespace tw::output {

// Every method here writes through this one, which appends a group code and its value on separate
// lines to out_, so the order of calls is the order in the file. A file is begin, then entities,
// then end, but the three may come from separate objects whose texts are joined, as writeDxf does
// because its layers are known only after the entities are made.
void DxfText::pair(int code, const std::string& value) {
    out_ += std::to_string(code);
    out_ += '\n';
    out_ += value;
    out_ += '\n';
}

// Scaling happens only here: with k_ at 1/25.4, 25.4 mm is written as 1.
std::string DxfText::num(double mm) const {
    return geometry::coordText(mm * k_, 6);
}

void DxfText::polyline(const std::string& layer, const geometry::Polyline& pts, bool closed,
                       double dy) {
    pair(0, "POLYLINE");
    pair(8, layer);
    pair(66, 1);
    // Flag 1 makes the reader join the last vertex to the first, so pts need not repeat its first
    // point.
    pair(70, closed ? 1 : 0);
    pair(10, "0");
    pair(20, "0");
    pair(30, "0");
    for (const geometry::Point& p : pts) {
        pair(0, "VERTEX");
        pair(8, layer);
        pair(10, num(p.x));
        // dy is added before scaling, so it is in millimetres even in an inch file.
        pair(20, num(p.y + dy));
        pair(30, "0");
    }
    // Ends the vertex list that code 66 announced; it is written even when pts is empty.
    pair(0, "SEQEND");
    pair(8, layer);
}

void DxfText::line(const std::string& layer, geometry::Point from, geometry::Point to, double dy) {
    pair(0, "LINE");
    pair(8, layer);
    pair(10, num(from.x));
    pair(20, num(from.y + dy));
    pair(30, "0");
    pair(11, num(to.x));
    pair(21, num(to.y + dy));
    pair(31, "0");
}

void DxfText::circle(const std::string& layer, geometry::Point centre, double r) {
    pair(0, "CIRCLE");
    pair(8, layer);
    pair(10, num(centre.x));
    pair(20, num(centre.y));
    pair(30, "0");
    pair(40, num(r));
}

void DxfText::begin(geometry::Point min, geometry::Point max, bool imperial,
                    const std::vector<DxfLayer>& layers) {
    pair(0, "SECTION");
    pair(2, "HEADER");
    pair(9, "$ACADVER");
    pair(1, "AC1009");
    pair(9, "$INSBASE");
    pair(10, "0.0");
    pair(20, "0.0");
    pair(30, "0.0");
    pair(9, "$EXTMIN");
    pair(10, num(min.x));
    pair(20, num(min.y));
    pair(30, "0.0");
    pair(9, "$EXTMAX");
    pair(10, num(max.x));
    pair(20, num(max.y));
    pair(30, "0.0");
    pair(9, "$INSUNITS");
    // This only labels the unit; imperial must agree with k_, which scales the numbers.
    pair(70, imperial ? 1 : 4);
    pair(9, "$MEASUREMENT");
    pair(70, imperial ? 0 : 1);
    pair(0, "ENDSEC");

    pair(0, "SECTION");
    pair(2, "TABLES");
    // The line type is defined before the layers because each layer refers to CONTINUOUS by name.
    pair(0, "TABLE");
    pair(2, "LTYPE");
    pair(70, 1);
    pair(0, "LTYPE");
    pair(2, "CONTINUOUS");
    pair(70, 0);
    pair(3, "Solid line");
    pair(72, 65);
    pair(73, 0);
    pair(40, "0.0");
    pair(0, "ENDTAB");
    pair(0, "TABLE");
    pair(2, "LAYER");
    pair(70, static_cast<int>(layers.size()));
    for (const auto& l : layers) {
        pair(0, "LAYER");
        pair(2, l.name);
        pair(70, 0);
        pair(62, l.colour);
        pair(6, "CONTINUOUS");
    }
    pair(0, "ENDTAB");
    pair(0, "ENDSEC");

    pair(0, "SECTION");
    pair(2, "BLOCKS");
    pair(0, "ENDSEC");

    // Left open so that entities can follow; end closes it.
    pair(0, "SECTION");
    pair(2, "ENTITIES");
}

void DxfText::end() {
    pair(0, "ENDSEC");
    pair(0, "EOF");
}

}  // namespace tw::output
