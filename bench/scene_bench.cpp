// One frame of the 2D stage drawn off-screen at the window's size (1280 × 820)
// through the Cairo backend onto an image, as the window draws it: the default
// document, a 50-object mixed train with labels and guides, and the same train
// with curve types and Bézier nodes shown, and the train at scale 2 (a HiDPI
// window, drawn at device pixels). A frame is what the window pays each
// display refresh: move the drawings, remake the overlays, paint. And what a
// change of selection costs the scene before it is painted.
//
// Timings on a shared machine wander by a quarter; bench/frame_instructions.sh
// counts the instructions of a steady frame instead, which does not.
#include <benchmark/benchmark.h>

#include <set>

#include "../tests/design_fixtures.h"
#include "bench/stage_fixture.h"
#include "mechanics/kinematics.h"
#include "views/cairo/cairo_canvas.h"
#include "views/scene.h"

namespace {

using namespace tw;
namespace mech = tw::mechanics;

// Each benchmark also runs for exactly 8 and 24 frames, once each, for
// bench/frame_instructions.sh: the difference is 16 steady frames.
#define COUNTED(bm)                                              \
    BENCHMARK(bm)->Unit(benchmark::kMillisecond)->Iterations(8); \
    BENCHMARK(bm)->Unit(benchmark::kMillisecond)->Iterations(24)

// `scale`: device pixels per surface pixel, as on a HiDPI window (the image
// then has scale × scale as many pixels).
void frameBench(benchmark::State& state, model::Document doc, bool turning = true, int scale = 1) {
    testing::StageFixture stage(std::move(doc), scale);
    views::ImageCanvas image(stage.W * scale, stage.H * scale);
    for (auto _ : state) {
        stage.step(turning);
        stage.scene.draw(image.canvas(), stage.view);
    }
    state.counters["objects"] = static_cast<double>(stage.doc.objects.size());
}

void BM_SceneFrameDefault(benchmark::State& state) {
    frameBench(state, model::defaultDocument());
}
BENCHMARK(BM_SceneFrameDefault)->Unit(benchmark::kMillisecond);
COUNTED(BM_SceneFrameDefault);

void BM_SceneFrameMixed50(benchmark::State& state) {
    frameBench(state, testing::mixed50());
}
BENCHMARK(BM_SceneFrameMixed50)->Unit(benchmark::kMillisecond);
COUNTED(BM_SceneFrameMixed50);

// The window at scale 2 (GDK_SCALE=2): 2560 × 1640 device pixels.
void BM_SceneFrameMixed50Scale2(benchmark::State& state) {
    frameBench(state, testing::mixed50(), true, 2);
}
BENCHMARK(BM_SceneFrameMixed50Scale2)->Unit(benchmark::kMillisecond);
COUNTED(BM_SceneFrameMixed50Scale2);

// The same train standing still (paused, or between animation steps): every
// drawing is where it was, so the window repaints what it kept.
void BM_SceneFrameMixed50Still(benchmark::State& state) {
    frameBench(state, testing::mixed50(), false);
}
BENCHMARK(BM_SceneFrameMixed50Still)->Unit(benchmark::kMillisecond);
COUNTED(BM_SceneFrameMixed50Still);

void BM_SceneFrameMixed50Construction(benchmark::State& state) {
    model::Document doc = testing::mixed50();
    doc.settings.curveTypes = true;
    doc.settings.bezierNodes = true;
    // Nodes show on the selection and its neighbours.
    if (!doc.objects.empty()) doc.selectedId = doc.objects.begin()->first;
    frameBench(state, doc);
}
BENCHMARK(BM_SceneFrameMixed50Construction)->Unit(benchmark::kMillisecond);
COUNTED(BM_SceneFrameMixed50Construction);

// What the window does when the selection moves on the 50-object train
// (StageView::sync): bring the drawings in line with the document, which
// rebuilds none of them, remake the overlays and take the design's bounds.
void BM_SceneSyncMixed50Select(benchmark::State& state) {
    model::Document doc = testing::mixed50();
    mech::GeometryCache cache;
    const auto geo = mech::computeLayout(doc, cache);
    const auto kin = mech::placeObjects(doc, geo);
    views::Scene scene;
    scene.setFlags(views::viewFlags(doc.settings));
    const auto ctx = views::displayContext(doc.settings);
    scene.sync(doc, geo, kin, ctx);
    std::vector<double> thetas;
    mech::advanceDrives(doc, thetas, 1.0 / 60, 1);
    std::vector<model::ObjectId> ids;
    for (const auto& [id, obj] : doc.objects) ids.push_back(id);
    std::size_t next = 0;
    const std::size_t built = scene.rebuilds();
    for (auto _ : state) {
        doc.selectedId = ids[next++ % ids.size()];
        scene.sync(doc, geo, kin, ctx);
        scene.frame(doc, geo, kin, thetas, ctx, 0.25);
        benchmark::DoNotOptimize(views::designBounds(geo, kin));
    }
    state.counters["rebuilt"] = static_cast<double>(scene.rebuilds() - built);
}
BENCHMARK(BM_SceneSyncMixed50Select)->Unit(benchmark::kMillisecond);
COUNTED(BM_SceneSyncMixed50Select);

}  // namespace
