// The change fingerprint (taken whenever the title or a question needs to
// know whether the design is edited) and the share code of a 100-object design.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "../tests/design_fixtures.h"
#include "app/document_files.h"
#include "app/share_code.h"
#include "model/document.h"

namespace {

using namespace tw;

// The design is read once, on the first call, and shared by the benchmarks below as a const
// reference. They call this before their timing loops, so reading the file does not count.
const model::Document& mixed100() {
    static const model::Document doc = testing::loadDesign("mixed-100.tw");
    return doc;
}

void BM_ChangeFingerprint(benchmark::State& state) {
    const auto& doc = mixed100();
    for (auto _ : state) benchmark::DoNotOptimize(app::changeFingerprint(doc));
}
BENCHMARK(BM_ChangeFingerprint)->Unit(benchmark::kMicrosecond);

void BM_Cyrb53OfCanonicalText(benchmark::State& state) {
    const std::string text = app::canonicalText(mixed100());
    for (auto _ : state) benchmark::DoNotOptimize(app::cyrb53Utf8(text));
    // Iterations times text length gives the total hashed, which the library reports as a rate.
    // The text is made before the loop, so only the hashing is timed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Cyrb53OfCanonicalText)->Unit(benchmark::kMicrosecond);

void BM_EncodeShareCode(benchmark::State& state) {
    const auto& doc = mixed100();
    for (auto _ : state) benchmark::DoNotOptimize(app::encodeShareCode(doc));
    // Encodes once more after the loop, outside the timing, just to learn the length.
    state.counters["codeChars"] = static_cast<double>(app::encodeShareCode(doc).size());
}
BENCHMARK(BM_EncodeShareCode)->Unit(benchmark::kMicrosecond);

void BM_DecodeShareCode(benchmark::State& state) {
    // Encoded once up front, so the loop times decoding alone.
    const std::string code = app::encodeShareCode(mixed100());
    for (auto _ : state) benchmark::DoNotOptimize(app::decodeShareCode(code));
}
BENCHMARK(BM_DecodeShareCode)->Unit(benchmark::kMicrosecond);

}  // namespace
