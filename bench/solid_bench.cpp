// Cost of the mesh exports and of the 3D view's meshes: the default gear
// straight and herringbone, a 30-tooth herringbone and large helical gears,
// the default planetary set and a chain sprocket with hubs. The counters give
// each mesh's triangles, so the time per triangle can be compared across parts.
#include <benchmark/benchmark.h>

#include <cmath>

#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "geometry/sprocket.h"
#include "geometry/wheel_sets.h"
#include "output/moving_shapes.h"
#include "output/stl_obj.h"

using namespace tw::output;
using namespace tw::geometry;

namespace {

constexpr double kViewTolerance = 0.01;  // the 3D view: five times the default curve tolerance

// Turns a tooth outline into a shape ready to be meshed: the profile gives the tooth loops and
// radii, and width and helix make it a solid. beta is in degrees and is converted below. The name
// is the same for every gear made here, planets included.
ExportShape gear(int N, double width, tw::model::HelixForm form, double beta, double m = 2) {
    ExternalInput in;
    in.N = N;
    in.m = m;
    in.alpha = 20 * kPi / 180;
    in.tol = 0.002;
    const ExternalProfile p = externalProfile(in);
    ExportShape s;
    s.name = "Spur Gear 1";
    s.thickness = width;
    SolidPlan solid;
    solid.teeth = p.loops;
    solid.plain = {circleSegments(2.5)};
    solid.helix = {form, beta * kPi / 180, tw::model::Hand::Right, NAN};
    solid.radius = p.r;
    // The groove lies a quarter of the module inside p.rf, which is 0.5 at the default module of
    // 2. It is filled in for every form, spur gears too.
    solid.groove = Groove{p.rf - 0.25 * p.m, std::nullopt};
    s.solid = solid;
    return s;
}

std::vector<ExportShape> planetarySet() {
    InternalInput in;
    // The ring matches the gears below: a sun of 12 and planets of 9 need 12 + 2 × 9 = 30 teeth.
    // Changing one count means changing the others.
    in.N = 30;
    in.m = 2;
    in.alpha = 20 * kPi / 180;
    in.tol = 0.002;
    const InternalProfile ring = internalProfile(in);
    ExportShape r;
    r.name = "Planetary Set 1 ring";
    r.thickness = 6;
    SolidPlan solid;
    // The first loop is the toothed one and the rest are plain, so the profile must hold at least
    // one loop.
    solid.teeth = {ring.loops[0]};
    solid.plain = {ring.loops.begin() + 1, ring.loops.end()};
    solid.radius = ring.r;
    r.solid = solid;
    std::vector<ExportShape> set{r, gear(12, 6, tw::model::HelixForm::Spur, 0)};
    // Each planet is a full shape of its own, so BM_ViewMesh builds the same mesh three times. No
    // pose is set, as only the cost of meshing matters here.
    for (int k = 0; k < 3; ++k) set.push_back(gear(9, 6, tw::model::HelixForm::Spur, 0));
    return set;
}

ExportShape sprocketWithHubs() {
    const ChainRow& row = chainRow("04C");
    // The 18 teeth here and in the hub limit below must agree, since the limit depends on the
    // tooth count. The hub takes 0.9 of that limit, which leaves a margin.
    const SprocketProfile p = sprocketProfile(18, row.p, row.d1);
    SprocketPlan s;
    s.outline = p.loops[0];
    s.holes = {circleSegments(2.5)};
    s.body = chainBodyWidth(row);
    s.chamfer = 10 * kPi / 180;
    s.rStart = p.rFlank;
    s.hub = ChainHubShape{0.9 * chainHubRadiusLimit(row, 18), 10, "both"};
    ExportShape shape;
    shape.name = "Chain Set 1 sprocket A";
    shape.thickness = 10;
    shape.sprocket = s;
    return shape;
}

// The number is the benchmark argument and also the index into kNames, so a new case needs a name
// at the same place and a wider DenseRange. Other numbers give an empty list.
std::vector<ExportShape> part(int which) {
    switch (which) {
        case 0:
            return {gear(15, 6, tw::model::HelixForm::Spur, 0)};
        case 1:
            return {gear(15, 6, tw::model::HelixForm::Herringbone, 20)};
        case 2:
            return {gear(30, 12, tw::model::HelixForm::Herringbone, 30)};
        case 3:
            return {gear(100, 20, tw::model::HelixForm::Helical, 20)};
        case 4:
            return {gear(120, 40, tw::model::HelixForm::Helical, 20)};
        case 5:
            return planetarySet();
        case 6:
            return {sprocketWithHubs()};
        default:
            return {};
    }
}

const char* const kNames[] = {
    "default gear",      "default gear herringbone", "30T herringbone 12mm 30deg",
    "100T helical 20mm", "120T helical 40mm",        "planetary set",
    "sprocket with hubs"};

void BM_Stl(benchmark::State& state) {
    // The shapes are made before the loop, so the time covers meshing and writing but not the
    // tooth profiles.
    const auto shapes = part(static_cast<int>(state.range(0)));
    const MeshExportOptions options{false,
                                    0.002};  // the default curve tolerance: meshes at 0.005 mm
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto stl = writeStl(shapes, options);
        bytes = stl->size();
        benchmark::DoNotOptimize(stl);
    }
    // A binary STL has an 80-byte header and a 4-byte count, then 50 bytes for each triangle, so
    // the count follows from the size: 1 084 bytes would be 20 triangles.
    state.counters["triangles"] = double((bytes - 84) / 50);
    state.SetLabel(kNames[state.range(0)]);
}
// DenseRange includes both ends, so this makes seven runs, one for each entry of kNames.
BENCHMARK(BM_Stl)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_Obj(benchmark::State& state) {
    const auto shapes = part(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // OBJ is text with lines of varying length, so its size gives no triangle count as that of
        // the STL does.
        auto obj = writeObj(shapes, {false, 0.002});
        benchmark::DoNotOptimize(obj);
    }
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Obj)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ViewMesh(benchmark::State& state) {
    const auto shapes = part(static_cast<int>(state.range(0)));
    std::size_t triangles = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter holds the sum over the shapes of one pass and
        // not of the whole run.
        triangles = 0;
        for (const ExportShape& s : shapes) {
            Mesh m = build(s, kViewTolerance);
            triangles += m.triangles.size();
            benchmark::DoNotOptimize(m);
        }
    }
    state.counters["triangles"] = double(triangles);
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ViewMesh)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_ViewChainAndBelt(benchmark::State& state) {
    // Both sets and their shapes are made before the loop, so only the three build calls are
    // timed.
    const ChainSetGeometry chain = chainSetGeometry("04C", 18, 12, 70);
    const BeltSetGeometry belt =
        beltSetGeometry("HTD5M", {BeltWheelSize{20, 0}, BeltWheelSize{32, 0}}, 90);
    const auto links = chainLinks(chain, {1, "Chain Set 1", 0, 0, 0, 0});
    const ExportShape strip = beltShape(belt, 15, {2, "Belt Set 2", 0, 0, 0, 0});
    std::size_t triangles = 0;
    for (auto _ : state) {
        // Two link meshes serve every link; the belt is one strip.
        Mesh a = build(links[0], kViewTolerance), b = build(links[1], kViewTolerance);
        Mesh c = build(strip, kViewTolerance);
        // Each link mesh is counted once, however many links the chain has.
        triangles = a.triangles.size() + b.triangles.size() + c.triangles.size();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_ViewChainAndBelt)->Unit(benchmark::kMillisecond);

}  // namespace
