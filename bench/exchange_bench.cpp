// STEP and 3MF beside STL: the default gear (the engine's own STEP writer) and
// a 30-tooth herringbone (the OpenCASCADE module) as STEP, and every part of
// the 100-object train as 3MF and as STL; and the 3MF model's deflate and
// checksum, libdeflate against zlib at their fastest levels. The module is
// loaded by the first run, before the timed loop, as a long-running program
// would have it; the whole process, loading included, is measured with
// `perf stat` on the command line.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "../tests/design_fixtures.h"
#include "mechanics/kinematics.h"
#include "output/gather.h"

using namespace tw;

namespace {

using Laid = testing::LaidDesign;

std::unique_ptr<Laid> gear(int teeth, model::HelixForm form) {
    model::Document doc = model::defaultDocument();
    auto& g = doc.objects.begin()->second;
    g.N = teeth;
    g.helix.form = form;
    doc.selectedId = g.id;
    return std::make_unique<Laid>(std::move(doc));
}

std::unique_ptr<Laid> train() {
    return std::make_unique<Laid>(testing::loadDesign("mixed-100.tw"));
}

void run(benchmark::State& state, const Laid& laid, const char* format, output::Scope::Kind scope,
         bool all) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto result = output::buildExport(laid.scene(), format, scope, all);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        bytes = result->data.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["kB"] = static_cast<double>(bytes) / 1000;
}

void BM_StepDefaultGear(benchmark::State& state) {
    const auto laid = gear(15, model::HelixForm::Spur);
    run(state, *laid, "step", output::Scope::Selected, false);
}
BENCHMARK(BM_StepDefaultGear)->Unit(benchmark::kMillisecond);

void BM_StepHerringbone30(benchmark::State& state) {
    const auto laid = gear(30, model::HelixForm::Herringbone);
    run(state, *laid, "step", output::Scope::Selected, false);
}
BENCHMARK(BM_StepHerringbone30)->Unit(benchmark::kMillisecond);

// Argument 0: STL; 1: 3MF; the default gear alone.
void BM_MeshDefaultGear(benchmark::State& state) {
    const auto laid = gear(15, model::HelixForm::Spur);
    run(state, *laid, state.range(0) == 1 ? "3mf" : "stl", output::Scope::Selected, false);
}
BENCHMARK(BM_MeshDefaultGear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Argument 0: STL; 1: 3MF; every part of the 100-object train.
void BM_MeshPartsMixed100(benchmark::State& state) {
    const auto laid = train();
    run(state, *laid, state.range(0) == 1 ? "3mf" : "stl", output::Scope::All, true);
}
BENCHMARK(BM_MeshPartsMixed100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The model entry of the train's 3MF, unpacked: the text the package deflates.
std::string trainModelXml() {
    const auto laid = train();
    const auto result = output::buildExport(laid->scene(), "3mf", output::Scope::All, true);
    if (!result) return {};
    const std::string& zip = result->data;
    const std::string name = "3D/3dmodel.model";
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    for (std::size_t at = 0; at + 30 < zip.size();) {
        const std::size_t nameLength = u16(at + 26), packed = u32(at + 18), size = u32(at + 22);
        const std::size_t data = at + 30 + nameLength + u16(at + 28);
        if (zip.compare(at + 30, nameLength, name) == 0) {
            std::string xml(size, '\0');
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            const bool ok = libdeflate_deflate_decompress(d, zip.data() + data, packed, xml.data(),
                                                          size, nullptr) == LIBDEFLATE_SUCCESS;
            libdeflate_free_decompressor(d);
            return ok ? xml : std::string{};
        }
        at = data + packed;
    }
    return {};
}

// Argument 0: zlib level 1 (raw deflate) and its CRC-32; 1: libdeflate level 1 and its CRC-32.
void BM_PackTrainModel(benchmark::State& state) {
    const std::string xml = trainModelXml();
    if (xml.empty()) {
        state.SkipWithError("no model entry");
        return;
    }
    std::string out;
    std::size_t packed = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            z_stream z{};
            deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            out.resize(deflateBound(&z, xml.size()));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
            z.avail_in = static_cast<uInt>(xml.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FINISH);
            packed = z.total_out;
            deflateEnd(&z);
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(xml.data()),
                                           static_cast<uInt>(xml.size())));
        } else {
            libdeflate_compressor* c = libdeflate_alloc_compressor(1);
            out.resize(libdeflate_deflate_compress_bound(c, xml.size()));
            packed = libdeflate_deflate_compress(c, xml.data(), xml.size(), out.data(), out.size());
            libdeflate_free_compressor(c);
            benchmark::DoNotOptimize(libdeflate_crc32(0, xml.data(), xml.size()));
        }
        benchmark::DoNotOptimize(packed);
    }
    state.counters["MB in"] = static_cast<double>(xml.size()) / 1e6;
    state.counters["MB out"] = static_cast<double>(packed) / 1e6;
}
BENCHMARK(BM_PackTrainModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
