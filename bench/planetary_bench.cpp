// Planetary sets: the default set laid out and placed from a cold cache (every
// outline built) and from a warm one (what an edit that leaves the teeth alone
// costs), a twelve-planet set, and a 200-object design grown child by child
// the way the user builds one, planetary sets among its stages.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "mechanics/kinematics.h"
#include "model/document.h"
#include "model/editing.h"

using namespace tw;

namespace {

model::Document planetaryDocument(int planets) {
    model::Document doc = model::defaultDocument();
    doc.objects.clear();
    model::DesignObject o = model::createObject(model::ObjectType::Planetary, 1);
    if (planets == 12) {  // 20 + 52 = 72 teeth: twelve planets, equally spaced, clear of each other
        o.sunN = 20;
        o.planetN = 16;
        o.ringN = 52;
        o.module = 1;
    }
    o.planets = planets;
    doc.objects.emplace(1, o);
    doc.rootId = 1;
    doc.nextId = 2;
    return doc;
}

// Grown with the editing operations: each new object hangs on the one before,
// types in turn; where a type cannot hang there, a gear on the root instead.
model::Document grownDesign(int objects) {
    model::Document doc = model::defaultDocument();
    using enum model::ObjectType;
    static constexpr std::array<model::ObjectType, 12> kTypes = {
        Gear, Gear, Internal, Gear, Planetary, Gear, Chain, Gear, Belt, Gear, Rack, Gear};
    model::ObjectId last = doc.rootId;
    for (size_t i = 0; static_cast<int>(doc.objects.size()) < objects; ++i) {
        auto id = model::addChildObject(doc, last, kTypes[i % kTypes.size()]);
        if (!id) id = model::addChildObject(doc, doc.rootId, model::ObjectType::Gear);
        if (!id) break;
        last = *id;
    }
    return doc;
}

void layoutAndPlace(benchmark::State& state, const model::Document& doc, bool warm) {
    mechanics::GeometryCache cache;
    if (warm) benchmark::DoNotOptimize(mechanics::computeLayout(doc, cache));
    for (auto _ : state) {
        if (!warm) cache = mechanics::GeometryCache{};
        const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
        const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
        benchmark::DoNotOptimize(kin.states.size());
    }
}

void BM_PlanetaryDefaultCold(benchmark::State& state) {
    layoutAndPlace(state, planetaryDocument(3), false);
}
void BM_PlanetaryDefaultWarm(benchmark::State& state) {
    layoutAndPlace(state, planetaryDocument(3), true);
}
void BM_Planetary12Cold(benchmark::State& state) {
    layoutAndPlace(state, planetaryDocument(12), false);
}
void BM_Planetary12Warm(benchmark::State& state) {
    layoutAndPlace(state, planetaryDocument(12), true);
}

// The contact count of the heads-up lines for the twelve-planet set, one frame.
void BM_Planetary12Contacts(benchmark::State& state) {
    const model::Document doc = planetaryDocument(12);
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    const mechanics::HudLines warmup =
        mechanics::hudLines(doc, geo, kin, {0.3}, model::ObjectId{1});
    benchmark::DoNotOptimize(warmup.lines.size());
    double th = 0;
    for (auto _ : state) {
        th += 0.01;
        benchmark::DoNotOptimize(mechanics::hudLines(doc, geo, kin, {th}, model::ObjectId{1}));
    }
}

void BM_Grown200Build(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(grownDesign(200).objects.size());
}
void BM_Grown200Cold(benchmark::State& state) {
    layoutAndPlace(state, grownDesign(200), false);
}
void BM_Grown200Warm(benchmark::State& state) {
    layoutAndPlace(state, grownDesign(200), true);
}

}  // namespace

BENCHMARK(BM_PlanetaryDefaultCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanetaryDefaultWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Planetary12Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Planetary12Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Planetary12Contacts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grown200Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grown200Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grown200Warm)->Unit(benchmark::kMicrosecond);
