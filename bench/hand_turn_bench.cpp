// What turning by hand adds to a display frame: the 100-object reference
// design with 0.1 mm of backlash on every gear, ring gear and planetary set
// (so lost motion runs every frame), the animation stopped. The first
// measures a still frame; the second the same frame while a gear deep in the
// train is dragged, the pointer moving a little every frame, so each frame
// pays the smoothing step, the hand's lost-motion walk and the back-driven
// train. The difference between the two is the cost of the turn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "../tests/design_fixtures.h"
#include "app/clock.h"
#include "app/controller.h"
#include "model/document.h"

namespace {

using namespace tw;

model::Document withPlay() {
    model::Document d = testing::loadDesign("mixed-100.tw");
    for (auto& [id, o] : d.objects)
        if (o.type == model::ObjectType::Gear || o.type == model::ObjectType::Internal ||
            o.type == model::ObjectType::Planetary)
            o.backlash = 0.1;
    d.settings.lostMotion = true;
    return d;
}

struct Stopped {
    app::ManualClock clock;
    app::Controller controller{clock, {}, nullptr};
    double t = 0;
    Stopped() {
        controller.replaceDocument(withPlay(), {.resetHistory = true});
        controller.start();
        controller.freeze();
        frame();
    }
    void frame() {
        clock.advance(1000.0 / 60);
        controller.frame(t = clock.now());
    }
};

// The turnable gear of drive 1 with a lost-motion phase that lies deepest in the visit order.
model::ObjectId deepGear(const app::Controller& c) {
    model::ObjectId best = 0;
    for (model::ObjectId id : c.kin().order) {
        const auto& s = c.kin().states.at(id);
        if (s.type == mechanics::ObjKind::Gear && s.phase && c.canTurn(id, "body") &&
            s.rot.k.size() > 0 && std::abs(s.rot.k[0]) > 1e-9)
            best = id;
    }
    if (best == 0) throw std::runtime_error("mixed-100.tw has no gear to turn by hand");
    return best;
}

void BM_StoppedFrameWithLostMotion(benchmark::State& state) {
    Stopped s;
    for (auto _ : state) s.frame();
    benchmark::DoNotOptimize(s.controller.thetas());
}
BENCHMARK(BM_StoppedFrameWithLostMotion)->Unit(benchmark::kMicrosecond);

void BM_FrameTurningByHand(benchmark::State& state) {
    Stopped s;
    const model::ObjectId id = deepGear(s.controller);
    const auto& st = s.controller.kin().states.at(id);
    const double cx = st.x, cy = st.y;
    double a = 0;
    if (!s.controller.startTurn(id, "body", cx + 20, cy)) throw std::runtime_error("no grab");
    for (auto _ : state) {
        a += 0.002;  // one slow, steady drag: about 7 degrees a second
        s.controller.moveTurn(cx + 20 * std::cos(a), cy + 20 * std::sin(a));
        s.frame();
    }
    if (!s.controller.turning()) state.SkipWithError("the turn ended");
    benchmark::DoNotOptimize(s.controller.thetas());
}
BENCHMARK(BM_FrameTurningByHand)->Unit(benchmark::kMicrosecond);

}  // namespace
