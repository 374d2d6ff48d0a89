// The GL stage's frame as the window draws it, for the 50-object train turning:
// the frame thread's processor time from the first drawing call up to the
// request that completes the frame (the work a GPU's driver is handed, not
// the rasterizing, which on this machine's software renderer runs on its own
// threads), at the window's size and at twice that each way; and the
// read-back that the off-screen frame then costs before it can be painted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <set>

#include "../tests/design_fixtures.h"
#include "bench/stage_fixture.h"
#include "mechanics/kinematics.h"
#include "views/gl/gl_canvas.h"
#include "views/scene.h"

namespace {

using namespace tw;

views::gl::GlCanvas* canvas() {
    static auto c = views::gl::GlCanvas::create();
    return c.get();
}

// `scale` 2: a HiDPI window's 1280 × 820 surface at 2560 × 1640 device pixels.
void glFrame(benchmark::State& state, int scale, bool readBack,
             model::Document doc = testing::mixed50()) {
    views::gl::GlCanvas* gl = canvas();
    if (!gl) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    testing::StageFixture stage(std::move(doc), scale);
    std::uint64_t uploaded = 0, draws = 0;
    for (int i = 0; i < 3; ++i) {  // the shapes go up on the first frame
        stage.step();
        gl->begin(stage.W * scale, stage.H * scale);
        stage.scene.draw(*gl, stage.view);
        gl->readPixels();
    }
    for (auto _ : state) {
        // Moving the drawings is the scene's, on either path: not timed here.
        state.PauseTiming();
        stage.step();
        state.ResumeTiming();
        gl->begin(stage.W * scale, stage.H * scale);
        stage.scene.draw(*gl, stage.view);  // ends with finish(): the frame is asked for
        state.PauseTiming();
        gl->readPixels();  // the rasterizing waits here: not the frame thread's
        state.ResumeTiming();
        if (readBack) {
            // The frame rasterized: what reading it back alone costs.
            const auto t0 = std::chrono::steady_clock::now();
            gl->readPixels();
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        uploaded += gl->counters().frameGeometryBytes;
        draws += gl->counters().frameDraws;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["uploaded_bytes_per_frame"] = static_cast<double>(uploaded) / n;
    state.counters["draws_per_frame"] = static_cast<double>(draws) / n;
    state.SetLabel(gl->rendererName());
}

void BM_GlStageFrameMixed50(benchmark::State& state) {
    glFrame(state, 1, false);
}
BENCHMARK(BM_GlStageFrameMixed50)->Unit(benchmark::kMillisecond);

void BM_GlStageFrameMixed50Scale2(benchmark::State& state) {
    glFrame(state, 2, false);
}
BENCHMARK(BM_GlStageFrameMixed50Scale2)->Unit(benchmark::kMillisecond);

// The same train with nothing selected, so without the selection's dimensions.
void BM_GlStageFrameMixed50NoSelection(benchmark::State& state) {
    model::Document doc = testing::mixed50();
    doc.selectedId = 0;
    glFrame(state, 1, false, doc);
}
BENCHMARK(BM_GlStageFrameMixed50NoSelection)->Unit(benchmark::kMillisecond);

// The whole frame's wall time, read-back included, for the default gear on
// a HiDPI window: what a forced GL stage costs on a software renderer.
void BM_GlStageWholeFrameDefaultScale2(benchmark::State& state) {
    glFrame(state, 2, true, model::defaultDocument());
}
BENCHMARK(BM_GlStageWholeFrameDefaultScale2)->Unit(benchmark::kMillisecond);

// Wall time of the read-back alone, the frame already rasterized.
void BM_GlStageReadBack(benchmark::State& state) {
    glFrame(state, static_cast<int>(state.range(0)), true);
}
// A fixed count: the manual time is so short that reaching the usual minimum
// would take thousands of whole frames.
BENCHMARK(BM_GlStageReadBack)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
