// STEP and 3MF beside STL: the default gear and a 30-tooth herringbone as
// STEP, and every part of the 100-object train as 3MF and as STL. The module
// is loaded by the first run, before the timed loop, as a long-running program
// would have it; the whole process, loading included, is measured with
// `perf stat` on the command line.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/design_fixtures.h"
#include "mechanics/kinematics.h"
#include "output/gather.h"

using namespace tw;

namespace {

using Laid = testing::LaidDesign;

std::unique_ptr<Laid> gear(int teeth, model::HelixForm form) {
    model::Document doc = model::defaultDocument();
    auto& g = doc.objects.begin()->second;
    g.N = teeth;
    g.helix.form = form;
    doc.selectedId = g.id;
    return std::make_unique<Laid>(std::move(doc));
}

std::unique_ptr<Laid> train() {
    return std::make_unique<Laid>(testing::loadDesign("mixed-100.tw"));
}

void run(benchmark::State& state, const Laid& laid, const char* format, output::Scope::Kind scope,
         bool all) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto result = output::buildExport(laid.scene(), format, scope, all);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        bytes = result->data.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["kB"] = static_cast<double>(bytes) / 1000;
}

void BM_StepDefaultGear(benchmark::State& state) {
    const auto laid = gear(15, model::HelixForm::Spur);
    run(state, *laid, "step", output::Scope::Selected, false);
}
BENCHMARK(BM_StepDefaultGear)->Unit(benchmark::kMillisecond);

void BM_StepHerringbone30(benchmark::State& state) {
    const auto laid = gear(30, model::HelixForm::Herringbone);
    run(state, *laid, "step", output::Scope::Selected, false);
}
BENCHMARK(BM_StepHerringbone30)->Unit(benchmark::kMillisecond);

// Argument 0: STL; 1: 3MF; the default gear alone.
void BM_MeshDefaultGear(benchmark::State& state) {
    const auto laid = gear(15, model::HelixForm::Spur);
    run(state, *laid, state.range(0) == 1 ? "3mf" : "stl", output::Scope::Selected, false);
}
BENCHMARK(BM_MeshDefaultGear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Argument 0: STL; 1: 3MF; every part of the 100-object train.
void BM_MeshPartsMixed100(benchmark::State& state) {
    const auto laid = train();
    run(state, *laid, state.range(0) == 1 ? "3mf" : "stl", output::Scope::All, true);
}
BENCHMARK(BM_MeshPartsMixed100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
