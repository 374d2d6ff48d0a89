// Speed of the stroke font and the wheel labels: laying a label along its
// circle (done for every wheel whenever its drawing or export is rebuilt),
// plain text layout, the label text and its fit, and a heads-up line (redrawn
// up to ten times a second while the train turns).
#include <benchmark/benchmark.h>

#include <string>

#include "output/labels.h"
#include "output/stroke_font.h"

using namespace tw;
using namespace tw::output;

namespace {

const std::string kLabel = "*1 M2 N=15 D=30mm PA=20";
const std::string kLongLabel = "Main drive shaft, reduction stage *12 M2.5 N=120 D=300mm PA=20";

void BM_ArcText(benchmark::State& state) {
    const std::string& text = state.range(0) ? kLongLabel : kLabel;
    state.SetLabel(state.range(0) ? "long, shrunk to 300 deg" : "default gear");
    for (auto _ : state) benchmark::DoNotOptimize(arcText(text, 8.3, 0.4667));
}
BENCHMARK(BM_ArcText)->Arg(0)->Arg(1);

void BM_StrokeText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(strokeText(kLabel, 2));
}
BENCHMARK(BM_StrokeText);

void BM_LabelText(benchmark::State& state) {
    const model::DesignObject gear = model::createObject(model::ObjectType::Gear, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(labelText(gear, WheelKind::Gear, mechanics::UnitSystem::Metric));
    }
}
BENCHMARK(BM_LabelText);

void BM_GearDecoration(benchmark::State& state) {
    // Text, fit and guides of the default gear; the label is laid out once to measure its ink.
    const model::DesignObject gear = model::createObject(model::ObjectType::Gear, 1);
    const WheelGeometry g{15, 14.0954, 17, 12.5, 0, {2.5, {}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            wheelDecoration(gear, WheelKind::Gear, g, mechanics::UnitSystem::Metric));
    }
}
BENCHMARK(BM_GearDecoration);

void BM_HudLine(benchmark::State& state) {
    const std::string line =
        "#1 Spur Gear \xC2\xB7 6 rpm \xC2\xB7 1.25 rev \xC2\xB7 20\xC2\xB0 \xC2\xB7 100%";
    for (auto _ : state) benchmark::DoNotOptimize(hudLine(line));
}
BENCHMARK(BM_HudLine);

}  // namespace
