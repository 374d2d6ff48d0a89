// Cut sheets and print plates: the nesting on footprints alone, then whole
// designs laid out, written and read back from the file as a laser program
// would read it: every part once, none closer to another than the gap, all on
// their sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "design_fixtures.h"
#include "drawing_read.h"
#include "mechanics/kinematics.h"
#include "output/sheet_export.h"
#include "random_train.h"

using namespace tw;
using namespace tw::output;

namespace {

using Laid = tw::testing::LaidDesign;

struct Design {
    std::string what;
    model::Document doc;
    SheetPlan sheet{600, 400, 2};
};

std::vector<Design> designs() {
    // The hundred objects on sheets small enough to need several.
    std::vector<Design> out{{"reduction-rack", tw::testing::loadDesign("reduction-rack.tw")},
                            {"mixed-100", tw::testing::loadDesign("mixed-100.tw"), {300, 250, 3}}};
    for (unsigned seed : {3u, 17u, 41u}) {
        std::mt19937 rng(seed);
        tw::testing::RandomTrainOptions opt;
        opt.objects = 30;
        opt.chains = true;
        opt.planetary = true;
        out.push_back({fmt::format("random train {}", seed), tw::testing::randomTrain(rng, opt)});
    }
    return out;
}

// A placed footprint, as the layout's own invariants speak of it.
struct Placed {
    const Footprint* f;
    const SheetPlace* p;
    double x0, y0, x1, y1;  // extent on the sheet
};

Placed placed(const Footprint& f, const SheetPlace& p) {
    if (!f.box) return {&f, &p, p.x - f.r, p.y - f.r, p.x + f.r, p.y + f.r};
    if (p.rot == 0) return {&f, &p, p.x + f.x0, p.y + f.y0, p.x + f.x1, p.y + f.y1};
    return {&f, &p, p.x - f.y1, p.y + f.x0, p.x - f.y0, p.y + f.x1};
}

// Checks that no two footprints come closer than the gap (a circle may sit in
// another's free disc) and that each lies on its sheet, clear of the edge.
void expectClear(const std::vector<Footprint>& parts, const SheetLayout& layout, const SheetPlan& s,
                 const std::string& what) {
    constexpr double slack = 1e-5;
    ASSERT_EQ(layout.places.size(), parts.size());
    std::vector<Placed> all;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Placed a = placed(parts[i], layout.places[i]);
        EXPECT_TRUE(a.p->sheet >= 0 && a.p->sheet < layout.sheets) << what << " part " << i;
        EXPECT_GE(a.x0, s.gap - slack) << what << " part " << i;
        EXPECT_GE(a.y0, s.gap - slack) << what << " part " << i;
        EXPECT_LE(a.x1, s.w - s.gap + slack) << what << " part " << i;
        EXPECT_LE(a.y1, s.h - s.gap + slack) << what << " part " << i;
        all.push_back(a);
    }
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            const Placed &a = all[i], &b = all[j];
            if (a.p->sheet != b.p->sheet) continue;
            const std::string where = fmt::format("{}: parts {} and {}", what, i, j);
            if (!a.f->box && !b.f->box) {
                const double d = std::hypot(a.p->x - b.p->x, a.p->y - b.p->y);
                const bool apart = d >= a.f->r + b.f->r + s.gap - slack;
                const bool aInB = d <= b.f->hole - a.f->r - s.gap + slack;
                const bool bInA = d <= a.f->hole - b.f->r - s.gap + slack;
                EXPECT_TRUE(apart || aInB || bInA) << where << " at " << d;
            } else if (a.f->box && b.f->box) {
                const bool apart = a.x1 + s.gap <= b.x0 + slack || b.x1 + s.gap <= a.x0 + slack ||
                                   a.y1 + s.gap <= b.y0 + slack || b.y1 + s.gap <= a.y0 + slack;
                EXPECT_TRUE(apart) << where;
            } else {
                const Placed& c = a.f->box ? b : a;
                const Placed& box = a.f->box ? a : b;
                const double dx = std::max({box.x0 - c.p->x, 0.0, c.p->x - box.x1});
                const double dy = std::max({box.y0 - c.p->y, 0.0, c.p->y - box.y1});
                EXPECT_GE(std::hypot(dx, dy), c.f->r + s.gap - slack) << where;
            }
        }
}

Footprint circle(double r, double hole = 0) {
    Footprint f;
    f.r = r;
    f.hole = hole;
    f.area = geometry::kPi * (r * r - hole * hole);
    return f;
}

Footprint box(double w, double h) {
    Footprint f;
    f.box = true;
    f.x0 = -w / 2;
    f.x1 = w / 2;
    f.y0 = -1;
    f.y1 = h - 1;
    f.area = w * h;
    return f;
}

}  // namespace

TEST(SheetLayout, FootprintsKeepTheGapAndStayOnTheirSheets) {
    struct Case {
        std::string what;
        std::vector<Footprint> parts;
        SheetPlan sheet;
    };
    std::vector<Case> cases;
    std::mt19937 rng(7);
    auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    for (int k = 0; k < 4; ++k) {
        Case c{fmt::format("random mix {}", k), {}, {600, 400, k * 1.5}};
        for (int i = 0; i < 60; ++i) {
            const double r = uniform(5, 70);
            c.parts.push_back(i % 9 == 0 ? circle(r + 20, r) : circle(r));
        }
        c.parts.push_back(box(400, 30));
        c.parts.push_back(box(180, 25));
        cases.push_back(std::move(c));
    }
    // Equal circles in a narrow strip, and a rack that only fits turned.
    cases.push_back({"equal circles", std::vector<Footprint>(40, circle(10)), {100, 60, 2}});
    cases.push_back({"turned rack", {box(150, 20), circle(30), circle(8)}, {100, 200, 2}});

    for (const Case& c : cases) {
        const SheetLayout layout = nestParts(c.parts, c.sheet);
        expectClear(c.parts, layout, c.sheet, c.what);
        EXPECT_GE(layout.sheets, 1) << c.what;
        const SheetLayout rows = rowParts(c.parts, c.sheet);
        expectClear(c.parts, rows, c.sheet, c.what + " in rows");
        EXPECT_LE(layout.sheets, rows.sheets) << c.what;
    }
}

TEST(SheetLayout, SmallPartsGoIntoTheFreeDiscOfARing) {
    // A ring whose inside holds the three pinions: one sheet just larger than the ring.
    const std::vector<Footprint> parts{circle(100, 80), circle(30), circle(30), circle(30)};
    const SheetPlan sheet{210, 210, 2};
    const SheetLayout layout = nestParts(parts, sheet);
    expectClear(parts, layout, sheet, "ring");
    EXPECT_EQ(layout.sheets, 1);
    for (size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(layout.places[i].inside, 0) << i;
    EXPECT_EQ(layout.places[0].inside, -1);
    // The row placement needs a second sheet for the same parts.
    EXPECT_EQ(rowParts(parts, sheet).sheets, 2);
    EXPECT_GT(sheetUse(parts, layout, sheet), sheetUse(parts, rowParts(parts, sheet), sheet));
}

TEST(SheetLayout, MorePartsThanASheetHoldsOpenMoreSheets) {
    const std::vector<Footprint> parts(30, circle(45));
    const SheetPlan sheet{200, 200, 2};
    const SheetLayout layout = nestParts(parts, sheet);
    expectClear(parts, layout, sheet, "thirty");
    EXPECT_GE(layout.sheets, 8);  // at most four circles of 94 mm fit in 196 mm
    EXPECT_FALSE(fitsSheet(circle(99), sheet));
    EXPECT_TRUE(fitsSheet(circle(98), sheet));
    EXPECT_TRUE(fitsSheet(box(300, 20), SheetPlan{100, 400, 2}));  // turned
    EXPECT_FALSE(fitsSheet(box(300, 20), SheetPlan{100, 250, 2}));
}

TEST(SheetLayout, KerfGrowsTheMaterialByHalfTheKerf) {
    // A 10 mm square with a 4 mm square hole: the outside grows with round
    // corners, the hole shrinks with sharp ones.
    const CurvePath loops{geometry::polygonSegments({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                          geometry::polygonSegments({{3, 3}, {7, 3}, {7, 7}, {3, 7}})};
    const double d = 0.05, tol = 0.0005;
    const auto grown = offsetOutline(loops, d, tol);
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->size(), 2u);
    const Footprint f = footprintOf(*grown, {}, PartFrame{{5, 5}, 0}, false, tol);
    const double expected = 100 + 40 * d + geometry::kPi * d * d - (4 - 2 * d) * (4 - 2 * d);
    EXPECT_NEAR(f.area, expected, 0.01);
    // Every corner of the grown outline lies half a kerf from the original edges.
    const test::Material original = test::materialOf(loops, tol);
    for (const auto& loop : *grown)
        for (const auto& s : loop) {
            EXPECT_FALSE(test::insideMaterial(original, s.p0));
            EXPECT_NEAR(test::distanceToMaterial(original, s.p0), d, tol + 1e-9);
        }
    // The free disc about the centre is the shrunk hole's inscribed circle.
    EXPECT_NEAR(f.hole, 2 - d, 2 * tol);
}

namespace {

struct SheetRead {
    std::string id;
    int sheet = 0;
    test::Material material;
    size_t loops = 0;
};

// The cut paths of a sheet drawing, each with its part's id, in sheet
// coordinates (y up again) and on its sheet.
std::vector<SheetRead> readSheetSvg(const std::string& svg, const SheetPlan& s, double tol) {
    std::vector<SheetRead> out;
    std::string id;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const std::string tag = svg.substr(at, svg.find('>', at) - at);
        if (tag.rfind("<g id=", 0) == 0 && tag.find("inkscape:label") != std::string::npos)
            id = test::svgAttribute(tag, "id");
        if (tag.rfind("<path class=\"cut\"", 0) != 0) continue;
        geometry::CurvePath loops = test::parsePathData(test::svgAttribute(tag, "d"));
        const double top = loops.empty() || loops[0].empty() ? 0 : loops[0][0].p0.y;
        const int sheet = static_cast<int>(std::floor(top / (s.h + kSheetSpacing)));
        const double base = sheet * (s.h + kSheetSpacing) + s.h;
        for (auto& loop : loops)
            loop = geometry::mapPath(loop, [&](geometry::Point p) {
                return geometry::Point{p.x, base - p.y};
            });
        out.push_back({id, sheet, test::materialOf(loops, tol), loops.size()});
    }
    return out;
}

double evenOddArea(const test::Material& m) {
    double area = 0;
    for (size_t i = 0; i < m.loops.size(); ++i) {
        const auto& pts = m.loops[i];
        double a = 0;
        for (size_t k = 0; k < pts.size(); ++k)
            a += geometry::cross(pts[k], pts[(k + 1) % pts.size()]);
        int depth = 0;
        for (size_t j = 0; j < m.loops.size(); ++j) {
            if (j == i) continue;
            test::Material one;
            one.loops = {m.loops[j]};
            if (test::insideMaterial(one, pts.front())) ++depth;
        }
        area += (depth % 2 ? -1 : 1) * std::abs(a / 2);
    }
    return area;
}

}  // namespace

// Every part of each design is on the sheet exactly once (matched by its area
// and its number of loops), inside its sheet, and no closer to any other part
// than the gap, read back from the SVG's own path data.
TEST(SheetExport, EveryPartOnceApartAndOnItsSheet) {
    constexpr double tol = 0.01;  // flattening of the read-back outlines
    for (const Design& d : designs()) {
        const Laid laid(d.doc);
        LayoutRequest request;
        request.sheet = d.sheet;
        const auto result = buildLayoutExport(laid.scene(), "svg", request);
        ASSERT_TRUE(result) << d.what << ": " << result.error();
        if (d.sheet.w < 600) {
            EXPECT_GT(result->sheets, 1) << d.what;
        }

        std::multimap<size_t, double> expected;  // loops, area
        for (const auto& shape : gatherShapes(laid.scene(), {}, PoseMode::Rest))
            expected.emplace(shape.world.size(), evenOddArea(test::materialOf(shape.world, tol)));
        const auto parts = readSheetSvg(result->result.data, request.sheet, tol);
        ASSERT_EQ(parts.size(), expected.size()) << d.what;
        for (const SheetRead& part : parts) {
            const double area = evenOddArea(part.material);
            auto match = expected.end();
            for (auto [it, end] = expected.equal_range(part.loops); it != end; ++it)
                if (std::abs(it->second - area) < 1e-3 * area + 0.01) match = it;
            ASSERT_NE(match, expected.end()) << d.what << ": " << part.id << " area " << area;
            expected.erase(match);

            EXPECT_TRUE(part.sheet >= 0 && part.sheet < result->sheets) << d.what << part.id;
            EXPECT_GE(part.material.x0, 0) << d.what << part.id;
            EXPECT_GE(part.material.y0, 0) << d.what << part.id;
            EXPECT_LE(part.material.x1, request.sheet.w) << d.what << part.id;
            EXPECT_LE(part.material.y1, request.sheet.h) << d.what << part.id;
        }
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const auto &a = parts[i].material, &b = parts[j].material;
                if (parts[i].sheet != parts[j].sheet || a.x0 > b.x1 + 3 || b.x0 > a.x1 + 3 ||
                    a.y0 > b.y1 + 3 || b.y0 > a.y1 + 3)
                    continue;
                const test::Meeting m = test::meeting(a, b, 3);
                EXPECT_EQ(m.overlap, 0) << d.what << ": " << parts[i].id << " in " << parts[j].id;
                EXPECT_GE(m.gap, request.sheet.gap - 2 * tol)
                    << d.what << ": " << parts[i].id << " and " << parts[j].id;
            }
        EXPECT_GT(result->use, 0);
        EXPECT_LE(result->use, 1);
    }
}

namespace {

// Runs a command, returning its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return {::pclose(p), out};
}

}  // namespace

// The command line end to end: the sheet renders, the DXF reads clean with its
// cut and engrave layers, plates stand on the bed, and bad requests are refused
// with one sentence and no file.
TEST(SheetExport, CommandWritesFilesThatOtherProgramsRead) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tw_sheet_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tool = TW_TOOL, in = std::string(TW_DESIGNS_DIR) + "/mixed-100.tw";
    auto tw = [&](const std::string& args) {
        return run("cd " + dir.string() + " && " + tool + " " + args);
    };

    auto [svgStatus, svgSays] = tw("export " + in + " --layout sheet --kerf 0.15 -o sheet.svg");
    ASSERT_EQ(svgStatus, 0) << svgSays;
    EXPECT_NE(svgSays.find("% of the sheet area used"), std::string::npos) << svgSays;
    auto [rsvg, rsvgSays] =
        run("rsvg-convert -o " + (dir / "sheet.png").string() + " " + (dir / "sheet.svg").string());
    EXPECT_EQ(rsvg, 0) << rsvgSays;

    // ezdxf reads a hundred parts' polylines slowly: the three-stage train will do.
    const std::string small = std::string(TW_DESIGNS_DIR) + "/reduction-rack.tw";
    auto [dxfStatus, dxfSays] =
        tw("export " + small + " --layout sheet --sheet 500x300 --gap 3 -o sheet.dxf");
    ASSERT_EQ(dxfStatus, 0) << dxfSays;
    const std::string script = R"(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
audit = doc.audit()
count = {}
for e in doc.modelspace():
    count[e.dxf.layer] = count.get(e.dxf.layer, 0) + 1
colours = {l.dxf.name: l.dxf.color for l in doc.layers}
print("errors", len(audit.errors))
for name in ("CUT", "ENGRAVE", "SHEET"):
    print(name, colours.get(name), count.get(name, 0))
)";
    std::ofstream(dir / "read.py") << script;
    auto [py, pySays] =
        run("/usr/bin/python3 " + (dir / "read.py").string() + " " + (dir / "sheet.dxf").string());
    ASSERT_EQ(py, 0) << pySays;
    EXPECT_NE(pySays.find("errors 0\n"), std::string::npos) << pySays;
    EXPECT_NE(pySays.find("CUT 1 "), std::string::npos) << pySays;
    EXPECT_NE(pySays.find("ENGRAVE 5 "), std::string::npos) << pySays;
    EXPECT_NE(pySays.find("SHEET 8 "), std::string::npos) << pySays;
    EXPECT_EQ(pySays.find(" 0\n", pySays.find("CUT")), std::string::npos) << "every layer is used\n"
                                                                          << pySays;

    // A plate of the second object and its subtree, checked by admesh.
    auto [stl, stlSays] =
        tw("export " + small + " --select 2 --layout plate --plate 250x210 -o plate.stl");
    ASSERT_EQ(stl, 0) << stlSays;
    auto [admesh, admeshSays] = run("admesh " + (dir / "plate.stl").string());
    EXPECT_EQ(admesh, 0) << admeshSays;
    EXPECT_NE(admeshSays.find("Min Z =  0.000000"), std::string::npos) << admeshSays;

    struct Refusal {
        std::string args, says;
    };
    const std::vector<Refusal> refusals{
        {"--layout sheet --sheet 30x80 -o no.svg", "does not fit on the 30 × 80 mm sheet"},
        {"--layout sheet --sheet 600by400 -o no.svg", "is not a sheet size"},
        {"--layout sheet --sheet 0x400 -o no.svg", "is not a sheet size"},
        {"--layout plate -o no.svg", "a plate layout is written as STL, OBJ or 3MF"},
        {"--layout sheet -o no.stl", "a sheet layout is written as SVG or DXF"},
        {"--kerf 0.1 -o no.svg", "go with --layout"},
        {"--layout sheet --gap -1 -o no.svg", "gap"},
    };
    ASSERT_EQ(tw("new -o d.tw").first, 0);
    for (const Refusal& r : refusals) {
        auto [status, says] = tw("export d.tw " + r.args);
        EXPECT_NE(status, 0) << r.args;
        EXPECT_NE(says.find(r.says), std::string::npos) << r.args << ": " << says;
        EXPECT_FALSE(fs::exists(dir / "no.svg")) << r.args;
        EXPECT_FALSE(fs::exists(dir / "no.stl")) << r.args;
    }
    fs::remove_all(dir);
}

// Plates: every body stands on the bed (its lowest point at z = 0), lies on its
// plate, and keeps the gap to every other body on the same plate.
TEST(SheetExport, PlateBodiesStandApartOnTheirBeds) {
    const Laid laid(tw::testing::loadDesign("reduction-rack.tw"));
    const SheetPlan bed{220, 220, 2};
    int plates = 0;
    const auto bodies =
        layOutPlates(gatherShapes(laid.scene(), {}, PoseMode::Rest), bed, 0.05, &plates);
    ASSERT_TRUE(bodies) << bodies.error();
    ASSERT_GE(plates, 1);
    struct Extent {
        int plate;
        std::vector<Vec3> flat;
    };
    std::vector<Extent> extents;
    for (const Body& b : *bodies) {
        double zMin = 1e9, xMin = 1e9;
        for (const Vec3& p : b.positions) {
            zMin = std::min(zMin, p.z);
            xMin = std::min(xMin, p.x);
        }
        EXPECT_NEAR(zMin, 0, 1e-9) << b.name;
        const int plate = static_cast<int>(std::floor(xMin / (bed.w + kSheetSpacing)));
        ASSERT_TRUE(plate >= 0 && plate < plates) << b.name;
        const double left = plate * (bed.w + kSheetSpacing);
        for (const Vec3& p : b.positions) {
            EXPECT_GE(p.x, left + bed.gap - 1e-6) << b.name;
            EXPECT_LE(p.x, left + bed.w - bed.gap + 1e-6) << b.name;
            EXPECT_GE(p.y, bed.gap - 1e-6) << b.name;
            EXPECT_LE(p.y, bed.h - bed.gap + 1e-6) << b.name;
        }
        Extent e{plate, {}};
        for (const Vec3& p : b.positions)
            if (p.z < 1e-9) e.flat.push_back(p);
        extents.push_back(std::move(e));
    }
    // The bodies' bottom outlines keep the gap.
    for (size_t i = 0; i < extents.size(); ++i)
        for (size_t j = i + 1; j < extents.size(); ++j) {
            if (extents[i].plate != extents[j].plate) continue;
            double closest = 1e9;
            for (const Vec3& a : extents[i].flat)
                for (const Vec3& b : extents[j].flat)
                    closest = std::min(closest, std::hypot(a.x - b.x, a.y - b.y));
            EXPECT_GE(closest, bed.gap - 1e-6) << (*bodies)[i].name << " and " << (*bodies)[j].name;
        }
}
