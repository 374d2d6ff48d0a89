// Layout, placement and animation frames over mixed designs of 10, 100 and
// 1 000 objects: the 100 is the shared reference design, the others are made
// here the same way (compound stages of gears, ring gears, planetary sets,
// chain and belt drives). A warm layout is what every edit costs; placement
// with the rotation forms runs after it; a frame evaluates every form.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/design_fixtures.h"
#include "../tests/train_fixtures.h"
#include "mechanics/kinematics.h"
#include "model/document.h"

using namespace tw;

namespace {

using model::kPi;

// An object hung as the reference design's are: module 1, a 3 mm bore.
model::DesignObject& add(model::Document& doc, model::ObjectType type, model::ObjectId parent,
                         model::Connection connection, double angle) {
    // The reference returned is to the object inside doc, so callers go on to set N, rim and the
    // like through it. Module and bore are written after hang, so they replace whatever it chose
    // for the type.
    model::DesignObject& o = testing::hang(doc, type, parent, connection, angle);
    o.module = 1;
    o.hole.d = 3;
    return o;
}

// Compound stages, as the reference design is made: about two objects a stage.
model::Document mixedDesign(int objects) {
    // Only the objects of the default document are replaced; its settings and drives stay, and
    // BM_Frame sizes its angles by those drives.
    model::Document doc = model::defaultDocument();
    doc.objects.clear();
    model::DesignObject root = model::createObject(model::ObjectType::Gear, 1);
    root.N = 20;
    root.module = 1;
    root.hole.d = 3;
    // doc.rootId keeps the value of the default document. BM_LayoutWarmName looks the root up by
    // it with at(), which throws for a missing key, so it has to be 1, the key used here.
    doc.objects.emplace(1, root);
    doc.nextId = 2;
    model::ObjectId prev = 1;
    double ang = 0;
    // The size is tested before a stage, not inside it, so the last stage can overshoot. With one
    // object per add, asking for 10 gives 1 + 5 × 2 = 11. Six stages add 13 objects, five pairs
    // and one triple, so asking for 1 000 gives 1 002.
    for (int stage = 0; static_cast<int>(doc.objects.size()) < objects; ++stage) {
        switch (stage % 6) {
            case 0: {
                model::DesignObject& big =
                    add(doc, model::ObjectType::Gear, prev, model::Connection::Mesh, ang);
                // Tooth counts vary with the stage, so repeated stages are not all the same gear:
                // stages 0, 6 and 12 give 30, 36 and 35 teeth here, and 14, 15 and 16 on the small
                // gear.
                big.N = 30 + stage % 7;
                model::DesignObject& small =
                    add(doc, model::ObjectType::Gear, big.id, model::Connection::Axle, 0);
                small.N = 14 + stage % 5;
                prev = small.id;
                break;
            }
            case 1: {
                model::DesignObject& ring =
                    add(doc, model::ObjectType::Internal, prev, model::Connection::Mesh, ang);
                ring.N = 44 + stage % 5;
                ring.rim = 5;
                model::DesignObject& g =
                    add(doc, model::ObjectType::Gear, ring.id, model::Connection::Axle, 0);
                g.N = 18;
                prev = g.id;
                break;
            }
            case 2: {
                // Only the id is kept, since the set needs no further fields. This stage does not
                // use ang, though ang still advances after it.
                const model::ObjectId ps =
                    add(doc, model::ObjectType::Planetary, prev, model::Connection::Axle, 0).id;
                model::DesignObject& g =
                    add(doc, model::ObjectType::Gear, ps, model::Connection::Axle, 0);
                g.N = 22;
                prev = g.id;
                break;
            }
            case 3: {
                model::DesignObject& ch =
                    add(doc, model::ObjectType::Chain, prev, model::Connection::Axle, ang);
                ch.chain = "06B";
                // The distance grows with the stage number, so no two chain sets of a design share
                // one: 83 at stage 3, 89 at stage 9. Belt sets do the same from 74.
                ch.distanceTarget = 80 + stage;
                model::DesignObject& g =
                    add(doc, model::ObjectType::Gear, ch.id, model::Connection::Axle, 0);
                g.N = 25;
                prev = g.id;
                break;
            }
            case 4: {
                model::DesignObject& bt =
                    add(doc, model::ObjectType::Belt, prev, model::Connection::Axle, ang);
                bt.belt = "GT2_2";
                bt.distanceTarget = 70 + stage;
                model::DesignObject& g =
                    add(doc, model::ObjectType::Gear, bt.id, model::Connection::Axle, 0);
                g.N = 19;
                prev = g.id;
                break;
            }
            default: {
                // The one stage of three objects: a drives two gears, 70 degrees to either side of
                // ang. The 17-tooth one is a dead end, and the train goes on from c. Since a.id is
                // read again after another object goes in, references must survive insertion, as
                // they do in std::map.
                model::DesignObject& a =
                    add(doc, model::ObjectType::Gear, prev, model::Connection::Mesh, ang);
                a.N = 27;
                add(doc, model::ObjectType::Gear, a.id, model::Connection::Mesh,
                    ang + 70 * kPi / 180)
                    .N = 17;
                model::DesignObject& c = add(doc, model::ObjectType::Gear, a.id,
                                             model::Connection::Mesh, ang - 70 * kPi / 180);
                c.N = 33;
                prev = c.id;
                break;
            }
        }
        // Taking half a turn off makes the step 47 − 180 = −133 degrees, so the first stages stand
        // at 0, −133 and −266 degrees and the train keeps changing direction.
        ang = std::fmod(ang + 47 * kPi / 180, 2 * kPi) - kPi;
    }
    return doc;
}

const model::Document& design(int n) {
    // All three designs are made on the first call, whichever size is asked for. The benchmarks
    // call this before their timed loops, so that cost is not measured. The designs are shared
    // between benchmarks, so one that edits must take a copy.
    static const model::Document d10 = mixedDesign(10);
    static const model::Document d1000 = mixedDesign(1000);
    static const model::Document d100 = testing::loadDesign("mixed-100.tw");
    return n == 10 ? d10 : n == 100 ? d100 : d1000;
}

void label(benchmark::State& state, const model::Document& doc) {
    // Shows the real object count, which can differ from the benchmark's argument.
    state.SetLabel(std::to_string(doc.objects.size()) + " objects");
}

void BM_LayoutCold(benchmark::State& state) {
    const model::Document& doc = design(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new cache in each iteration keeps every layout cold; its construction and destruction
        // are part of the time.
        mechanics::GeometryCache cache;
        benchmark::DoNotOptimize(mechanics::computeLayout(doc, cache));
    }
    label(state, doc);
}

// The last gear's teeth change back and forth: each run rebuilds that gear.
model::ObjectId lastGear(const model::Document& doc) {
    // Walks back from the end of the map, so for a made design it finds the gear added by the last
    // stage, far down the train from the root.
    for (auto it = doc.objects.rbegin(); it != doc.objects.rend(); ++it)
        if (it->second.type == model::ObjectType::Gear) return it->first;
    return doc.rootId;
}

void BM_LayoutWarmTeeth(benchmark::State& state) {
    // A copy, because the loop edits the document.
    model::Document doc = design(static_cast<int>(state.range(0)));
    const model::ObjectId id = lastGear(doc);
    mechanics::GeometryCache cache;
    // Fills the cache before timing starts, so that even the first timed run is warm.
    mechanics::computeLayout(doc, cache);
    int i = 0;
    for (auto _ : state) {
        // i is raised first, so the count goes 21, 20, 21 and so on, and each run differs from the
        // one before.
        doc.objects.at(id).N = 20 + (++i % 2);
        benchmark::DoNotOptimize(mechanics::computeLayout(doc, cache));
    }
    label(state, doc);
}

void BM_LayoutWarmName(benchmark::State& state) {
    model::Document doc = design(static_cast<int>(state.range(0)));
    mechanics::GeometryCache cache;
    mechanics::computeLayout(doc, cache);
    int i = 0;
    for (auto _ : state) {
        // A name changes no dimension, so against BM_LayoutWarmTeeth this shows what a warm layout
        // costs when no gear has changed.
        doc.objects.at(doc.rootId).name = (++i % 2) ? "a" : "b";
        benchmark::DoNotOptimize(mechanics::computeLayout(doc, cache));
    }
    label(state, doc);
}

void BM_Place(benchmark::State& state) {
    const model::Document& doc = design(static_cast<int>(state.range(0)));
    mechanics::GeometryCache cache;
    // The layout is made once, outside the loop, so only placement is timed.
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    for (auto _ : state) benchmark::DoNotOptimize(mechanics::placeObjects(doc, geo));
    label(state, doc);
}

void BM_WarmLayoutAndPlace(benchmark::State& state) {
    model::Document doc = design(static_cast<int>(state.range(0)));
    const model::ObjectId id = lastGear(doc);
    mechanics::GeometryCache cache;
    mechanics::computeLayout(doc, cache);
    int i = 0;
    for (auto _ : state) {
        doc.objects.at(id).N = 20 + (++i % 2);
        // Placement reads the layout, so it has to follow it; the pair is timed together, as one
        // edit of the teeth.
        const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
        benchmark::DoNotOptimize(mechanics::placeObjects(doc, geo));
    }
    label(state, doc);
}

void BM_Frame(benchmark::State& state) {
    const model::Document& doc = design(static_cast<int>(state.range(0)));
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    // Kept outside the loop and passed to evalMotion to be filled again for each frame.
    mechanics::Motion motion;
    std::vector<double> thetas(doc.drives.size(), 0.0);
    for (auto _ : state) {
        // The angles move on by a sixtieth of a second before the forms are evaluated at them.
        // They carry over between iterations, so frames follow each other as in a running
        // animation.
        mechanics::advanceDrives(doc, thetas, 1.0 / 60, 1);
        mechanics::evalMotion(kin, thetas, motion);
        benchmark::DoNotOptimize(motion.rot.data());
    }
    label(state, doc);
}

}  // namespace

// Each Arg reaches the benchmark as state.range(0) and picks the design. The unit changes only how
// times are printed: milliseconds for cold layouts, microseconds for the rest.
BENCHMARK(BM_LayoutCold)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutWarmName)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWarmTeeth)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Place)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmLayoutAndPlace)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
