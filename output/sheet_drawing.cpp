// Cut sheets written out. Several sheets share one file, each below the one
// before with 10 mm between them, so a job can be split by sheet in the laser's
// own program. Cut paths and engraving differ in colour (SVG) and layer (DXF),
// the two conventions laser programs map to cut and engrave operations.
#include <map>

#include <fmt/format.h>

#include "geometry/path.h"
#include "output/dxf_text.h"
#include "output/sheet_export.h"

namespace tw::output {

namespace {

constexpr const char* kCutColour = "#f00";
constexpr const char* kEngraveColour = "#00f";
constexpr const char* kSheetColour = "#888";

// Sheet s's point (x, y), y up, onto the page, y down.
class SheetPage {
  public:
    // Both values stay as given: heights are in mm, and k scales a coordinate only as it is
    // written.
    SheetPage(double sheetHeight, double k) : h_(sheetHeight), k_(k) {}
    std::string num(double v) const { return geometry::coordText(v, 5); }
    // Sheets run down the page while y within a sheet runs up. With 300 mm sheets and 10 mm
    // between them, y = 0 on sheet 1 lands at 310 + 300 - 0 = 610 and y = 300 at 310, that sheet's
    // top edge.
    void point(std::string& out, int sheet, Point p) const {
        out += num(p.x * k_);
        out += ' ';
        out += num((sheet * (h_ + kSheetSpacing) + h_ - p.y) * k_);
    }
    // Appends each loop as one closed subpath, so a part's outline and holes share a single path
    // element. After the first point only segment ends are written, so a segment must start where
    // the one before it ended.
    void outline(std::string& d, int sheet, const CurvePath& loops) const {
        for (const auto& loop : loops) {
            if (loop.empty()) continue;
            d += 'M';
            point(d, sheet, loop.front().p0);
            for (const auto& s : loop) {
                if (geometry::isStraight(s)) {
                    d += 'L';
                    point(d, sheet, s.p3);
                } else {
                    d += 'C';
                    point(d, sheet, s.p1);
                    d += ' ';
                    point(d, sheet, s.p2);
                    d += ' ';
                    point(d, sheet, s.p3);
                }
            }
            d += 'Z';
        }
    }
    // Strokes stay open: no Z is written, unlike in outline. An empty line adds nothing, which
    // lets the caller test the text for emptiness.
    void strokes(std::string& d, int sheet, const std::vector<Polyline>& lines) const {
        for (const auto& line : lines)
            for (size_t i = 0; i < line.size(); ++i) {
                d += i == 0 ? 'M' : 'L';
                point(d, sheet, line[i]);
            }
    }

  private:
    double h_, k_;
};

}  // namespace

std::string writeSheetSvg(const SheetDrawing& drawing, const DrawingOptions& o) {
    const double k = o.imperial ? 1 / 25.4 : 1;
    const char* unit = o.imperial ? "in" : "mm";
    const SheetPlan& s = drawing.sheet;
    const SheetPage page(s.h, k);
    // At least one sheet is drawn, so a drawing without sheets still gives a page of positive
    // height when the sheet has one.
    const int n = std::max(1, drawing.sheets);
    const std::string w = page.num(s.w * k);
    // The spacing stands only between sheets, none after the last: three sheets of 300 mm make 3 *
    // 300 + 2 * 10 = 920 mm.
    const std::string h = page.num((n * s.h + (n - 1) * kSheetSpacing) * k);
    const std::string sw = page.num(0.1 * k);

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Generator: Toothwright 3 -->\n";
    // The viewBox repeats the numbers of width and height, so one user unit is one mm or one inch
    // and the coordinates need no further scale.
    svg += fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" version=\"1.1\" "
        "width=\"{0}{2}\" height=\"{1}{2}\" viewBox=\"0 0 {0} {1}\">\n",
        w, h, unit);
    // Counted across the whole document and not per sheet, because the same name may turn up on
    // several sheets.
    std::map<std::string, int> ids;
    for (int sheet = 0; sheet < n; ++sheet) {
        svg += fmt::format(
            "<g id=\"sheet-{0}\" inkscape:groupmode=\"layer\" inkscape:label=\"Sheet {0}\">\n",
            sheet + 1);
        // SVG places a rect by its top left corner, which is (0, s.h) in sheet coordinates. Going
        // through point and splitting at the space gives it the same flip, scale and rounding as
        // the paths.
        std::string corner;
        page.point(corner, sheet, {0, s.h});
        const auto space = corner.find(' ');
        svg += fmt::format(
            "<rect class=\"sheet\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" "
            "stroke=\"{}\" stroke-width=\"{}\"/>\n",
            corner.substr(0, space), corner.substr(space + 1), w, page.num(s.h * k), kSheetColour,
            sw);
        // The parts are gone through once per sheet to group them by layer. A part whose sheet
        // number lies outside 0 to n - 1 is not written.
        for (const SheetPart& part : drawing.parts) {
            if (part.sheet != sheet) continue;
            // Ids must be unique in a document; names need not be.
            std::string id = safeName(part.name);
            // The count is read before it is raised: the first "gear" keeps its id, the second
            // becomes "gear-2".
            if (const int seen = ids[id]++; seen > 0) id += fmt::format("-{}", seen + 1);
            svg += fmt::format("<g id=\"{}\" inkscape:label=\"{}\">\n", xmlEscaped(id),
                               xmlEscaped(part.name));
            svg += fmt::format(
                "<path class=\"cut\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\" d=\"",
                kCutColour, sw);
            page.outline(svg, sheet, part.cut);
            svg += "\"/>\n";
            // Labels and marks are gathered first, so a part with neither gets no empty engrave
            // path.
            std::string engrave;
            if (o.labels) page.strokes(engrave, sheet, part.engrave);
            if (o.marks)
                for (const auto& m : part.marks) page.strokes(engrave, sheet, {{m.from, m.to}});
            if (!engrave.empty())
                svg += fmt::format(
                    "<path class=\"engrave\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\" "
                    "stroke-linecap=\"round\" d=\"{}\"/>\n",
                    kEngraveColour, sw, engrave);
            svg += "</g>\n";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string writeSheetDxf(const SheetDrawing& drawing, const DrawingOptions& o) {
    const double k = o.imperial ? 1 / 25.4 : 1;
    // Arcs become chords in the DXF. A tolerance that is not positive falls back to 0.002, and a
    // very fine one is held at 0.0005, which bounds the number of points.
    const double eps = std::max(0.0005, o.tolerance > 0 ? o.tolerance : 0.002);
    const SheetPlan& s = drawing.sheet;
    const int n = std::max(1, drawing.sheets);
    // Sheet k lies k sheets (and spacings) below the first, as in the SVG.
    auto below = [&](int sheet) { return -sheet * (s.h + kSheetSpacing); };

    // Coordinates below are passed in mm; the unit factor goes to the writer once, here.
    DxfText f(k);
    // The two corners span the whole stack, from the lower left of the last sheet to the upper
    // right of the first. Three 300 mm sheets reach from y = -620 to 300.
    f.begin({0, below(n - 1)}, {s.w, s.h}, o.imperial,
            {{"0", kDxfWhite}, {"CUT", kDxfRed}, {"ENGRAVE", kDxfBlue}, {"SHEET", kDxfGrey}});
    for (int sheet = 0; sheet < n; ++sheet)
        f.polyline("SHEET", {{0, 0}, {s.w, 0}, {s.w, s.h}, {0, s.h}}, true, below(sheet));
    // Unlike the SVG, the parts are written in one pass: layers separate the operations, and the
    // dy of its sheet puts each part in place.
    for (const SheetPart& part : drawing.parts) {
        const double dy = below(part.sheet);
        for (const auto& loop : part.cut)
            f.polyline("CUT", geometry::flattenLoop(loop, eps), true, dy);
        if (o.labels)
            for (const auto& stroke : part.engrave) f.polyline("ENGRAVE", stroke, false, dy);
        if (o.marks)
            for (const auto& m : part.marks) f.line("ENGRAVE", m.from, m.to, dy);
    }
    f.end();
    return f.take();
}

}  // namespace tw::output
