// Cost of building chain and belt sets: the wheel outlines (exact arcs, no
// fitting), the link-count search (a fixed 60-step bisection over the path's
// total) and the path itself, for the default sets and for large wheels far apart.
#include <benchmark/benchmark.h>

#include <cmath>

#include "geometry/wheel_sets.h"

using namespace tw::geometry;

namespace {

void BM_ChainSetDefault(benchmark::State& state) {
    for (auto _ : state) {
        ChainSetGeometry g = chainSetGeometry("04C", 18, 12, 70);
        benchmark::DoNotOptimize(g.wheels[0].outline.data());
        benchmark::DoNotOptimize(g.path.total);
    }
}

void BM_SprocketProfileDefault(benchmark::State& state) {
    for (auto _ : state) {
        SprocketProfile s = sprocketProfile(18, 6.35, 3.3);
        benchmark::DoNotOptimize(s.outline.data());
    }
}

void BM_ChainLengthDefault(benchmark::State& state) {
    const double RA = 6.35 / (2 * std::sin(kPi / 18)), RB = 6.35 / (2 * std::sin(kPi / 12));
    for (auto _ : state) benchmark::DoNotOptimize(chainLength(RA, RB, 18, 12, 6.35, 70, true));
}

void BM_ChainLength200Teeth2m(benchmark::State& state) {
    const double R = 6.35 / (2 * std::sin(kPi / 200));
    for (auto _ : state) benchmark::DoNotOptimize(chainLength(R, R, 200, 200, 6.35, 2000, true));
}

void BM_ChainPathWalk(benchmark::State& state) {
    // One pos per link of the default chain: what drawing the links costs in path lookups.
    const ChainSetGeometry g = chainSetGeometry("04C", 18, 12, 70);
    for (auto _ : state)
        for (int i = 0; i < g.count; ++i) benchmark::DoNotOptimize(g.path.pos(i + 0.25));
}

void BM_BeltSetDefault(benchmark::State& state) {
    for (auto _ : state) {
        BeltSetGeometry g = beltSetGeometry("HTD5M", {{{20, 0}, {32, 0}}}, 90);
        benchmark::DoNotOptimize(g.wheels[0].outline.data());
        benchmark::DoNotOptimize(g.path.total);
    }
}

void BM_FlatBeltSet(benchmark::State& state) {
    for (auto _ : state) {
        BeltSetGeometry g = beltSetGeometry("FLAT", {{{0, 30}, {0, 50}}}, 90);
        benchmark::DoNotOptimize(g.path.total);
    }
}

}  // namespace

BENCHMARK(BM_ChainSetDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SprocketProfileDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainLengthDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainLength200Teeth2m)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainPathWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BeltSetDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatBeltSet)->Unit(benchmark::kMicrosecond);
