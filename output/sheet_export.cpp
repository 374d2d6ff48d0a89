// From gathered shapes to laid-out sheets and plates: each part's frame and
// footprint, the kerf, the move onto its sheet, and the export dispatch.
#include "output/sheet_export.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "geometry/path.h"
#include "model/work_budget.h"
#include "output/exchange.h"

namespace tw::output {

namespace {

// Even-odd test with a ray towards +x: each edge crossed on the way flips the answer. One end must
// lie above p.y and the other not, so a vertex at that height is not counted twice and a
// horizontal edge is skipped before the division by b.y - a.y.
bool insidePolygon(const Polyline& pts, Point p) {
    bool in = false;
    for (size_t i = 0, n = pts.size(); i < n; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % n];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

// The shoelace sum over the edges, including the closing one. The sign tells the winding
// direction, so a caller after a size must take the absolute value.
double polygonArea(const Polyline& pts) {
    double a = 0;
    for (size_t i = 0, n = pts.size(); i < n; ++i) a += geometry::cross(pts[i], pts[(i + 1) % n]);
    return a / 2;
}

// Distance to the boundary, so a point inside also gets a positive value. An empty polygon gives
// infinity, which footprintOf tests for.
double distanceToPolygon(const Polyline& pts, Point p) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0, n = pts.size(); i < n; ++i) {
        const Point a = pts[i], d = pts[(i + 1) % n] - a;
        const double l2 = geometry::dot(d, d);
        // The foot of the perpendicular is clamped to the edge. An edge of zero length would
        // divide by zero, so its start point is used.
        const double u = l2 > 0 ? std::clamp(geometry::dot(p - a, d) / l2, 0.0, 1.0) : 0;
        best = std::min(best, geometry::length(p - (a + u * d)));
    }
    return best;
}

// Loops with fewer than three points enclose nothing and are dropped. materialArea relies on this
// when it takes the front point of each loop.
std::vector<Polyline> flattened(const CurvePath& loops, double tolerance) {
    std::vector<Polyline> out;
    for (const auto& loop : loops) {
        Polyline pts = geometry::flattenLoop(loop, tolerance);
        if (pts.size() >= 3) out.push_back(std::move(pts));
    }
    return out;
}

// The even-odd area: a loop inside an odd number of others is a hole.
double materialArea(const std::vector<Polyline>& loops) {
    // A 100 × 100 plate with a 20 × 20 hole gives 10000 - 400 = 9600, and a 5 × 5 island in that
    // hole has depth 2 and adds 25. Only the first point of a loop is tested, which holds as long
    // as loops do not cross.
    double area = 0;
    for (size_t i = 0; i < loops.size(); ++i) {
        int depth = 0;
        for (size_t j = 0; j < loops.size(); ++j)
            if (j != i && insidePolygon(loops[j], loops[i].front())) ++depth;
        area += (depth % 2 ? -1 : 1) * std::abs(polygonArea(loops[i]));
    }
    return area;
}

// The same floor and fallback as in writeSheetDxf, so footprints and written outlines are
// flattened alike.
double drawingTolerance(double curveTolerance) {
    return std::max(0.0005, curveTolerance > 0 ? curveTolerance : 0.002);
}

std::string mm(double v) {
    return geometry::coordText(v, 1);
}

// The size named includes the gap on both sides, since that is the room the part needs: a part 95
// mm wide with a gap of 5 is reported as 105.
std::string tooLarge(const std::string& name, const Footprint& f, const SheetPlan& s,
                     const char* what) {
    return fmt::format("\"{}\" ({} × {} mm with the gap) does not fit on the {} × {} mm {}.", name,
                       mm(footprintWidth(f) + 2 * s.gap), mm(footprintHeight(f) + 2 * s.gap),
                       mm(s.w), mm(s.h), what);
}

}  // namespace

PartFrame partFrame(const ExportShape& shape) {
    // A rack has no angle of its own to read here, so it is taken from the direction vector ex.
    if (shape.pose.rack) return {shape.pose.origin, std::atan2(shape.pose.ex.y, shape.pose.ex.x)};
    return {{shape.pose.x, shape.pose.y}, shape.pose.rot};
}

// The further points widen the radius and the box only. Area and free disc come from the loops
// alone, so engraving does not count as material.
Footprint footprintOf(const CurvePath& loops, const std::vector<Point>& extra,
                      const PartFrame& frame, bool box, double tolerance) {
    Footprint f;
    f.box = box;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starting inside out lets the first point set all four sides. If no point comes, x0 stays
    // above x1, and the check after the loops turns the box into zeros.
    f.x0 = f.y0 = inf;
    f.x1 = f.y1 = -inf;
    // A cubic lies within the hull of its control points: their reach bounds the curve's.
    const double c = std::cos(frame.rot), sn = std::sin(frame.rot);
    auto take = [&](Point w) {
        const Point d = w - frame.origin;
        // Turning by -rot brings the world point into the part's own frame, so the box is measured
        // along the part's axes and not the world's.
        const Point p{d.x * c + d.y * sn, -d.x * sn + d.y * c};
        f.r = std::max(f.r, geometry::length(p));
        f.x0 = std::min(f.x0, p.x);
        f.y0 = std::min(f.y0, p.y);
        f.x1 = std::max(f.x1, p.x);
        f.y1 = std::max(f.y1, p.y);
    };
    for (const auto& loop : loops)
        for (const auto& s : loop)
            for (Point p : {s.p0, s.p1, s.p2, s.p3}) take(p);
    for (Point p : extra) take(p);
    if (f.x0 > f.x1) f.x0 = f.y0 = f.x1 = f.y1 = 0;

    const auto polys = flattened(loops, tolerance);
    f.area = materialArea(polys);
    if (!box) {
        // The free disc about the centre: none when the centre is in the material.
        bool solid = false;
        // Each loop around the centre flips solid. For a ring with a bore of radius 10, the
        // outline and the bore flip it twice, so the centre is free and reach is about 10.
        double reach = inf;
        for (const auto& pts : polys) {
            if (insidePolygon(pts, frame.origin)) solid = !solid;
            reach = std::min(reach, distanceToPolygon(pts, frame.origin));
        }
        // The tolerance is taken off because the flattened edge may stand that far from the true
        // curve. With no usable loop reach is still infinite, and the hole keeps its default.
        if (!solid && std::isfinite(reach)) f.hole = std::max(0.0, reach - tolerance);
    }
    return f;
}

// Works in two passes: the first measures each shape and stops at one that does not fit, the
// second moves them as nestParts decided. prints, cuts and frames take one entry per shape, so
// index i means the same part in all of them and in layout.places.
Result<SheetDrawing> layOutSheets(const std::vector<ExportShape>& shapes, const SheetPlan& sheet,
                                  double kerf, double curveTolerance) {
    const double tol = drawingTolerance(curveTolerance);
    std::vector<Footprint> prints;
    std::vector<CurvePath> cuts;
    std::vector<PartFrame> frames;
    for (const ExportShape& s : shapes) {
        CurvePath cut = s.world;
        // The beam takes half its width from either side of the line. With a kerf of 0.2 the
        // outline grows by 0.1, and the part comes out at its drawn size.
        if (kerf > 0) {
            auto grown = offsetOutline(s.world, kerf / 2, tol);
            if (!grown) return Error{fmt::format("the kerf offset of \"{}\" failed.", s.name)};
            cut = std::move(*grown);
        }
        // Labels and marks count towards the footprint, so engraving that reaches past the outline
        // still gets room on the sheet.
        std::vector<Point> extra;
        for (const auto& line : s.labels) extra.insert(extra.end(), line.begin(), line.end());
        for (const auto& m : s.marks) {
            extra.push_back(m.from);
            extra.push_back(m.to);
        }
        const PartFrame frame = partFrame(s);
        Footprint f = footprintOf(cut, extra, frame, s.pose.rack, tol);
        // The area is taken again from the outline before the kerf, so the reported use counts the
        // finished part and not the strip burnt away.
        if (kerf > 0) f.area = materialArea(flattened(s.world, tol));
        if (!fitsSheet(f, sheet)) return Error{tooLarge(s.name, f, sheet, "sheet")};
        prints.push_back(f);
        cuts.push_back(std::move(cut));
        frames.push_back(frame);
    }
    const SheetLayout layout = nestParts(prints, sheet);
    SheetDrawing out;
    out.sheet = sheet;
    out.sheets = layout.sheets;
    out.use = sheetUse(prints, layout, sheet);
    // A part with inside >= 0 lies in the free disc of the part with that index. The holders are
    // marked before any part is moved, because a holder may come earlier in the list than what it
    // holds.
    std::vector<bool> holds(shapes.size(), false);
    for (const SheetPlace& p : layout.places)
        if (p.inside >= 0) holds[static_cast<size_t>(p.inside)] = true;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const SheetPlace& p = layout.places[i];
        const PartFrame& f = frames[i];
        // The outlines are still in world coordinates and already turned by f.rot, so only the
        // difference is applied: a part standing at 30° and placed at 90° turns by 60°.
        const double turn = p.rot - f.rot;
        const double c = std::cos(turn), sn = std::sin(turn);
        auto move = [&](Point w) {
            const Point d = w - f.origin;
            return Point{p.x + d.x * c - d.y * sn, p.y + d.x * sn + d.y * c};
        };
        SheetPart part;
        part.name = shapes[i].name;
        part.sheet = p.sheet;
        // The kerf-grown outline goes through the same move as labels and marks, which keeps the
        // engraving in register with the cut.
        for (const auto& loop : cuts[i]) part.cut.push_back(geometry::mapPath(loop, move));
        for (const auto& line : shapes[i].labels) {
            Polyline moved;
            moved.reserve(line.size());
            for (Point q : line) moved.push_back(move(q));
            part.engrave.push_back(std::move(moved));
        }
        // A centre mark would be engraved across the parts held in the free disc.
        if (!holds[i])
            for (const auto& m : shapes[i].marks) part.marks.push_back({move(m.from), move(m.to)});
        out.parts.push_back(std::move(part));
    }
    return out;
}

// Shapes without a mesh are skipped, so places are matched to bodies and not to shapes. bodies,
// prints and z0s must therefore be filled together.
Result<std::vector<Body>> layOutPlates(const std::vector<ExportShape>& shapes, const SheetPlan& bed,
                                       double tolerance, int* plates, double* use) {
    std::vector<Footprint> prints;
    std::vector<Body> bodies;
    std::vector<double> z0s;
    for (const ExportShape& s : shapes) {
        Mesh mesh;
        // Two refusals end differently: TooLarge goes on to the caller as an exception, while
        // Refused becomes an error result that names the part.
        try {
            mesh = build(s, tolerance);
        } catch (const model::budget::TooLarge&) {
            throw;  // the job's own sentence
        } catch (const model::budget::Refused&) {
            return Error{notClosed(s.name)};  // an outline that crosses itself
        }
        if (mesh.positions.empty() || mesh.triangles.empty()) continue;
        // A slicer would take a leaking body as it is: refuse it, naming the part.
        if (!closedSurface(mesh.triangles)) return Error{notClosed(s.name)};
        // The mesh is built in the part's own frame: its footprint is read off its vertices.
        Footprint f = footprintOf(s.localLoops, {}, PartFrame{}, s.pose.rack, tolerance);
        // Radius and box are replaced by what the vertices really reach, in case the solid extends
        // beyond its outline. Free disc and area keep the values from the outline.
        constexpr double inf = std::numeric_limits<double>::infinity();
        double r = 0, x0 = inf, y0 = inf, x1 = -inf, y1 = -inf, z0 = inf;
        for (const Vec3& p : mesh.positions) {
            r = std::max(r, std::hypot(p.x, p.y));
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
            z0 = std::min(z0, p.z);
        }
        f.r = r;
        f.x0 = x0;
        f.y0 = y0;
        f.x1 = x1;
        f.y1 = y1;
        if (!fitsSheet(f, bed)) return Error{tooLarge(s.name, f, bed, "plate")};
        prints.push_back(f);
        z0s.push_back(z0);
        // The vertices are moved out of the mesh here, so everything read from it has to come
        // before this line.
        bodies.push_back({s.name, std::move(mesh.positions), std::move(mesh.triangles)});
    }
    // Reached with no bodies when there were no shapes or when each of them gave an empty mesh.
    if (bodies.empty()) return Error{kNothingToExport};
    const SheetLayout layout = nestParts(prints, bed);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const SheetPlace& p = layout.places[i];
        const double c = geometry::exactCos(p.rot), sn = geometry::exactSin(p.rot);
        // Plates stand side by side along x: on a 200 mm bed, plate 2 starts at 2 * 210 = 420.
        const double dx = p.x + p.sheet * (bed.w + kSheetSpacing);
        // The turn is about z only, so the lowest z measured before it still holds; subtracting it
        // sets the body down on the plate. A body from z = -3 to 5 ends up from 0 to 8.
        for (Vec3& v : bodies[i].positions)
            v = {dx + v.x * c - v.y * sn, p.y + v.x * sn + v.y * c, v.z - z0s[i]};
    }
    // Both outputs may be null, and they are written only on success; after an error they keep
    // their old values.
    if (plates) *plates = layout.sheets;
    if (use) *use = sheetUse(prints, layout, bed);
    return bodies;
}

// Climbs from each object towards its ancestors and keeps those that meet root, root itself
// included at step zero. The result follows kin.order, so an object absent from that order is not
// listed.
std::vector<model::ObjectId> subtreeIds(const Scene& scene, model::ObjectId root) {
    std::vector<model::ObjectId> out;
    for (model::ObjectId id : scene.kin.order) {
        // Parents are walked at most as many steps as there are objects, so a
        // damaged tree cannot loop.
        std::optional<model::ObjectId> at = id;
        for (size_t steps = 0; at && steps <= scene.doc.objects.size(); ++steps) {
            if (*at == root) {
                out.push_back(id);
                break;
            }
            const auto o = scene.doc.objects.find(*at);
            // A parent id that is not in the document ends the climb just as a missing parent
            // does.
            at = o == scene.doc.objects.end() ? std::nullopt : o->second.parentId;
        }
    }
    return out;
}

Result<LayoutExport> buildLayoutExport(const Scene& scene, const std::string& format,
                                       const LayoutRequest& request) {
    const bool drawing = format == "svg" || format == "dxf";
    const bool mesh = format == "stl" || format == "obj" || format == "3mf";
    // The format must match the kind of layout, and this is checked before any shape is gathered:
    // a plate as "svg" or a sheet as "stl" is refused here.
    if (request.plate ? !mesh : !drawing)
        return Error{request.plate ? "a plate layout is written as STL, OBJ or 3MF."
                                   : "a sheet layout is written as SVG or DXF."};
    Scope scope;
    if (request.root) {
        scope = Scope{Scope::Ids, subtreeIds(scene, *request.root)};
    }
    const auto shapes = gatherShapes(scene, scope, PoseMode::Rest);
    if (shapes.empty()) return Error{kNothingToExport};
    const model::Settings& set = scene.doc.settings;
    LayoutExport out;
    if (!request.plate) {
        auto sheets = layOutSheets(shapes, request.sheet, request.kerf, set.curveTolerance);
        if (!sheets) return Error{sheets.error()};
        DrawingOptions o;
        // Layout is done in mm throughout; the unit system matters only to the writers.
        o.imperial = set.unitSystem == model::UnitSystem::Imperial;
        o.marks = set.centerMarks;
        o.labels = set.labels;
        o.guides = false;
        // The raw setting is passed on, since writeSheetDxf applies the floor and fallback itself.
        o.tolerance = set.curveTolerance;
        out.sheets = sheets->sheets;
        out.use = sheets->use;
        out.result =
            format == "svg"
                ? ExportResult{"tw_sheet.svg", writeSheetSvg(*sheets, o), "image/svg+xml"}
                : ExportResult{"tw_sheet.dxf", writeSheetDxf(*sheets, o), "application/dxf"};
        return out;
    }
    // The number of plates and their use go straight into out, which is returned only if the
    // layout succeeds.
    auto bodies = layOutPlates(shapes, request.sheet, exportTolerance(set.curveTolerance),
                               &out.sheets, &out.use);
    if (!bodies) return Error{bodies.error()};
    const bool imperial = set.unitSystem == model::UnitSystem::Imperial;
    if (format == "3mf") {
        // Packing a 3MF can fail and gives a result to check, unlike the STL and OBJ writers
        // below, whose output is used directly.
        auto data = threeMfOf(*bodies, imperial);
        if (!data) return Error{data.error()};
        out.result = ExportResult{"tw_plate.3mf", std::move(*data), "model/3mf"};
        return out;
    }
    out.result = format == "stl"
                     ? ExportResult{"tw_plate.stl", stlOf(*bodies, imperial), "model/stl"}
                     : ExportResult{"tw_plate.obj", objOf(*bodies, imperial), "text/plain"};
    return out;
}

}  // namespace tw::output
