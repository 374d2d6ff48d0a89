// The 3D view's frames, off-screen on whatever OpenGL the machine has (Mesa's
// software rasterizer here). "Cpu" stops at the point a window would ask for
// the buffer swap: the scene's per-frame work and the draw calls, which is what
// a machine with a graphics card pays on the frame thread. "Whole" waits for
// the pixels, so on a software rasterizer it includes the rasterizing. "Enter"
// is a first frame on a fresh scene: every mesh of the layer built and uploaded.
// The whole-frame figures are the processor time of every thread (the
// rasterizer's too), which a busy machine does not inflate as it does the wall time.
// Counters: meshes built, uploads and bytes uploaded during the timed frames
// (0: nothing rebuilt or sent again while the train turns), draw calls of a
// frame, triangles and parts of the layer.
//
// What a machine with a graphics card pays on the frame thread is measured by
// running the same benchmarks on Mesa's no-op driver, where a draw call costs
// only its validation and submission and nothing is rasterized:
//     GALLIUM_NOOP=1 ./build/tw_bench --benchmark_filter=SolidFrameCpu
// The label says which driver ran.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "app/clock.h"
#include "app/controller.h"
#include "model/document.h"
#include "output/gather.h"
#include "views/gl/gl_renderer.h"
#include "views/solid_scene.h"

namespace {

using namespace tw;

constexpr int kW = 1000, kH = 700;

model::Document mixed100() {
    std::ifstream in(TW_DESIGNS_DIR "/mixed-100.tw");
    auto d = model::readDocument(std::string((std::istreambuf_iterator<char>(in)), {}));
    if (!d) throw std::runtime_error("cannot read mixed-100.tw");
    return *d;
}

views::gl::Renderer& renderer() {
    static auto r = views::gl::Renderer::create();
    if (!r) throw std::runtime_error("no OpenGL context");
    return *r;
}

struct Turning {
    app::ManualClock clock;
    app::Controller c{clock, {}, nullptr};
    views::SolidScene scene;
    explicit Turning(model::Document doc, bool largestLayer = false) {
        if (largestLayer) {
            // Select an object of the layer that holds the most objects.
            c.replaceDocument(doc, {.resetHistory = true});
            c.start();
            step();
            std::map<int, int> count;
            for (const auto& [id, s] : c.kin().states) ++count[s.level];
            int best = 0;
            for (const auto& [level, n] : count)
                if (n > count[best]) best = level;
            for (const auto& [id, s] : c.kin().states)
                if (s.level == best) {
                    doc.selectedId = id;
                    break;
                }
        }
        c.replaceDocument(doc, {.resetHistory = true});
        c.start();
        if (c.isStopped()) c.togglePlay();
        for (int i = 0; i < 30; ++i) step();
        scene.sync(input());
        scene.fit(false);
    }
    views::SceneInput input() const { return {c.document(), c.geo(), c.kin(), c.thetas()}; }
    void step() {
        clock.advance(1000.0 / 60);
        c.frame(clock.now());
    }
};

bool noop() {
    const char* v = std::getenv("GALLIUM_NOOP");
    return v && std::string(v) != "0" && std::string(v) != "false";
}

void report(benchmark::State& state, Turning& t, std::uint64_t built, std::uint64_t uploads,
            std::uint64_t bytes, const views::DrawList& list) {
    auto& gl = renderer();
    state.SetLabel(gl.rendererName() + (noop() ? " (no-op: submission only)" : ""));
    state.counters["rebuilt"] = static_cast<double>(t.scene.meshesBuilt() - built);
    state.counters["uploads"] = static_cast<double>(gl.uploads() - uploads);
    state.counters["upBytes"] = static_cast<double>(gl.uploadedBytes() - bytes);
    state.counters["draws"] = static_cast<double>(gl.drawCalls());
    std::size_t tris = 0;
    for (const auto& m : list.meshes) tris += m.mesh->triangles;
    state.counters["triangles"] = static_cast<double>(tris);
    state.counters["parts"] = static_cast<double>(list.meshes.size());
}

void frames(benchmark::State& state, Turning& t, bool whole) {
    auto& gl = renderer();
    gl.draw(t.scene.frame(t.input(), 0, kW, kH, 1));
    (void)gl.readPixels();
    const auto built = t.scene.meshesBuilt();
    const auto uploads = gl.uploads();
    const auto bytes = gl.uploadedBytes();
    const views::DrawList* last = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        t.step();                           // the train turns between frames; not the view's cost
        if (!whole) (void)gl.readPixels();  // the previous frame is done
        state.ResumeTiming();
        last = &t.scene.frame(t.input(), 1.0 / 60, kW, kH, 1);
        gl.draw(*last);
        if (whole) benchmark::DoNotOptimize(gl.readPixels().data());
    }
    report(state, t, built, uploads, bytes, *last);
}

// Fifty gears meshing one after the other, all on one layer.
model::Document fiftyGears() {
    model::Document d = model::defaultDocument();
    d.objects.clear();
    d.objects.emplace(1, model::createObject(model::ObjectType::Gear, 1));
    d.rootId = 1;
    d.nextId = 2;
    for (model::ObjectId parent = 1; parent < 50; ++parent) {
        const model::ObjectId id = d.nextId++;
        model::DesignObject o = model::createObject(model::ObjectType::Gear, id);
        o.parentId = parent;
        o.connection = model::Connection::Mesh;
        o.angle = parent % 2 ? 0.5 : -0.5;
        o.N = 12 + static_cast<int>(parent % 7) * 3;
        d.objects.emplace(id, std::move(o));
    }
    return d;
}

void BM_SolidFrameCpu_FiftyGears(benchmark::State& state) {
    Turning t(fiftyGears());
    frames(state, t, false);
}
BENCHMARK(BM_SolidFrameCpu_FiftyGears)->Unit(benchmark::kMillisecond);

// The view's own work in a frame, without the driver: poses, cache look-ups,
// the draw list. On a software rasterizer the draw calls above also carry the
// driver's vertex processing, which a graphics card does on its own.
void BM_SolidSceneFrame_FiftyGears(benchmark::State& state) {
    Turning t(fiftyGears());
    t.scene.frame(t.input(), 0, kW, kH, 1);
    const auto built = t.scene.meshesBuilt();
    for (auto _ : state) {
        state.PauseTiming();
        t.step();
        state.ResumeTiming();
        benchmark::DoNotOptimize(&t.scene.frame(t.input(), 1.0 / 60, kW, kH, 1));
    }
    state.counters["rebuilt"] = static_cast<double>(t.scene.meshesBuilt() - built);
}
BENCHMARK(BM_SolidSceneFrame_FiftyGears)->Unit(benchmark::kMillisecond);

void BM_SolidFrameCpu_LargestLayer(benchmark::State& state) {
    Turning t(mixed100(), true);
    frames(state, t, false);
}
BENCHMARK(BM_SolidFrameCpu_LargestLayer)->Unit(benchmark::kMillisecond);

void BM_SolidWholeFrame_FiftyGears(benchmark::State& state) {
    Turning t(fiftyGears());
    frames(state, t, true);
}
BENCHMARK(BM_SolidWholeFrame_FiftyGears)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SolidWholeFrame_DefaultGear(benchmark::State& state) {
    Turning t(model::defaultDocument(), false);
    frames(state, t, true);
}
BENCHMARK(BM_SolidWholeFrame_DefaultGear)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SolidWholeFrame_LargestLayer(benchmark::State& state) {
    Turning t(mixed100(), true);
    frames(state, t, true);
}
BENCHMARK(BM_SolidWholeFrame_LargestLayer)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SolidEnter_Mixed100(benchmark::State& state) {
    const model::Document doc = mixed100();
    Turning t(doc, true);
    auto& gl = renderer();
    const auto bytes = gl.uploadedBytes();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        ++frames;
        auto scene = std::make_unique<views::SolidScene>();
        scene->sync(t.input());
        scene->fit(false);
        gl.draw(scene->frame(t.input(), 0, kW, kH, 1));
        benchmark::DoNotOptimize(gl.readPixels().data());
        state.PauseTiming();
        scene.reset();  // releases its GPU buffers
        state.ResumeTiming();
    }
    state.counters["upBytes"] = static_cast<double>(gl.uploadedBytes() - bytes) / frames;
}
BENCHMARK(BM_SolidEnter_Mixed100)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

namespace {
// The part of a frame that asks where every part stands.
void BM_SolidGather_FiftyGears(benchmark::State& state) {
    Turning t(fiftyGears());
    std::vector<model::ObjectId> ids(t.c.kin().order.begin(), t.c.kin().order.end());
    tw::output::GatherOptions opt;
    opt.light = opt.belts = opt.decor = true;
    for (auto _ : state) {
        t.step();
        benchmark::DoNotOptimize(tw::output::gatherShapes(
            {t.c.document(), t.c.geo(), t.c.kin(), t.c.thetas()}, {tw::output::Scope::Ids, ids},
            tw::output::PoseMode::Current, opt));
    }
}
BENCHMARK(BM_SolidGather_FiftyGears)->Unit(benchmark::kMillisecond);
}  // namespace
