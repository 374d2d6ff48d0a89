// Nesting parts on sheets (for the laser) or plates (for the printer). Each part
// is known to the layout only by its footprint in its own frame: a circle about
// its centre (wheels), possibly with a free disc inside that smaller parts may
// use (ring gears, large bores), or a box (racks). Parts are placed greedily,
// largest first, at positions where they touch what is already there or the
// sheet's edge, then re-seated once more each to close gaps; a part that fits no
// open sheet starts a new one.
#pragma once

#include <optional>
#include <vector>

namespace tw::output {

struct Footprint {
    bool box = false;
    double r = 0;     // circle: radius about the frame's origin
    double hole = 0;  // circle: radius of the free disc about the origin (0: none)
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box: extent in the frame
    double area = 0;                        // the part's own material, for the sheet use
};

/// Sheet (or plate) size and the clearance kept between footprints and from the sheet's edge, mm.
struct SheetPlan {
    double w = 600;
    double h = 400;
    double gap = 2;
};

/// Where a part goes: its sheet (from 0) and the move from its frame onto that
/// sheet: turned by `rot`, then its origin put at (x, y); y up, origin at the
/// sheet's lower left corner.
struct SheetPlace {
    int sheet = 0;
    double x = 0, y = 0, rot = 0;
    int inside = -1;  // the part whose free disc holds this one, or -1
};

struct SheetLayout {
    std::vector<SheetPlace> places;  // one per footprint, in order
    int sheets = 0;
};

/// The footprint's size on the sheet, for messages: width and height unturned.
double footprintWidth(const Footprint& f);
double footprintHeight(const Footprint& f);

/// Whether a part fits on an empty sheet at all (turned either way).
bool fitsSheet(const Footprint& f, const SheetPlan& sheet);

/// The nested layout. Every footprint must fit the sheet (fitsSheet).
SheetLayout nestParts(const std::vector<Footprint>& parts, const SheetPlan& sheet);

/// A plain row-by-row placement in the given order, unturned: left to right, a
/// new row above the tallest of the last, a new sheet when the rows are full.
SheetLayout rowParts(const std::vector<Footprint>& parts, const SheetPlan& sheet);

/// Parts' area over the sheet area used: every sheet but the last whole, the last
/// up to one straight cut along the parts' extent (the smaller offcut is kept).
double sheetUse(const std::vector<Footprint>& parts, const SheetLayout& layout,
                const SheetPlan& sheet);

}  // namespace tw::output
