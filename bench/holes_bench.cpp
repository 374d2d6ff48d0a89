// Cost of fitting a bore and a screw ring into a wheel, for every bore kind.
// The layout runs this for every wheel whose hole key changed.
#include <benchmark/benchmark.h>

#include "geometry/holes.h"

using namespace tw::geometry;

namespace {

void BM_HoleSet(benchmark::State& state) {
    const auto type = static_cast<BoreType>(state.range(0));
    BorePlan bore;
    bore.type = type;
    bore.d = 12;
    bore.angle = 0.3;
    if (type == BoreType::NutTrap) {
        bore.count = 6;
        bore.bcd = 30;
        bore.bore = 8;
    }
    const ScrewRing screws{6, 30, 4, 0.1};
    const HoleLimits limits{40.0, 0, 0.8};
    state.SetLabel(std::string(boreTypeName(type)));
    for (auto _ : state) {
        HoleSet h = holeSet(bore, screws, limits);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_HoleSet)
    ->DenseRange(static_cast<int>(BoreType::None), static_cast<int>(BoreType::NutTrap));

}  // namespace
