// Speed of reading typed expressions and of writing quantities, the work a
// numeric field does on every commit and every panel refresh.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <string_view>

#include "mechanics/units.h"

using namespace tw::mechanics;

namespace {

struct Typed {
    std::string_view text;
    Quantity quantity;
};

constexpr Typed kTyped[] = {
    {"42", Quantity::Plain},
    {"10mm+0.5in", Quantity::Length},
    {"2*(3+4)mm", Quantity::Length},
    {"20°", Quantity::Angle},
    {"5 N·m + 50 N·cm", Quantity::Torque},
    {"(1/16in + 0,25mm) * 3", Quantity::Length},
};

void BM_ParseValue(benchmark::State& state) {
    const Typed& t = kTyped[state.range(0)];
    const UnitContext ctx{UnitSystem::Imperial, kDefaultScale, {}};
    state.SetLabel(std::string(t.text));
    for (auto _ : state) benchmark::DoNotOptimize(parseValue(t.text, t.quantity, ctx));
}
BENCHMARK(BM_ParseValue)->DenseRange(0, std::size(kTyped) - 1);

void BM_FormatQuantity(benchmark::State& state) {
    const UnitContext ctx{UnitSystem::Imperial, kDefaultScale, {}};
    double v = 22.7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatQuantity(v, Quantity::Length, ctx));
        v += 1e-3;
    }
}
BENCHMARK(BM_FormatQuantity);

}  // namespace
