// Drawings of a laid-out design: gathering the export shapes and writing the
// SVG or DXF text, for the default gear and for a 100-object train. The layout
// is done once outside the loop, as the program has it ready when the user
// asks for an export.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/design_fixtures.h"
#include "mechanics/kinematics.h"
#include "output/gather.h"

using namespace tw;

namespace {

using Laid = testing::LaidDesign;

// The default gear or the 100-object train, posed as a train that has run a little.
std::unique_ptr<Laid> design(bool train) {
    return std::make_unique<Laid>(
        train ? testing::loadDesign("mixed-100.tw") : model::defaultDocument(), 3);
}

// Argument 0: the default gear; 1: the 100-object train.
void export_(benchmark::State& state, const char* format) {
    const auto laid = design(state.range(0) == 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto result = output::buildExport(laid->scene(), format, output::Scope::All);
        bytes = result ? result->data.size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["shapes"] = static_cast<double>(
        output::gatherShapes(laid->scene(), {}, output::PoseMode::Current).size());
    state.counters["kB"] = static_cast<double>(bytes) / 1000;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_ExportSvg(benchmark::State& state) {
    export_(state, "svg");
}
void BM_ExportDxf(benchmark::State& state) {
    export_(state, "dxf");
}
BENCHMARK(BM_ExportSvg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDxf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GatherShapes(benchmark::State& state) {
    const auto laid = design(state.range(0) == 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            output::gatherShapes(laid->scene(), {}, output::PoseMode::Current));
}
BENCHMARK(BM_GatherShapes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
