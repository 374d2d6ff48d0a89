// Seeded random parts inside the panel's limits, of every type and tooth form,
// with every kind of hole, hub and screw ring: every exported loop is a simple
// polygon, no two loops of one part cross, and every solid is a closed
// 2-manifold whose volume is the section's area times its width (straight
// extrusions; grooves, chamfers and hubs only take away or add known amounts).
#include <gtest/gtest.h>

#include "output/sheet_export.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "loop_checks.h"
#include "mechanics/kinematics.h"
#include "mesh_checks.h"
#include "output/gather.h"
#include "output/mesh.h"
#include "output/mesh_parts.h"
#include "output/stl_obj.h"
#include "train_fixtures.h"

using namespace tw;
using geometry::CurvePath;
using geometry::Point;
using geometry::Polyline;

namespace {

constexpr double kPi = geometry::kPi;
constexpr double kDeg = kPi / 180;

// Each draw advances the one generator, so adding, removing or reordering a draw changes every
// part generated after it. The distributions are built anew per call and carry nothing over.
struct Rng {
    std::mt19937 gen;
    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    }
    // Both ends are included, which is why pick asks for 0 to n - 1.
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    template <class T, size_t n>
    const T& pick(const T (&options)[n]) {
        return options[integer(0, n - 1)];
    }
    // Returns a copy, unlike the overload above, because the array passed in may be a temporary
    // that is gone once the calling expression ends.
    template <class T, size_t n>
    T pick(const std::array<T, n>& options) {
        return options[integer(0, n - 1)];
    }
    bool chance(double p) { return uniform(0, 1) < p; }
};

// A module from 0.05 to 100, spread evenly over its decades.
double randomModule(Rng& r) {
    // Drawing the logarithm evenly gives small modules their share; an even draw of the module
    // itself would land above 1 about 99 times in 100.
    return std::exp(r.uniform(std::log(0.05), std::log(100)));
}

// Fills the fields whatever type was drawn, and leaves flat, af and bore at their defaults about
// half the time, so given and absent values are both covered. The factors run past 1, so a hole
// may be too large for its part.
model::Bore randomBore(Rng& r, double size) {
    model::Bore b;
    b.type = r.pick(model::allOf<model::BoreType>());
    b.d = r.uniform(0.05, 1.2) * size;
    if (r.chance(0.5)) b.flat = r.uniform(0, 1.2) * *b.d;
    if (r.chance(0.5)) b.af = r.uniform(0.05, 1.2) * size;
    const char* nuts[] = {"M2", "M3", "M5", "M8", "M12"};
    b.size = r.pick(nuts);
    b.count = r.integer(1, 8);
    b.bcd = r.chance(0.3) ? 0 : r.uniform(0.1, 2.5) * size;
    if (r.chance(0.5)) b.bore = r.uniform(0.05, 1.5) * size;
    b.angle = r.uniform(-kPi, kPi);
    return b;
}

model::Screws randomScrews(Rng& r, double size) {
    model::Screws s;
    s.count = r.chance(0.4) ? 0 : r.integer(1, 12);
    s.r = r.uniform(0.1, 2.5) * size;
    s.d = r.uniform(0.05, 1) * size;
    s.angle = r.uniform(-kPi, kPi);
    return s;
}

// The angle is drawn for every form and can come out near zero, so form and angle vary
// independently.
model::Helix randomHelix(Rng& r) {
    model::Helix h;
    h.form = r.pick(model::allOf<model::HelixForm>());
    h.angle = r.uniform(0, 45) * kDeg;
    h.hand = r.chance(0.5) ? tw::model::Hand::Right : tw::model::Hand::Left;
    return h;
}

// One part of the given type, alone in its document.
model::Document randomPart(Rng& r, model::ObjectType type) {
    model::Document doc = tw::testing::trainWithRoot(type);
    model::DesignObject& o = doc.objects.at(1);
    o.module = randomModule(r);
    o.pressureAngle = r.uniform(10, 35) * kDeg;
    // Three parts in ten take one of four fixed shifts, which an even draw would practically never
    // hit exactly; the ends -1 and 2 are among them.
    o.shift = r.chance(0.3) ? r.pick({-1.0, -0.75, -0.5, 2.0}) : r.uniform(-1, 2);
    o.backlash = r.chance(0.5) ? 0 : r.uniform(0, 5);
    o.thickness = r.uniform(1, 30);
    o.helix = randomHelix(r);
    // Low values are favoured: about 32% of the draws are 12 or less, against 2% for an even draw
    // from 4 to 400.
    o.N = r.chance(0.3) ? r.integer(4, 12) : r.integer(4, 400);
    // Holes and screws scale with the module but not with N, so the same draw can crowd a part
    // with low N and be small in one with high N.
    const double size = o.module * 6;
    o.hole = randomBore(r, size);
    o.screws = randomScrews(r, size);
    if (type == model::ObjectType::Internal) {
        // Draws of 4 to 11 are raised to 12 here, so 12 comes up more often than its neighbours.
        o.N = std::max(o.N, 12);
        o.rim = r.uniform(0, 20) * o.module;
    } else if (type == model::ObjectType::Rack) {
        o.teeth = r.integer(1, 60);
        o.bodyHeight = r.uniform(0, 10) * o.module;
    } else if (type == model::ObjectType::Planetary) {
        o.module = std::min(o.module, 5.0);
        o.sunN = r.integer(6, 40);
        o.planetN = r.integer(6, 30);
        // Sun, planet and ring share one module and one axis, so the ring must span the sun plus a
        // planet on both sides: 6 and 6 give 18, 40 and 30 give 100.
        o.ringN = o.sunN + 2 * o.planetN;
        o.planets = r.integer(1, 5);
        o.sunHole = randomBore(r, o.module * 3);
        o.planetHole = randomBore(r, o.module * 3);
        o.ringScrews = randomScrews(r, o.module * o.ringN / 2);
    } else if (type == model::ObjectType::Chain || type == model::ObjectType::Belt) {
        const char* chains[] = {"04C", "06B", "08A", "10A", "16B"};
        const char* belts[] = {"HTD5M", "GT2", "T5", "FLAT"};
        if (type == model::ObjectType::Chain)
            o.chain = r.pick(chains);
        else
            o.belt = r.pick(belts);
        // These sizes are plain lengths that do not follow the module drawn above.
        for (model::Wheel& w : o.wheels) {
            w.N = r.integer(6, 80);
            w.D = r.uniform(10, 120);
            w.hole = randomBore(r, 6);
            w.screws = randomScrews(r, 8);
            w.hub.side = r.pick(model::allOf<model::HubSide>());
            w.hub.d = r.uniform(2, 80);
            w.hub.w = r.uniform(0, 20);
        }
        o.distanceTarget = r.uniform(10, 300);
        o.chamfer = r.uniform(0, 45) * kDeg;
    }
    doc.selectedId = 1;
    return doc;
}

// Whether two closed polygons have crossing edges (touching ends count).
bool polygonsCross(const Polyline& a, const Polyline& b) {
    const auto box = [](Point p, Point q) {
        return std::array<double, 4>{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x),
                                     std::max(p.y, q.y)};
    };
    // Gives the side of the line p-q on which s lies: 1, -1, or 0 when the three points are in
    // line.
    const auto orient = [](Point p, Point q, Point s) {
        const double v = geometry::cross(q - p, s - p);
        return (v > 0) - (v < 0);
    };
    for (size_t i = 0; i < a.size(); ++i) {
        const Point p = a[i], q = a[(i + 1) % a.size()];
        const auto ba = box(p, q);
        for (size_t j = 0; j < b.size(); ++j) {
            const Point s = b[j], t = b[(j + 1) % b.size()];
            const auto bb = box(s, t);
            // More than a shortcut: two separate edges on one line, such as x 0 to 1 and x 2 to 3,
            // have all four orientations zero and would pass the test below as crossing. The
            // comparisons are strict, so boxes that merely touch go on to that test.
            if (ba[2] < bb[0] || bb[2] < ba[0] || ba[3] < bb[1] || bb[3] < ba[1]) continue;
            if (orient(p, q, s) * orient(p, q, t) <= 0 && orient(s, t, p) * orient(s, t, q) <= 0)
                return true;
        }
    }
    // One loop lying wholly inside the other ends up here too, as a hole in its outline should.
    return false;
}

// Shoelace sum, signed by the direction of travel; the closing edge comes in through the modulo.
// The unit square gives (0 + 1 + 1 + 0) / 2 = 1.
double polygonArea(const Polyline& pts) {
    double a = 0;
    for (size_t i = 0; i < pts.size(); ++i) a += geometry::cross(pts[i], pts[(i + 1) % pts.size()]);
    return a / 2;
}

// The material's area: the largest loop bounds it, every other is a hole in it.
double sectionArea(const std::vector<Polyline>& loops) {
    double sum = 0, outer = 0;
    for (const Polyline& p : loops) {
        const double a = std::fabs(polygonArea(p));
        sum += a;
        outer = std::max(outer, a);
    }
    // The sum contains the outline once, so this is the outline minus the holes: 100 with holes of
    // 10 and 5 gives 200 - 115 = 85. It holds only for a single outline with no loop nested inside
    // a hole.
    return 2 * outer - sum;
}

}  // namespace

TEST(ExportProperty, RandomPartsCutAndPrintCleanly) {
    // The fixed seed repeats the same parts on every run with one standard library; another
    // library's distributions may turn the same seed into different parts.
    Rng r{std::mt19937(2026)};
    for (int trial = 0; trial < 90; ++trial) {
        // Ninety trials over six indices give each one 15 parts.
        const model::ObjectType type = model::kObjectTypes[trial % 6];
        const model::Document doc = randomPart(r, type);
        const model::DesignObject& o = doc.objects.at(1);
        SCOPED_TRACE(
            fmt::format("trial {} {}: N {} m {:.4g} x {:.3g} PA {:.3g} backlash {:.3g} {} {:.3g}° "
                        "bore {} screws {}",
                        trial, type, o.N, o.module, o.shift, o.pressureAngle / kDeg, o.backlash,
                        o.helix.form, o.helix.angle / kDeg, o.hole.type, o.screws.count));
        mechanics::GeometryCache cache;
        const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
        const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
        const output::Scene scene{doc, geo, kin, {}};
        const auto shapes = output::gatherShapes(scene, output::Scope{output::Scope::All, {}},
                                                 output::PoseMode::Rest);
        ASSERT_FALSE(shapes.empty());
        const double tol = output::exportTolerance(doc.settings.curveTolerance);
        for (const output::ExportShape& s : shapes) {
            if (s.link || s.belt) continue;  // the 3D view's chain links and belt strip
            SCOPED_TRACE(s.name);
            std::vector<Polyline> flat;
            for (const auto& loop : s.world) {
                // An ASSERT ends the whole test, not just this trial, so the first bad loop also
                // stops the remaining trials. The trace lines above identify the part.
                ASSERT_EQ(tw::test::simpleClosedLoopFault(loop, tol), "");
                flat.push_back(geometry::flattenLoop(loop, tol));
            }
            for (size_t i = 0; i < flat.size(); ++i)
                for (size_t j = i + 1; j < flat.size(); ++j)
                    ASSERT_FALSE(polygonsCross(flat[i], flat[j])) << "loops " << i << " and " << j;

            const output::Mesh m = output::build(s, tol);
            // Must come before the volume checks, since an open surface encloses no definite
            // volume.
            ASSERT_EQ(tw::test::closedMeshFault(m), "");
            const double volume = tw::test::meshVolume(m);
            EXPECT_GT(volume, 0);
            // Shapes without a solid have no section to compare with, so closedness and a positive
            // volume are all that is asked of them.
            if (!s.solid) continue;
            std::vector<Polyline> local;
            double perimeter = 0;
            for (const auto& loop : s.localLoops) {
                // Ten times finer than the mesh tolerance, so the reference area adds little error
                // of its own.
                local.push_back(geometry::flattenLoop(loop, 0.1 * tol));
                for (size_t i = 0; i < local.back().size(); ++i)
                    perimeter += geometry::length(local.back()[(i + 1) % local.back().size()] -
                                                  local.back()[i]);
            }
            // The height is read from the mesh itself; the infinite starting values let the first
            // vertex set both ends.
            double z0 = INFINITY, z1 = -INFINITY;
            for (const auto& p : m.positions) z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
            const double full = sectionArea(local) * (z1 - z0);
            // Moving a boundary by tol along its whole length changes the area by about perimeter
            // times tol; three times that is allowed. Perimeter 200, tol 0.01 and height 10 give
            // 60. Holes count in the perimeter because their edges are flattened too.
            const double slack = 3 * perimeter * tol * (z1 - z0);
            if (m.form == model::HelixForm::Double)
                EXPECT_LT(volume, full + slack);  // the groove takes some away
            else
                EXPECT_NEAR(volume, full, slack);
        }
    }
}

// The closed-surface check behind the mesh writers' guard.
TEST(ExportProperty, ClosedSurfaceCheck) {
    using T = output::Triangle;
    // Each of the six edges is used by two triangles, once in each direction. The three variants
    // below each break that rule in a different way.
    const std::vector<T> tetra = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    EXPECT_TRUE(output::closedSurface(tetra));
    std::vector<T> open = tetra;
    // Without {0, 3, 2}, the edges 0-2, 2-3 and 3-0 have a triangle on one side only.
    open.pop_back();
    EXPECT_FALSE(output::closedSurface(open));
    std::vector<T> flipped = tetra;
    // Turns {0, 1, 3} into {1, 0, 3}. Every edge still has two triangles, but three edges now run
    // the same way in both, so counting uses without direction would miss it.
    std::swap(flipped[1][0], flipped[1][1]);
    EXPECT_FALSE(output::closedSurface(flipped));
    std::vector<T> twice = tetra;
    // The repeated triangle puts three triangles on each of its edges.
    twice.push_back({0, 2, 1});
    EXPECT_FALSE(output::closedSurface(twice));
}

// The writers refuse a body that is not closed, with a sentence naming the part.
TEST(ExportProperty, MeshWritersRefuseAnOpenBody) {
    model::Document doc = tw::testing::trainWithRoot(model::ObjectType::Gear);
    doc.objects.at(1).name = "Left cog";
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    const output::Scene scene{doc, geo, kin, {}};
    auto shapes =
        output::gatherShapes(scene, output::Scope{output::Scope::All, {}}, output::PoseMode::Rest);
    ASSERT_EQ(shapes.size(), 1u);
    // Both writers must accept the untouched part first, so that the refusals below can only come
    // from the altered loop.
    ASSERT_TRUE(output::writeStl(shapes));
    ASSERT_TRUE(output::writeObj(shapes));
    // A tooth loop that crosses itself (a figure of eight) cannot make a closed wall.
    ASSERT_TRUE(shapes[0].solid);
    // The four segments join end to start and return to (-10, -10), so the loop has no gap. Its
    // only fault is that a and c cross at the origin, where the two lobes wind opposite ways and
    // their signed areas cancel to zero.
    const geometry::Segment a = geometry::lineSegment({-10, -10}, {10, 10})[0];
    const geometry::Segment b = geometry::lineSegment({10, 10}, {10, -10})[0];
    const geometry::Segment c = geometry::lineSegment({10, -10}, {-10, 10})[0];
    const geometry::Segment d = geometry::lineSegment({-10, 10}, {-10, -10})[0];
    shapes[0].solid->teeth = {{a, b, c, d}};
    shapes[0].solid->plain.clear();
    for (const auto& written : {output::writeStl(shapes), output::writeObj(shapes)}) {
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("Left cog"), std::string::npos) << written.error();
    }
    // Laid out on print plates, the part is refused the same way.
    const auto plates =
        output::layOutPlates(shapes, output::SheetPlan{220, 220}, 0.01, nullptr, nullptr);
    ASSERT_FALSE(plates);
    // The loop above looks only for the part's name; here the full sentence is fixed, so rewording
    // the message means changing this line.
    EXPECT_EQ(plates.error(), "The solid of \"Left cog\" is not closed, so it was not exported.");
}
