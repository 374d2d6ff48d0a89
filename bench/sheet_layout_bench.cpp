// Cut sheets: the whole sheet export of the 100-object train (gathering at
// rest, footprints, nesting, the SVG), with and without a kerf, and the nesting
// against a plain row-by-row placement for the reference designs and seeded
// random trains (counters: sheets and sheet use of each).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "../tests/design_fixtures.h"
#include "../tests/random_train.h"
#include "mechanics/kinematics.h"
#include "output/sheet_export.h"

using namespace tw;

namespace {

using Laid = testing::LaidDesign;

std::unique_ptr<Laid> designFile(const std::string& name) {
    return std::make_unique<Laid>(testing::loadDesign(name));
}

std::unique_ptr<Laid> randomDesign(unsigned seed) {
    std::mt19937 rng(seed);
    testing::RandomTrainOptions opt;
    opt.objects = 40;
    opt.chains = true;
    opt.planetary = true;
    return std::make_unique<Laid>(testing::randomTrain(rng, opt));
}

// The sheet export of mixed-100 as the command does it, layout of the design included.
void BM_SheetExportMixed100(benchmark::State& state) {
    const model::Document doc = testing::loadDesign("mixed-100.tw");
    output::LayoutRequest request;
    request.kerf = state.range(0) / 100.0;
    int sheets = 0;
    for (auto _ : state) {
        const Laid laid(doc);
        auto result = output::buildLayoutExport(laid.scene(), "svg", request);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        sheets = result->sheets;
        benchmark::DoNotOptimize(result->result.data.data());
    }
    state.counters["sheets"] = sheets;
}
BENCHMARK(BM_SheetExportMixed100)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

// Nesting against rows for one design: argument 0 and 1 the reference designs,
// 2 and up random trains seeded with the argument.
void BM_NestAgainstRows(benchmark::State& state) {
    const auto arg = state.range(0);
    const auto laid = arg == 0   ? designFile("reduction-rack.tw")
                      : arg == 1 ? designFile("mixed-100.tw")
                                 : randomDesign(static_cast<unsigned>(arg));
    const auto shapes = output::gatherShapes(laid->scene(), {}, output::PoseMode::Rest);
    std::vector<output::Footprint> prints;
    for (const auto& s : shapes)
        prints.push_back(
            output::footprintOf(s.world, {}, output::partFrame(s), s.pose.rack, 0.002));
    const output::SheetPlan sheet;
    output::SheetLayout nested;
    for (auto _ : state) {
        nested = output::nestParts(prints, sheet);
        benchmark::DoNotOptimize(nested.sheets);
    }
    const output::SheetLayout rows = output::rowParts(prints, sheet);
    state.counters["parts"] = static_cast<double>(prints.size());
    state.counters["nest_sheets"] = nested.sheets;
    state.counters["nest_use_pct"] = 100 * output::sheetUse(prints, nested, sheet);
    state.counters["row_sheets"] = rows.sheets;
    state.counters["row_use_pct"] = 100 * output::sheetUse(prints, rows, sheet);
}
BENCHMARK(BM_NestAgainstRows)
    ->DenseRange(0, 1)
    ->Arg(3)
    ->Arg(17)
    ->Arg(41)
    ->Arg(99)
    ->Arg(123)
    ->Unit(benchmark::kMillisecond);

}  // namespace
