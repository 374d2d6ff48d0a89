// Cost of building a ring gear's outline. An open space costs one involute
// fit; a pointed space adds the cutter sweep, once per distinct cutter, which
// is the dearest geometry in the program.
#include <benchmark/benchmark.h>

#include "geometry/internal_gear.h"

using namespace tw::geometry;

namespace {

constexpr double kDeg = kPi / 180;

void run(benchmark::State& state, const InternalInput& in) {
    for (auto _ : state) {
        InternalProfile p = internalProfile(in);
        benchmark::DoNotOptimize(p.outline.data());
    }
}

void BM_InternalProfileDefault(benchmark::State& state) {
    run(state, {30, 2, 20 * kDeg, 0, 3, 0, fitTolerance(0.002, 2), {}});
}
void BM_InternalProfilePointedOneCutter(benchmark::State& state) {
    run(state, {30, 2, 30 * kDeg, 1, 3, 0, fitTolerance(0.002, 2), {{15, 0}}});
}
void BM_InternalProfilePointedThreeCutters(benchmark::State& state) {
    run(state,
        {30, 2, 30 * kDeg, 1, 3, 0, fitTolerance(0.002, 2), {{12, 0.3}, {15, 0}, {18, -0.2}}});
}
void BM_InternalProfilePointedSameCutterTwice(benchmark::State& state) {
    run(state, {30, 2, 30 * kDeg, 1, 3, 0, fitTolerance(0.002, 2), {{15, 0}, {15, 0}}});
}

}  // namespace

BENCHMARK(BM_InternalProfileDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InternalProfilePointedOneCutter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternalProfilePointedThreeCutters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternalProfilePointedSameCutterTwice)->Unit(benchmark::kMillisecond);
