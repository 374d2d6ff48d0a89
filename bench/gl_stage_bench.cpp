// The GL stage's frame as the window draws it, for the 50-object train turning:
// the frame thread's processor time from the first drawing call up to the
// request that completes the frame (the work a GPU's driver is handed, not
// the rasterizing, which on this machine's software renderer runs on its own
// threads), at the window's size and at twice that each way; the same frame
// as the window's GL area has it drawn, in a context the canvas is lent and
// into the area's framebuffer, up to where the toolkit takes the frame; and
// the read-back that an off-screen frame costs before it can be painted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "../tests/design_fixtures.h"
#include "../tests/gl_area_buffer.h"
#include "bench/stage_fixture.h"
#include "mechanics/kinematics.h"
#include "views/gl/gl_canvas.h"
#include "views/gl/gl_context.h"
#include "views/scene.h"

namespace {

using namespace tw;

views::gl::GlCanvas* canvas() {
    static auto c = views::gl::GlCanvas::create();
    return c.get();
}

// A context of its own standing in for a GL area's, and a canvas lent it.
struct Lent {
    views::gl::Context context;
    std::unique_ptr<views::gl::GlCanvas> canvas;
    Lent() {
        std::string why;
        if (context.open(why)) canvas = views::gl::GlCanvas::inCurrentContext();
    }
    ~Lent() {
        context.current();
        canvas.reset();
    }
};

Lent& lent() {
    static Lent l;
    return l;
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

// The GL area's frame: the area's framebuffer (a colour renderbuffer without
// alpha, as the toolkit makes it) bound, the canvas draws and ends the frame
// in it; nothing is read back. What the toolkit then does with the frame and
// the rasterizing it waits for are not the frame thread's drawing: untimed.
void glFrameOnScreen(benchmark::State& state, int scale) {
    Lent& l = lent();
    if (!l.canvas) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    views::gl::GlCanvas& gl = *l.canvas;
    testing::StageFixture stage(testing::mixed50(), scale);
    const int w = stage.W * scale, h = stage.H * scale;
    l.context.current();
    testing::AreaBuffer area(w, h);
    std::uint64_t uploaded = 0, draws = 0;
    for (int i = 0; i < 3; ++i) {
        stage.step();
        glBindFramebuffer(GL_FRAMEBUFFER, area.fbo);
        gl.begin(w, h);
        stage.scene.draw(gl, stage.view);
        glFinish();
    }
    for (auto _ : state) {
        state.PauseTiming();
        stage.step();
        l.context.current();
        glBindFramebuffer(GL_FRAMEBUFFER, area.fbo);  // the area binds its own before the frame
        state.ResumeTiming();
        gl.begin(w, h);
        stage.scene.draw(gl, stage.view);  // ends in the area's framebuffer, the frame flushed
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
        uploaded += gl.counters().frameGeometryBytes;
        draws += gl.counters().frameDraws;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["uploaded_bytes_per_frame"] = static_cast<double>(uploaded) / n;
    state.counters["draws_per_frame"] = static_cast<double>(draws) / n;
    state.SetLabel(gl.rendererName());
}

void BM_GlStageFrameOnScreenMixed50(benchmark::State& state) {
    glFrameOnScreen(state, static_cast<int>(state.range(0)));
}
// 1: the window's 1280 × 820; 2: the same window on a HiDPI screen.
BENCHMARK(BM_GlStageFrameOnScreenMixed50)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Exact counts, for instructions per frame (bench/frame_instructions.sh
// BM_GlStageFrameOnScreenMixed50/2).
BENCHMARK(BM_GlStageFrameOnScreenMixed50)->Arg(1)->Arg(2)->Iterations(8);
BENCHMARK(BM_GlStageFrameOnScreenMixed50)->Arg(1)->Arg(2)->Iterations(24);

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
