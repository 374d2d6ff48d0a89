// Cost of building an external gear's outline: one fillet and one involute fit
// per gear, so the time should not grow with the tooth count beyond copying.
#include <benchmark/benchmark.h>

#include "geometry/external_gear.h"

using namespace tw::geometry;

namespace {

constexpr double kDeg = kPi / 180;

void run(benchmark::State& state, const ExternalInput& in) {
    for (auto _ : state) {
        ExternalProfile p = externalProfile(in);
        benchmark::DoNotOptimize(p.outline.data());
    }
}

void BM_ExternalProfileDefault(benchmark::State& state) {
    run(state, {15, 2, 20 * kDeg, 0, 0, 0, fitTolerance(0.002, 2)});
}
void BM_ExternalProfile200Teeth(benchmark::State& state) {
    run(state, {200, 2, 20 * kDeg, 0, 0, 0, fitTolerance(0.002, 2)});
}
void BM_ExternalProfile8TeethShift1(benchmark::State& state) {
    run(state, {8, 2, 20 * kDeg, 1, 0, 0, fitTolerance(0.002, 2)});
}

}  // namespace

BENCHMARK(BM_ExternalProfileDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExternalProfile200Teeth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExternalProfile8TeethShift1)->Unit(benchmark::kMicrosecond);
