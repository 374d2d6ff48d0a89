// Reading and writing documents: a 1 000-object tree through the reader, and
// the JSON text both ways.
#include <benchmark/benchmark.h>

#include "model/document.h"

using namespace tw::model;

namespace {

Document thousandObjects() {
    Document doc = defaultDocument();
    for (ObjectId id = 2; id <= 1000; ++id) {
        DesignObject o = createObject(kObjectTypes[static_cast<size_t>(id) % 6], id);
        // Halving the id gives a binary tree: 2 and 3 hang from 1, and 1000 hangs from 500, nine
        // links below object 1. Parents have smaller ids, so they are added first.
        o.parentId = id / 2;
        o.connection = id % 3 == 0 ? Connection::Axle : Connection::Mesh;
        doc.objects.emplace(id, o);
    }
    doc.nextId = 1001;
    normalizeDrives(doc);
    return doc;
}

void BM_NormalizeDocument(benchmark::State& state) {
    // Parsed once outside the loop, so the time is that of normalizeDocument alone;
    // BM_ReadDocument starts from the text instead.
    const JsonIn value = JsonIn::parse(documentText(thousandObjects(), JsonLayout::Compact));
    for (auto _ : state) benchmark::DoNotOptimize(normalizeDocument(value));
}
BENCHMARK(BM_NormalizeDocument)->Unit(benchmark::kMillisecond);

void BM_WriteDocument(benchmark::State& state) {
    const Document doc = thousandObjects();
    for (auto _ : state) benchmark::DoNotOptimize(documentText(doc, JsonLayout::File));
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
    const std::string text = documentText(thousandObjects(), JsonLayout::File);
    for (auto _ : state) benchmark::DoNotOptimize(readDocument(text));
    // Total bytes over all iterations, from which the library reports throughput beside the time
    // per run.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

}  // namespace
