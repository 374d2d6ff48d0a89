// Cut sheets and print plates: every part of the design (or of one object and
// the objects hung on it) laid flat, once each, none overlapping, on sheets for
// the laser (SVG, DXF) or on print beds for the slicer (STL, OBJ).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "output/gather.h"
#include "output/sheet_layout.h"
#include "output/stl_obj.h"

namespace tw::output {

/// One part on its sheet, in sheet coordinates (mm, y up, origin at the sheet's lower left).
struct SheetPart {
    std::string name;
    int sheet = 0;
    CurvePath cut;                  // outlines, grown by half the kerf when one is set
    std::vector<Polyline> engrave;  // label strokes
    std::vector<MarkLine> marks;    // the centre mark
};

struct SheetDrawing {
    SheetPlan sheet;
    int sheets = 0;
    double use = 0;  // parts' area over the sheet area used
    std::vector<SheetPart> parts;
};

/// How a part lies in its own frame, seen from the world: local = R(−rot)·(world − origin).
struct PartFrame {
    Point origin;
    double rot = 0;
};

/// The frame of a gathered shape: a wheel's centre and angle, a rack's origin and direction.
PartFrame partFrame(const ExportShape& shape);

/// The footprint of loops (and further points) in a frame: a circle about its
/// origin with the free disc there, or for a rack a box. `tolerance` is the
/// flattening used for the free disc and the material's area.
Footprint footprintOf(const CurvePath& loops, const std::vector<Point>& extra,
                      const PartFrame& frame, bool box, double tolerance);

/// The material of loops (even-odd) grown by `distance`; none when the offset fails.
std::optional<CurvePath> offsetOutline(const CurvePath& loops, double distance, double tolerance);

/// The parts laid on sheets; fails with one sentence when a part is larger than the sheet.
Result<SheetDrawing> layOutSheets(const std::vector<ExportShape>& shapes, const SheetPlan& sheet,
                                  double kerf, double tolerance);

/// The sheets as SVG: one layer per sheet, one group per part named after it,
/// cut paths red, engraving (labels, centre marks when `marks`) blue.
std::string writeSheetSvg(const SheetDrawing& drawing, const DrawingOptions& options);
/// The sheets as R12 DXF: cut outlines on the layer "CUT" (red), engraving on
/// "ENGRAVE" (blue), the sheets' edges on "SHEET" (grey).
std::string writeSheetDxf(const SheetDrawing& drawing, const DrawingOptions& options);

/// The parts' solids laid on print beds, each flat on z = 0, plate k shifted
/// k·(w + 10) mm along x; `plates` gets the number of beds.
Result<std::vector<Body>> layOutPlates(const std::vector<ExportShape>& shapes, const SheetPlan& bed,
                                       double tolerance, int* plates = nullptr,
                                       double* use = nullptr);

/// Space between sheets (or beds) in one file, mm.
inline constexpr double kSheetSpacing = 10;

struct LayoutRequest {
    bool plate = false;  // print plates (STL, OBJ) rather than cut sheets (SVG, DXF)
    SheetPlan sheet;
    double kerf = 0;
    std::optional<model::ObjectId> root;  // this object and its subtree; none: the whole design
};

struct LayoutExport {
    ExportResult result;
    int sheets = 0;
    double use = 0;
};

/// The objects in tree order: `root` and every object hung below it.
std::vector<model::ObjectId> subtreeIds(const Scene& scene, model::ObjectId root);

/// The sheet or plate export of the design at rest.
Result<LayoutExport> buildLayoutExport(const Scene& scene, const std::string& format,
                                       const LayoutRequest& request);

}  // namespace tw::output
