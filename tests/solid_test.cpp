// Solids checked by their invariants: every mesh closed and wound outward,
// volumes that match the outline's area times the face width, helical cross
// sections that are the profile turned by the twist, grooves where the tooth
// geometry puts them, and the sprocket's chamfer and hubs where they belong.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <map>

#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "geometry/pulley.h"
#include "geometry/rack.h"
#include "geometry/sprocket.h"
#include "geometry/wheel_sets.h"
#include "mesh_checks.h"
#include "output/mesh.h"
#include "output/mesh_parts.h"
#include "output/moving_shapes.h"

using namespace tw::output;
using namespace tw::geometry;
using tw::test::closedMeshFault;
using tw::test::distanceToPolygon;
using tw::test::meshVolume;
using tw::test::sliceAt;

namespace {

constexpr double kTol = 0.01;
const double kBeta = 20 * kPi / 180;

ExternalProfile defaultGear() {
    ExternalInput in;
    in.N = 15;
    in.m = 2;
    in.alpha = 20 * kPi / 180;
    in.tol = 0.002;
    return externalProfile(in);
}

InternalProfile defaultRing() {
    InternalInput in;
    in.N = 30;
    in.m = 2;
    in.alpha = 20 * kPi / 180;
    in.tol = 0.002;
    return internalProfile(in);
}

SolidHelix helix(tw::model::HelixForm form, tw::model::Hand hand = tw::model::Hand::Right,
                 double gap = NAN) {
    return {form, kBeta, hand, gap};
}

// The default gear with a round bore, as the exporter describes it.
SolidPlan gearSolid(const SolidHelix& h, double bore = 3) {
    const ExternalProfile p = defaultGear();
    SolidPlan s;
    s.teeth = p.loops;
    if (bore > 0) s.plain = {circleSegments(bore)};
    s.helix = h;
    s.radius = p.r;
    s.groove = Groove{p.rf - 0.25 * p.m, std::nullopt};
    return s;
}

SolidPlan ringSolid(const SolidHelix& h) {
    const InternalProfile p = defaultRing();
    SolidPlan s;
    s.teeth = {p.loops[0]};
    s.plain = {p.loops.begin() + 1, p.loops.end()};
    s.helix = h;
    s.radius = p.r;
    s.groove = Groove{p.rf + 0.25 * p.m, std::nullopt};
    return s;
}

SolidPlan rackSolid(const SolidHelix& h) {
    const RackProfile r = rackProfile(2, 20 * kPi / 180);
    SolidPlan s;
    s.teeth = {r.outline(-3, 3).segs};
    s.helix = h;
    s.rack = true;
    s.groove = Groove{std::nullopt, -r.hf - 0.25 * r.m};
    return s;
}

// Area enclosed by the loops, even-odd, from a flattening much finer than the mesh's.
double exactArea(const CurvePath& loops) {
    double a = 0;
    for (const auto& loop : loops) a -= std::fabs(parts::signedArea(flattenLoop(loop, 1e-5)));
    double outer = 0;
    for (const auto& loop : loops)
        outer = std::max(outer, std::fabs(parts::signedArea(flattenLoop(loop, 1e-5))));
    return a + 2 * outer;  // the largest loop is the boundary, every other a hole in it
}

double perimeter(const CurvePath& loops) {
    double p = 0;
    for (const auto& loop : loops) {
        const Polyline pts = flattenLoop(loop, 1e-3);
        for (size_t i = 0; i < pts.size(); ++i) p += length(pts[(i + 1) % pts.size()] - pts[i]);
    }
    return p;
}

CurvePath allLoops(const SolidPlan& s) {
    CurvePath out = s.teeth;
    out.insert(out.end(), s.plain.begin(), s.plain.end());
    return out;
}

}  // namespace

TEST(Solid, EveryExtrusionIsClosedAndHoldsItsVolume) {
    struct Case {
        const char* name;
        SolidPlan input;
    };
    std::vector<Case> cases;
    for (const tw::model::HelixForm form : tw::model::allOf<tw::model::HelixForm>()) {
        for (const tw::model::Hand hand : tw::model::allOf<tw::model::Hand>()) {
            cases.push_back({"gear", gearSolid(helix(form, hand))});
            cases.push_back({"ring", ringSolid(helix(form, hand))});
            cases.push_back({"rack", rackSolid(helix(form, hand))});
        }
    }
    {
        const BeltRow& row = beltRow("HTD5M");
        const PulleyProfile p = pulleyProfile(20, row.p, row.a, row.profile, *row.groove);
        SolidPlan s;
        s.teeth = p.loops;
        s.plain = {circleSegments(2.5)};
        cases.push_back({"pulley", s});
    }
    const double T = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.name, c.input.helix.form, c.input.helix.hand));
        const Mesh m = extrudeSolid(c.input, T, kTol);
        ASSERT_EQ(closedMeshFault(m), "");
        const CurvePath loops = allLoops(c.input);
        const double A = exactArea(loops);
        // Straight and twisted teeth alike keep the section's area; the flattening
        // and the chords between helical layers cost at most a tolerance band.
        const double slack = 2 * perimeter(loops) * kTol * T;
        if (m.form == tw::model::HelixForm::Double) {
            // The groove zone holds only what its section at z = 0 holds.
            const double A0 = sliceAt(m, 0).area;
            EXPECT_LT(A0, A);
            EXPECT_NEAR(meshVolume(m), A * (T - m.gap) + A0 * m.gap, slack);
        } else {
            EXPECT_NEAR(meshVolume(m), A * T, slack);
        }
        EXPECT_GT(meshVolume(m), 0);
        for (double z : {-3.37, 1.41, 2.93})
            EXPECT_NEAR(sliceAt(m, z).area, A, 2 * perimeter(loops) * kTol);
        EXPECT_EQ(m.form, c.input.helix.form);
    }
}

TEST(Solid, HelicalSectionsAreTheProfileTurned) {
    const ExternalProfile p = defaultGear();
    const double b = 10;
    const Polyline teeth = flattenLoop(p.loops[0], 1e-4),
                   bore = flattenLoop(circleSegments(3), 1e-4);
    const Polyline coarse = flattenLoop(p.loops[0], kTol);
    double longest = 0;
    for (size_t i = 0; i < coarse.size(); ++i)
        longest = std::max(longest, length(coarse[(i + 1) % coarse.size()] - coarse[i]));
    const double step = 2 * std::acos(1 - kTol / parts::maxRadius(coarse));
    for (const tw::model::Hand hand : tw::model::allOf<tw::model::Hand>()) {
        SCOPED_TRACE(tw::model::word(hand));
        const Mesh m = extrudeSolid(gearSolid(helix(tw::model::HelixForm::Helical, hand)), b, kTol);
        const double sign = hand == tw::model::Hand::Left ? -1 : 1;
        EXPECT_NEAR(m.twistAt(b / 2) - m.twistAt(-b / 2), sign * std::tan(kBeta) * b / p.r, 1e-12);
        for (double z : {-4.61, -1.3, 0.07, 2.2, 4.93}) {
            const auto s = sliceAt(m, z);
            ASSERT_GT(s.segments.size(), 100u);
            double worst = 0;
            for (const auto& seg : s.segments) {
                const Point q = rotatePoint(seg.first, -m.twistAt(z));
                worst = std::max(worst,
                                 std::min(distanceToPolygon(q, teeth), distanceToPolygon(q, bore)));
            }
            // Flattening and the chord between two layers each stay within the
            // tolerance; a wall's diagonal joins neighbouring points of layers turned
            // a step apart, which adds half a segment times the sine of half a step.
            EXPECT_LT(worst, 2 * kTol + std::sin(step / 2) * longest / 2) << "z " << z;
        }
    }
}

TEST(Solid, HerringboneTurnsBothHalvesTheSameWay) {
    const ExternalProfile p = defaultGear();
    const double b = 12;
    const Mesh m = extrudeSolid(gearSolid(helix(tw::model::HelixForm::Herringbone)), b, kTol);
    ASSERT_EQ(closedMeshFault(m), "");
    const double tipTwist = std::tan(kBeta) * (b / 2) / p.r;
    EXPECT_NEAR(m.twistAt(b / 2), tipTwist, 1e-12);
    EXPECT_NEAR(m.twistAt(-b / 2), tipTwist, 1e-12);
    EXPECT_EQ(m.twistAt(0), 0);
    // Mirror heights give the same section: the teeth form a V.
    const auto up = sliceAt(m, 3.3), down = sliceAt(m, -3.3);
    const Polyline teeth = flattenLoop(p.loops[0], 1e-4);
    for (const auto* s : {&up, &down})
        for (const auto& seg : s->segments) {
            const Point q = rotatePoint(seg.first, -m.twistAt(3.3));
            if (length(q) > 4) {
                EXPECT_LT(distanceToPolygon(q, teeth), 2 * kTol);
            }
        }
    // The mid-plane ring is a feature line.
    const size_t ringSize = parts::flattenOriented(p.loops[0], kTol, true).size();
    const bool midRing = std::any_of(m.edges.begin(), m.edges.end(), [&](const MeshEdge& e) {
        return e.closed && e.ids.size() == ringSize &&
               std::all_of(e.ids.begin(), e.ids.end(),
                           [&](auto i) { return m.positions[i].z == 0; });
    });
    EXPECT_TRUE(midRing);
}

TEST(Solid, DoubleHelixGrooveSitsInsideTheRootOrOutsideTheRing) {
    const double T = 10;
    {
        const ExternalProfile p = defaultGear();
        const Mesh m = extrudeSolid(
            gearSolid(helix(tw::model::HelixForm::Double, tw::model::Hand::Right, 2)), T, kTol);
        ASSERT_EQ(closedMeshFault(m), "");
        EXPECT_EQ(m.gap, 2);
        double rmax = 0;
        for (const auto& seg : sliceAt(m, 0.3).segments) rmax = std::max(rmax, length(seg.first));
        EXPECT_NEAR(rmax, p.rf - 0.25 * p.m, 1e-9);
        // Shoulders at ±g/2 face away from the groove.
        EXPECT_NEAR(sliceAt(m, 0.99).area, sliceAt(m, -0.99).area, 1e-6);
        EXPECT_NEAR(m.twistAt(1), 0, 0);
        EXPECT_NEAR(m.twistAt(5), std::tan(kBeta) * 4 / p.r, 1e-12);
    }
    {
        const InternalProfile p = defaultRing();
        const Mesh m = extrudeSolid(ringSolid(helix(tw::model::HelixForm::Double)), T, kTol);
        ASSERT_EQ(closedMeshFault(m), "");
        EXPECT_EQ(m.gap, 0.25 * T);  // no groove width given
        double rmin = INFINITY;
        for (const auto& seg : sliceAt(m, 0.3).segments) rmin = std::min(rmin, length(seg.first));
        EXPECT_NEAR(rmin, p.rf + 0.25 * p.m, kTol);
    }
    // The groove width is kept within 2 % and 80 % of the face width.
    EXPECT_EQ(
        extrudeSolid(gearSolid(helix(tw::model::HelixForm::Double, tw::model::Hand::Right, 0)), T,
                     kTol)
            .gap,
        0.02 * T);
    EXPECT_EQ(
        extrudeSolid(gearSolid(helix(tw::model::HelixForm::Double, tw::model::Hand::Right, 50)), T,
                     kTol)
            .gap,
        0.8 * T);
}

TEST(Solid, GrooveKeepsClearOfTheBore) {
    const ExternalProfile p = defaultGear();
    const double T = 10;
    // A bore beyond the groove radius moves the groove to halfway between bore and root.
    const double bore = p.rf - 0.1;
    const Mesh m = extrudeSolid(gearSolid(helix(tw::model::HelixForm::Double), bore), T, kTol);
    ASSERT_EQ(closedMeshFault(m), "");
    const double rmin = parts::minRadius(flattenLoop(p.loops[0], kTol));
    double rmax = 0;
    for (const auto& seg : sliceAt(m, 0.2).segments) rmax = std::max(rmax, length(seg.first));
    EXPECT_NEAR(rmax, (parts::maxRadius(flattenLoop(circleSegments(bore), kTol)) + rmin) / 2, 1e-9);

    // A hole reaching past the root leaves no room at all: the teeth run straight
    // through the groove zone, untwisted.
    SolidPlan s = gearSolid(helix(tw::model::HelixForm::Double));
    const double rMid = (p.rf + p.ra) / 2;
    const Polyline teeth = flattenLoop(p.loops[0], kTol);
    const Point inTooth =
        parts::contains(teeth, {rMid, 0}) ? Point{rMid, 0} : rotatePoint({rMid, 0}, kPi / p.N);
    ASSERT_TRUE(parts::contains(teeth, inTooth));
    s.plain.push_back(circleSegments(0.3, inTooth));
    s.helix.angle = 0.5 * kPi / 180;  // little enough that the hole stays inside its tooth
    const Mesh straight = extrudeSolid(s, T, kTol);
    ASSERT_EQ(closedMeshFault(straight), "");
    EXPECT_NEAR(sliceAt(straight, 0.2).area, exactArea(allLoops(s)),
                2 * perimeter(allLoops(s)) * kTol);
}

TEST(Solid, RackShiftsAlongItsLengthAndGroovesBelowTheRoot) {
    const RackProfile r = rackProfile(2, 20 * kPi / 180);
    const double T = 10;
    const SolidPlan spur = rackSolid(helix(tw::model::HelixForm::Spur));
    const Polyline outline = flattenLoop(spur.teeth[0], 1e-6);
    const Mesh h = extrudeSolid(rackSolid(helix(tw::model::HelixForm::Helical)), T, kTol);
    EXPECT_NEAR(h.twistAt(T / 2) - h.twistAt(-T / 2), std::tan(kBeta) * T, 1e-12);
    for (double z : {-4.2, 1.7})
        for (const auto& seg : sliceAt(h, z).segments)
            EXPECT_LT(distanceToPolygon(seg.first - Point{h.twistAt(z), 0}, outline), 1e-9);

    const Mesh d = extrudeSolid(rackSolid(helix(tw::model::HelixForm::Double)), T, kTol);
    ASSERT_EQ(closedMeshFault(d), "");
    const double c = -r.hf - 0.25 * r.m;
    double ymax = -INFINITY;
    for (const auto& seg : sliceAt(d, 0.1).segments) ymax = std::max(ymax, seg.first.y);
    EXPECT_NEAR(ymax, c, 1e-12);
    // Below the groove line the rack is whole: width times the depth under the line.
    EXPECT_NEAR(sliceAt(d, 0.1).area, 7 * r.p * (c - (-r.hf - r.body)), 1e-9);
}

TEST(Solid, SpurGearWithBoreIsWallsAndTwoRingFaces) {
    const Mesh m = extrudeSolid(gearSolid(helix(tw::model::HelixForm::Spur)), 6, kTol);
    ASSERT_EQ(closedMeshFault(m), "");
    // Two rings of each loop, nothing else: the faces add no vertex.
    const size_t teeth = flattenLoop(defaultGear().loops[0], kTol).size();
    const size_t bore = flattenLoop(circleSegments(3), kTol).size();
    EXPECT_EQ(m.positions.size(), 2 * (teeth + bore));
    // Walls are two triangles per point; a ring face with h holes and n corners has n + 2h - 2
    // triangles.
    EXPECT_EQ(m.triangles.size(), 2 * (teeth + bore) + 2 * (teeth + bore));
}

TEST(Solid, EmptyAndDefaultInputs) {
    // No loop, or no face width: nothing to build.
    EXPECT_TRUE(extrudeSolid(SolidPlan{}, 6, kTol).positions.empty());
    EXPECT_TRUE(
        extrudeSolid(gearSolid(helix(tw::model::HelixForm::Spur)), 0, kTol).positions.empty());
    EXPECT_TRUE(
        extrudeSolid(gearSolid(helix(tw::model::HelixForm::Spur)), -1, kTol).positions.empty());
    // A shape without a face width takes the document's 6 mm; one without a solid
    // descriptor extrudes its own loops straight.
    ExportShape shape;
    shape.thickness = NAN;
    shape.localLoops = {circleSegments(10)};
    const Mesh m = build(shape);
    ASSERT_EQ(closedMeshFault(m), "");
    double z0 = 0, z1 = 0;
    for (const Vec3& v : m.positions) {
        z0 = std::min(z0, v.z);
        z1 = std::max(z1, v.z);
    }
    EXPECT_EQ(z0, -3);
    EXPECT_EQ(z1, 3);
    // A zero helix angle is built straight.
    SolidPlan odd = gearSolid({tw::model::HelixForm::Helical, 0, tw::model::Hand::Right, NAN});
    EXPECT_EQ(extrudeSolid(odd, 6, kTol).form, tw::model::HelixForm::Spur);
    // A helix all but flat along the axis stops at 400 layer steps; a tolerance
    // past any use still gives a closed solid of a few points.
    const Mesh steep = extrudeSolid(
        gearSolid({tw::model::HelixForm::Helical, 1.5707, tw::model::Hand::Right, NAN}), 6, 0.2);
    EXPECT_EQ(closedMeshFault(steep), "");
    EXPECT_EQ(steep.positions.size(), 401 * flattenLoop(defaultGear().loops[0], 0.2).size() +
                                          2 * flattenLoop(circleSegments(3), 0.2).size());
    EXPECT_EQ(closedMeshFault(extrudeSolid(gearSolid(helix(tw::model::HelixForm::Double)), 6, 1e9)),
              "");
}

// ---------------------------------------------------------------------------
// Chain wheels

namespace {

SprocketPlan defaultSprocket(double chamfer = 10 * kPi / 180) {
    const SprocketProfile p = sprocketProfile(18, 6.35, 3.3);
    SprocketPlan s;
    s.outline = p.loops[0];
    s.body = chainBodyWidth(chainRow("04C"));
    s.chamfer = chamfer;
    s.rStart = p.rFlank;
    return s;
}

double zExtent(const Mesh& m, bool top) {
    double z = top ? -INFINITY : INFINITY;
    for (const Vec3& v : m.positions) z = top ? std::max(z, v.z) : std::min(z, v.z);
    return z;
}

}  // namespace

TEST(SprocketSolid, ChamferIsAConeFromTheSeatsOutward) {
    const SprocketProfile p = sprocketProfile(18, 6.35, 3.3);
    const double w = chainBodyWidth(chainRow("04C"));
    for (const double c : {5.0, 10.0, 30.0, 70.0}) {
        SCOPED_TRACE(c);
        const double angle = c * kPi / 180;
        const Mesh m = sprocketSolid(defaultSprocket(angle), kTol);
        ASSERT_EQ(closedMeshFault(m), "");
        // On a face the tip is pulled in by the chamfer's depth over its slope.
        const double d = std::min(0.45 * w, (p.ra - p.rFlank) * std::tan(angle));
        double rFace = 0;
        for (const Vec3& v : m.positions)
            if (v.z == w / 2) rFace = std::max(rFace, std::hypot(v.x, v.y));
        EXPECT_NEAR(rFace, p.ra - d / std::tan(angle), 1e-3);
        EXPECT_EQ(m.z0, -w / 2);
        EXPECT_EQ(m.z1, w / 2);
    }
    // No chamfer: a plain prism.
    const Mesh prism = sprocketSolid(defaultSprocket(0), kTol);
    ASSERT_EQ(closedMeshFault(prism), "");
    for (const Vec3& v : prism.positions) EXPECT_EQ(std::fabs(v.z), w / 2);
    EXPECT_NEAR(meshVolume(prism),
                parts::signedArea(parts::flattenOriented(p.loops[0], kTol, true)) * w, 1e-9);
    // Past 1.4 rad the chamfer stays at 1.4 rad.
    EXPECT_EQ(sprocketSolid(defaultSprocket(2.5), kTol).positions,
              sprocketSolid(defaultSprocket(1.4), kTol).positions);
}

TEST(SprocketSolid, HubsAndHoles) {
    const double w = chainBodyWidth(chainRow("04C"));
    const double hubR = 8, hubW = 9;
    const auto withHub = [&](const std::string& side, double width) {
        SprocketPlan s = defaultSprocket();
        s.hub = ChainHubShape{hubR, width, side};
        s.holes = {circleSegments(3), circleSegments(1, {12, 0}), circleSegments(1, {-12, 0})};
        return s;
    };
    struct Case {
        std::string side;
        double z0, z1;
    };
    for (const Case& c : {Case{"both", -hubW / 2, hubW / 2}, Case{"one", -w / 2, -w / 2 + hubW}}) {
        SCOPED_TRACE(c.side);
        const Mesh m = sprocketSolid(withHub(c.side, hubW), kTol);
        ASSERT_EQ(closedMeshFault(m), "");
        EXPECT_EQ(m.z0, c.z0);
        EXPECT_EQ(m.z1, c.z1);
        EXPECT_EQ(zExtent(m, false), c.z0);
        EXPECT_EQ(zExtent(m, true), c.z1);
        // The bore runs the hub's whole length, the screw holes only through the body.
        const auto slice = sliceAt(m, (w / 2 + c.z1) / 2);
        for (const auto& seg : slice.segments) EXPECT_LE(length(seg.first), hubR + 1e-9);
        const double ring = parts::signedArea(parts::circlePolygon(
                                hubR, parts::circleCount(hubR, kTol, kPi, 24, 360))) -
                            parts::signedArea(flattenLoop(circleSegments(3), kTol));
        EXPECT_NEAR(slice.area, ring, 1e-9);
    }
    // A hub no wider than the body changes nothing.
    const SprocketPlan narrow = withHub("both", w);
    SprocketPlan none = narrow;
    none.hub.reset();
    EXPECT_EQ(sprocketSolid(narrow, kTol).positions, sprocketSolid(none, kTol).positions);
    // An outline that flattens to nothing: an empty mesh with the body's extent.
    SprocketPlan empty;
    empty.body = 4;
    const Mesh m = sprocketSolid(empty, kTol);
    EXPECT_TRUE(m.positions.empty());
    EXPECT_EQ(m.z0, -2);
    EXPECT_EQ(m.z1, 2);
}

TEST(ChainLink, PlatesWithRollersOrPins) {
    const ChainRow& row = chainRow("08A");
    for (const std::string kind : {"inner", "outer"}) {
        SCOPED_TRACE(kind);
        const Mesh m = linkSolid({kind, row}, kTol);
        ASSERT_EQ(closedMeshFault(m), "");
        EXPECT_GT(meshVolume(m), 0);
        const double z1 = kind == "inner" ? row.b1 / 2 + row.t : row.b1 / 2 + 2.15 * row.t;
        EXPECT_EQ(m.z1, z1);
        EXPECT_EQ(m.z0, -z1);
        EXPECT_EQ(zExtent(m, true), z1);
        EXPECT_EQ(zExtent(m, false), -z1);
        // Two plates and two cylinders, each with its two end rings.
        EXPECT_EQ(m.edges.size(), 8u);
        // Between the plates only the rollers or the pins are cut, at x = 0 and x = p.
        const auto mid = sliceAt(m, 0.05);
        const double r = kind == "inner" ? row.d1 / 2 : row.pin / 2;
        for (const auto& seg : mid.segments)
            EXPECT_NEAR(std::min(length(seg.first), length(seg.first - Point{row.p, 0})), r, kTol);
    }
}

TEST(BeltStrip, PeriodsWithTeethAndOpenEnds) {
    const BeltRow& row = beltRow("HTD5M");
    BeltPlan b{beltTooth(row), row.a, row.back, row.p, 6, 15.9};
    const double width = 10;
    const Mesh m = beltStrip(b, width, kTol);
    EXPECT_NEAR(m.y0, row.a - row.back, 1e-12);
    EXPECT_NEAR(m.y1, row.a + row.tooth->h, 1e-9);
    // Every edge is met once each way, except along the two open ends.
    std::map<std::pair<uint32_t, uint32_t>, int> use;
    for (const auto& t : m.triangles)
        for (int e = 0; e < 3; ++e) ++use[{t[e], t[(e + 1) % 3]}];
    for (const auto& [e, n] : use) {
        EXPECT_EQ(n, 1);
        if (use.count({e.second, e.first})) continue;
        const Vec3 &a = m.positions[e.first], &c = m.positions[e.second];
        EXPECT_EQ(a.x, c.x);
        EXPECT_TRUE(std::fabs(a.x + row.p / 2) < 1e-12 || std::fabs(a.x - 5.5 * row.p) < 1e-9)
            << a.x;
    }
    // Its side is six teeth standing on the band: the tooth loop less the dip below the land.
    const double r = row.tooth->r, f = row.tooth->fillet;
    const double toothArea =
        std::fabs(parts::signedArea(flattenLoop(beltTooth(row), 1e-5))) - 2 * (r + f) * 0.35;
    double faceArea = 0;
    for (const auto& t : m.triangles) {
        const Vec3 &a = m.positions[t[0]], &c = m.positions[t[1]], &d = m.positions[t[2]];
        if (a.z == width / 2 && c.z == width / 2 && d.z == width / 2)
            faceArea += ((c.x - a.x) * (d.y - a.y) - (c.y - a.y) * (d.x - a.x)) / 2;
    }
    EXPECT_NEAR(faceArea, 6 * row.p * row.back + 6 * toothArea, 6 * 0.1);

    // A flat belt is a plain band centred on its middle line.
    const Mesh flat = beltStrip({std::nullopt, 0, 2, 20, 8, 15}, width, kTol);
    EXPECT_EQ(flat.y0, -1);
    EXPECT_EQ(flat.y1, 1);
    for (const Vec3& v : flat.positions) EXPECT_EQ(std::fabs(v.y), 1);
}

TEST(Triangulate, RingFaceCoversTheRingOnly) {
    std::vector<Vec3> pos;
    std::vector<uint32_t> outer, inner;
    // A square with collinear points along its edges and a square hole.
    for (int k = 0; k < 16; ++k) {
        const int side = k / 4, s = k % 4;
        const double t = -2 + s;
        const Vec3 p = side == 0   ? Vec3{t, -2, 0}
                       : side == 1 ? Vec3{2, t, 0}
                       : side == 2 ? Vec3{-t, 2, 0}
                                   : Vec3{-2, -t, 0};
        outer.push_back(uint32_t(pos.size()));
        pos.push_back(p);
    }
    for (const Vec3 p : {Vec3{-1, -1, 0}, Vec3{-1, 1, 0}, Vec3{1, 1, 0}, Vec3{1, -1, 0}}) {
        inner.push_back(uint32_t(pos.size()));
        pos.push_back(p);
    }
    for (const bool up : {true, false}) {
        const auto tris = triangulateFace(pos, {outer, inner}, up);
        double area = 0;
        for (const auto& t : tris) {
            const Vec3 &a = pos[t[0]], &b = pos[t[1]], &c = pos[t[2]];
            const double s = ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
            EXPECT_GT(up ? s : -s, 1e-12);  // none flat, all wound alike
            area += std::fabs(s);
        }
        EXPECT_NEAR(area, 16 - 4, 1e-12);
        EXPECT_EQ(tris.size(), 16u + 4 + 2 * 1 - 2);
    }
}

// A toothed face with a bore is cut into well-shaped triangles: no inner edge
// has the far corner of its other triangle inside its circumcircle (the
// tessellator alone leaves fans of slivers across the body), and the face is
// still covered once, wound one way, with the rings' edges kept.
TEST(Triangulate, ToothedFaceHasNoSliversAcrossIt) {
    std::vector<Vec3> pos;
    std::vector<uint32_t> outer, bore;
    for (int k = 0; k < 120; ++k) {
        const double a = 2 * M_PI * k / 120, r = 20 + 2 * std::sin(15 * a);
        outer.push_back(uint32_t(pos.size()));
        pos.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    for (int k = 24; k-- > 0;) {
        const double a = 2 * M_PI * k / 24;
        bore.push_back(uint32_t(pos.size()));
        pos.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
    }
    const auto ringArea = [&](const std::vector<uint32_t>& ring) {
        double area = 0;
        for (size_t i = 0; i < ring.size(); ++i) {
            const Vec3 &p = pos[ring[i]], &q = pos[ring[(i + 1) % ring.size()]];
            area += p.x * q.y - p.y * q.x;
        }
        return std::fabs(area) / 2;
    };
    for (const bool up : {true, false}) {
        const auto tris = triangulateFace(pos, {outer, bore}, up);
        EXPECT_EQ(tris.size(), 120u + 24 - 2 + 2 * 1);
        double area = 0;
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> across;  // directed edge → far corner
        for (const auto& t : tris) {
            const Vec3 &a = pos[t[0]], &b = pos[t[1]], &c = pos[t[2]];
            const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            EXPECT_GT(up ? twice : -twice, 1e-9);
            area += std::fabs(twice) / 2;
            for (int e = 0; e < 3; ++e) across[{t[e], t[(e + 1) % 3]}] = t[(e + 2) % 3];
        }
        EXPECT_NEAR(area, ringArea(outer) - ringArea(bore), 1e-9);
        int inner = 0;
        for (const auto& [edge, c] : across) {
            const auto other = across.find({edge.second, edge.first});
            if (other == across.end()) continue;  // a ring's edge
            ++inner;
            // The circumcircle of (edge, c) against the other triangle's far corner d.
            const Vec3 &a = pos[edge.first], &b = pos[edge.second], &p = pos[c],
                       &d = pos[other->second];
            const double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y,
                         cx = p.x - d.x, cy = p.y - d.y;
            const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) -
                               (bx * bx + by * by) * (ax * cy - cx * ay) +
                               (cx * cx + cy * cy) * (ax * by - bx * ay);
            EXPECT_LE(up ? det : -det, 1e-6) << edge.first << "-" << edge.second;
        }
        EXPECT_GT(inner, 100);
    }
}

// ---------------------------------------------------------------------------
// Links and the belt as shapes

TEST(MovingShapes, LinksFollowThePitchPolygonAndCloseTheLoop) {
    const ChainSetGeometry set = chainSetGeometry("04C", 18, 12, 70);
    ASSERT_EQ(set.count, 38);
    const SetPlacement at{7, "Chain Set 7", 10, -5, 0.4, 0.37};
    const auto links = chainLinks(set, at);
    ASSERT_EQ(links.size(), 38u);
    const auto world = [&](const ExportShape& s, Point local) {
        return Point{s.pose.x, s.pose.y} + rotatePoint(local, s.pose.rot);
    };
    for (size_t i = 0; i < links.size(); ++i) {
        const ExportShape& l = links[i];
        const ExportShape& next = links[(i + 1) % links.size()];
        EXPECT_EQ(l.name, "Chain Set 7 link " + std::to_string(i + 1));
        EXPECT_EQ(l.link->kind, i % 2 ? "inner" : "outer");
        EXPECT_EQ(l.key, std::string("link|04C|") + l.link->kind);
        EXPECT_EQ(l.id, 7);
        // Each link points at the next one's pin, and the last meets the first.
        const Point from = world(l, {0, 0}), to = Point{next.pose.x, next.pose.y};
        EXPECT_NEAR(cross(to - from, rotatePoint({1, 0}, l.pose.rot)), 0, 1e-9);
        EXPECT_GT(dot(to - from, rotatePoint({1, 0}, l.pose.rot)), 0);
        const PathPoint p = set.path.pos(at.u + double(i));
        EXPECT_NEAR(length(from - (Point{at.x, at.y} + rotatePoint(p.point, at.psi))), 0, 1e-9);
    }
    EXPECT_EQ(closedMeshFault(build(links[0])), "");
    EXPECT_EQ(build(links[1]).z1, chainRow("04C").b1 / 2 + chainRow("04C").t);
}

TEST(MovingShapes, BeltStripOfTheFlatBeltSet) {
    const BeltSetGeometry set =
        beltSetGeometry("FLAT", {BeltWheelSize{0, 30}, BeltWheelSize{0, 50}}, 90);
    const ExportShape belt = beltShape(set, 12, {3, "Belt Set 3", 0, 0, 0, 5});
    ASSERT_TRUE(belt.belt);
    EXPECT_EQ(belt.name, "Belt Set 3 belt");
    EXPECT_EQ(belt.belt->count, 16);
    EXPECT_NEAR(belt.belt->pitch * 16, 313.0591, 1e-4);
    EXPECT_EQ(belt.pose.bend->s0, 0);  // a flat belt has no teeth to keep in phase
    EXPECT_EQ(belt.key, "belt|FLAT|16|313.0591|12|" +
                            fmt::format("{:.4f}", std::min(set.path.RA, set.path.RB)));
    const Mesh m = build(belt);
    EXPECT_EQ(m.y0, -1);
    EXPECT_EQ(m.y1, 1);

    const BeltSetGeometry toothed =
        beltSetGeometry("HTD5M", {BeltWheelSize{20, 0}, BeltWheelSize{32, 0}}, 90);
    const ExportShape strip = beltShape(toothed, 15, {3, "Belt Set 3", 0, 0, 0, 2.5});
    EXPECT_EQ(strip.belt->count, 62);
    EXPECT_NEAR(strip.belt->pitch, 5, 1e-9);
    EXPECT_EQ(strip.pose.bend->s0, 2.5);
    double x1 = -INFINITY;
    for (const Vec3& v : build(strip).positions) x1 = std::max(x1, v.x);
    EXPECT_NEAR(x1, 61.5 * 5, 1e-9);
}
