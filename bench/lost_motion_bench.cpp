// Lost motion and loads over the shared 100-object reference design and a
// 1 000-object design made of ten copies of it hung one after another. The
// reference design has no backlash, so every gear, ring gear and planetary set
// gets 0.1 mm here: with play everywhere the run visits every object and
// clamps every band. A frame is what the controller pays each display frame
// while lost motion is active: one run plus the rebuild of the rotation forms.
// The loads run after every layout.
#include <benchmark/benchmark.h>

#include "../tests/design_fixtures.h"
#include "mechanics/loads.h"
#include "mechanics/lost_motion.h"
#include "model/document.h"

using namespace tw;

namespace {

model::Document reference() {
    return testing::loadDesign("mixed-100.tw");
}

// `copies` of the reference design, each copy's root on the axle of the previous copy's last gear.
model::Document design(int copies) {
    const model::Document one = reference();
    model::Document doc = one;
    doc.objects.clear();
    model::ObjectId offset = 0, lastGear = 0;
    for (int c = 0; c < copies; ++c) {
        model::ObjectId top = 0, newLast = 0;
        for (const auto& [id, o] : one.objects) {
            model::DesignObject copy = o;
            copy.id = id + offset;
            if (o.parentId) copy.parentId = *o.parentId + offset;
            if (id == one.rootId && c > 0) {
                copy.parentId = lastGear;
                copy.connection = model::Connection::Axle;
            }
            if (copy.type == model::ObjectType::Gear || copy.type == model::ObjectType::Internal ||
                copy.type == model::ObjectType::Planetary)
                copy.backlash = 0.1;
            if (copy.type == model::ObjectType::Gear) newLast = copy.id;
            top = std::max(top, copy.id);
            doc.objects.emplace(copy.id, std::move(copy));
        }
        lastGear = newLast;
        offset = top;
    }
    doc.rootId = one.rootId;
    doc.nextId = offset + 1;
    doc.settings.lostMotion = true;
    return doc;
}

const model::Document& designOf(int objects) {
    static const model::Document d100 = design(1);
    static const model::Document d1000 = design(10);
    return objects >= 1000 ? d1000 : d100;
}

void label(benchmark::State& state, const model::Document& doc) {
    state.SetLabel(std::to_string(doc.objects.size()) + " objects");
}

// One frame: the drive advances (reversing every second), lost motion runs, `kin` is rebuilt.
void BM_LostMotionFrame(benchmark::State& state) {
    const model::Document& doc = designOf(static_cast<int>(state.range(0)));
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    mechanics::PlayMemory play;
    std::vector<double> thetas(doc.drives.size(), 0.0);
    const std::vector<std::optional<double>> dirs;
    const std::optional<mechanics::DriveHand> hand;
    std::optional<mechanics::Slack> slack;
    const mechanics::MotionState st{doc, geo, kin, play, thetas, dirs, hand, slack};
    long frame = 0;
    for (auto _ : state) {
        thetas[0] += ((++frame / 60) % 2 ? -1.0 : 1.0) * 0.01;
        benchmark::DoNotOptimize(mechanics::refreshKinematics(st));
    }
    state.counters["objects"] = static_cast<double>(kin.states.size());
    label(state, doc);
}

// The run alone, without the rebuild.
void BM_LostMotionRun(benchmark::State& state) {
    const model::Document& doc = designOf(static_cast<int>(state.range(0)));
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    mechanics::PlayMemory play;
    std::vector<double> thetas(doc.drives.size(), 0.0);
    long frame = 0;
    for (auto _ : state) {
        thetas[0] += ((++frame / 60) % 2 ? -1.0 : 1.0) * 0.01;
        benchmark::DoNotOptimize(mechanics::simulateLostMotion(doc, kin, play, thetas));
    }
    label(state, doc);
}

void BM_ComputeLoads(benchmark::State& state) {
    const model::Document& doc = designOf(static_cast<int>(state.range(0)));
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    for (auto _ : state) benchmark::DoNotOptimize(mechanics::computeLoads(doc, geo, kin));
    label(state, doc);
}

}  // namespace

BENCHMARK(BM_LostMotionFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LostMotionRun)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeLoads)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
