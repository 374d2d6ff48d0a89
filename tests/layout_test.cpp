// The geometry pass: pair geometry and contact ratio of the reference pairs,
// tip reduction of shifted pairs, play, the warnings of the meshes, and what the
// geometry cache recomputes after an edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "mechanics/kinematics.h"
#include "mechanics/units.h"
#include "train_fixtures.h"

using namespace tw;
using namespace tw::mechanics;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

constexpr double kDeg = geometry::kPi / 180;

std::vector<std::string> warningsOf(const Geo& geo, ObjectId id) {
    auto it = geo.warnings.find(id);
    return it == geo.warnings.end() ? std::vector<std::string>{} : it->second;
}

bool hasWarning(const Geo& geo, ObjectId id, const std::string& text) {
    const auto w = warningsOf(geo, id);
    return std::find(w.begin(), w.end(), text) != w.end();
}

}  // namespace

TEST(Layout, DefaultGearPair) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Gear, 1);
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    ASSERT_EQ(geo.pairs.size(), 1u);
    const PairRecord& p = geo.pairs.at(2);
    EXPECT_EQ(p.kind, PairKind::External);
    EXPECT_NEAR(p.a, 30, 1e-12);
    EXPECT_NEAR(p.alphaW, 20 * kDeg, 1e-12);
    // The undercut of 15-tooth gears shortens the zone from the 1.48 of full involutes.
    EXPECT_NEAR(p.contactRatio, 1.41, 0.01);
    EXPECT_NEAR(*p.lag, 0, 1e-15);
    EXPECT_NEAR(geo.objects.at(1).ra, 17, 1e-12);  // no tip reduction
    EXPECT_TRUE(geo.warnings.empty());
    const auto& e = std::get<ExternalEngine>(p.engine);
    EXPECT_NEAR(e.L, 30 * std::sin(20 * kDeg), 1e-12);
    EXPECT_GT(e.sLo, 0);
    EXPECT_LT(e.sHi, e.L);
}

TEST(Layout, ShiftedPairsAndTipReduction) {
    struct Case {
        double x1, x2, alphaWDeg, a, k;
    };
    for (const Case c : {Case{0.5, 0.5, 27.19, 31.694, 0.153}, Case{0.5, -0.5, 20, 30, 0}}) {
        model::Document doc = trainWithRoot();
        doc.objects.at(1).shift = c.x1;
        hang(doc, model::ObjectType::Gear, 1).shift = c.x2;
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const PairRecord& p = geo.pairs.at(2);
        EXPECT_NEAR(p.alphaW / kDeg, c.alphaWDeg, 0.01) << c.x1 << " " << c.x2;
        EXPECT_NEAR(p.a, c.a, 0.001);
        // Both tips drop by k·m from r + m·(1 + x).
        EXPECT_NEAR(geo.objects.at(1).ra, 15 + 2 * (1 + c.x1 - c.k), 0.002);
        EXPECT_NEAR(geo.objects.at(2).ra, 15 + 2 * (1 + c.x2 - c.k), 0.002);
    }
}

TEST(Layout, GearKeepsItsLargestTipReduction) {
    // Gear 1 meshes a shifted gear (k ≈ 0.153) and a plain one (k = 0).
    model::Document doc = trainWithRoot();
    doc.objects.at(1).shift = 0.5;
    hang(doc, model::ObjectType::Gear, 1).shift = 0.5;
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 2).shift = -0.5;
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    EXPECT_NEAR(geo.objects.at(1).ra, 15 + 2 * (1.5 - 0.153), 0.002);
    EXPECT_NEAR(geo.objects.at(3).ra, 15 + 2 * 0.5, 1e-9);
}

TEST(Layout, BacklashGivesPlay) {
    model::Document doc = trainWithRoot();
    doc.objects.at(1).backlash = 0.2;
    hang(doc, model::ObjectType::Gear, 1).backlash = 0.2;
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    const double lag = *geo.pairs.at(2).lag;
    EXPECT_NEAR(lag, 0.2 / 30 + 0.2 / 30, 1e-12);
    EXPECT_NEAR(lag, 0.01333, 1e-5);
    EXPECT_NEAR(2 * lag * 15, 0.4, 1e-12);  // the whole play at the pitch circle
}

TEST(Layout, MeshWarnings) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Gear, 1).module = 3;  // 2: other module
    model::DesignObject& h = hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh,
                                  2);  // 3: helical on a spur gear
    h.helix.form = model::HelixForm::Helical;
    model::DesignObject& s = hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh,
                                  -2);  // 4: spur with another angle
    s.helix.angle = 30 * kDeg;
    model::DesignObject& t =
        hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 1);  // 5: too few teeth
    t.N = 4;
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    EXPECT_TRUE(hasWarning(geo, 2, "Module / pressure angle differ from the mating gear"));
    // Placed with the parent's module.
    EXPECT_NEAR(geo.pairs.at(2).a, 2 * (15 + 15) / 2.0, 1e-9);
    EXPECT_TRUE(hasWarning(geo, 3, "Tooth form / helix angle differ from the mating gear"));
    EXPECT_TRUE(warningsOf(geo, 4).empty());
    // Own geometry first (holes, then undercut), then the mesh with the parent.
    EXPECT_EQ(warningsOf(geo, 5),
              (std::vector<std::string>{
                  "No room for the centre hole: left out", "Undercut: consider a profile shift",
                  fmt::format("Contact ratio {} < 1 with #1",
                              formatNumber(geo.pairs.at(5).contactRatio, 2))}));
    EXPECT_LT(geo.pairs.at(5).contactRatio, 1);
}

// The outline keys among the keys a run had to compute.
std::vector<std::string> missedOutlines(const GeometryCache& cache) {
    std::vector<std::string> out;
    for (const std::string& k : cache.missedKeys())
        if (k.rfind("holes|", 0) != 0) out.push_back(k);
    return out;
}

// A fresh cache holds what one run uses; a cache after edits must hold no more.
size_t entriesOfOneRun(const model::Document& doc) {
    GeometryCache fresh;
    computeLayout(doc, fresh);
    return fresh.size();
}

TEST(LayoutCache, EditsRecomputeOnlyWhatChanged) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Gear, 1).shift =
        0.5;  // 2: shifted, so 1 and 2 share a tip reduction
    doc.objects.at(1).shift = 0.5;
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 1).shift =
        -0.5;  // 3: shift sum 0 with 2, no tip reduction
    hang(doc, model::ObjectType::Gear, 3, model::Connection::Axle);  // 4
    GeometryCache cache;
    const Geo first = computeLayout(doc, cache);
    EXPECT_EQ(cache.missedKeys().size(), cache.size());

    // A name is no geometry: every outline comes back as the same object.
    doc.objects.at(2).name = "idler";
    const Geo renamed = computeLayout(doc, cache);
    EXPECT_TRUE(cache.missedKeys().empty());
    for (const auto& [id, g] : first.objects) {
        EXPECT_EQ(renamed.objects.at(id).gear, g.gear);
        EXPECT_EQ(renamed.objects.at(id).holes[0], g.holes[0]);
    }

    // New teeth on gear 4 (on an axle, no mesh) rebuild gear 4 and its holes
    // (the root circle moved).
    doc.objects.at(4).N = 20;
    Geo edited = computeLayout(doc, cache);
    EXPECT_EQ(missedOutlines(cache).size(), 1u);
    EXPECT_EQ(cache.missedKeys().size(), 2u);
    EXPECT_NE(edited.objects.at(4).gear, first.objects.at(4).gear);
    EXPECT_EQ(edited.objects.at(3).gear, first.objects.at(3).gear);

    // New teeth on gear 2 change its own outline and the tip reduction of its
    // shifted mate 1 (whose root and holes stay); gear 3 (its k stays 0) is untouched.
    doc.objects.at(2).N = 25;
    edited = computeLayout(doc, cache);
    EXPECT_EQ(missedOutlines(cache).size(), 2u);
    EXPECT_EQ(cache.missedKeys().size(), 3u);
    EXPECT_NE(edited.objects.at(1).gear, first.objects.at(1).gear);
    EXPECT_EQ(edited.objects.at(1).holes[0], first.objects.at(1).holes[0]);
    EXPECT_NE(edited.objects.at(2).gear, first.objects.at(2).gear);
    EXPECT_EQ(edited.objects.at(3).gear, first.objects.at(3).gear);
    // The cache holds exactly what the last run used.
    EXPECT_EQ(cache.size(), entriesOfOneRun(doc));
}

TEST(LayoutCache, KeysRoundToSixDecimals) {
    EXPECT_EQ(keyNumber(0.1 + 0.2), "0.300000");
    EXPECT_EQ(keyNumber(-1e-9), "0.000000");
    EXPECT_EQ(keyNumber(2.5, 4), "2.5000");
    model::Document doc = trainWithRoot();
    GeometryCache cache;
    const Geo a = computeLayout(doc, cache);
    doc.objects.at(1).module = 2 + 1e-9;  // below the key's resolution
    const Geo b = computeLayout(doc, cache);
    EXPECT_EQ(a.objects.at(1).gear, b.objects.at(1).gear);
}

TEST(Layout, RacksAndTheirWindows) {
    // A rack on a gear with angle 0: its reference line is vertical at r + x·m
    // to the right, its teeth pointing left at the gear; two gears on the rack
    // at contact distances −40 and 60, with an end margin of 10.
    model::Document doc = trainWithRoot();
    doc.objects.at(1).shift = 0.3;
    model::DesignObject& rack = hang(doc, model::ObjectType::Rack, 1);
    rack.endMargin = 10;
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, -40);
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 60).N = 20;
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    const PairRecord& p = geo.pairs.at(2);
    EXPECT_EQ(p.kind, PairKind::RackChild);
    EXPECT_NEAR(p.a, 15 + 0.3 * 2, 1e-12);
    EXPECT_NEAR(p.alphaW, 20 * kDeg, 1e-12);
    EXPECT_FALSE(p.lag);
    EXPECT_GT(p.contactRatio, 1.4);
    EXPECT_EQ(geo.pairs.at(3).kind, PairKind::RackParent);
    EXPECT_NEAR(geo.pairs.at(3).a, 15, 1e-12);
    EXPECT_EQ(geo.objects.at(2).teeth, 16);
    EXPECT_NEAR(geo.objects.at(2).length, 16 * geometry::kPi * 2, 1e-12);

    const Kin kin = placeObjects(doc, geo);
    const RackFrame& f = *kin.states.at(2).rack;
    EXPECT_NEAR(f.O.x, 15.6, 1e-12);
    EXPECT_NEAR(f.O.y, 0, 1e-12);
    EXPECT_NEAR(f.ex.x, 0, 1e-12);
    EXPECT_NEAR(f.ex.y, 1, 1e-12);
    EXPECT_NEAR(f.ey.x, -1, 1e-12);  // towards the gear
    EXPECT_NEAR(f.window.x0, -50, 1e-12);
    EXPECT_NEAR(f.window.x1, 70, 1e-12);
    // The gears on the rack sit a pitch radius off the reference line, along it
    // by their contact distance, on the tooth side (where gear 1 is).
    EXPECT_NEAR(kin.states.at(3).x, 15.6 - 15, 1e-12);
    EXPECT_NEAR(kin.states.at(3).y, -40, 1e-12);
    EXPECT_NEAR(kin.states.at(4).x, 15.6 - 20, 1e-12);
    EXPECT_NEAR(kin.states.at(4).y, 60, 1e-12);

    // A root rack lies along +x with its teeth up.
    model::Document root = trainWithRoot(model::ObjectType::Rack);
    const Geo rg = computeLayout(root, cache);
    const Kin rk = placeObjects(root, rg);
    const RackFrame& rf = *rk.states.at(1).rack;
    EXPECT_NEAR(rf.psi, -geometry::kPi / 2, 1e-15);
    EXPECT_EQ(rf.ex, (geometry::Point{1, 0}));
    EXPECT_EQ(rf.ey, (geometry::Point{0, 1}));
}

TEST(Layout, WheelSetsWithUnknownKeysAndHubs) {
    model::Document doc = trainWithRoot(model::ObjectType::Chain);
    doc.objects.at(1).chain = "99Z";
    model::Wheel& w = doc.objects.at(1).wheels[0];
    w.hub = {tw::model::HubSide::Both, 60, 20, {}};  // far wider than the chain allows: trimmed
    model::Wheel& w2 = doc.objects.at(1).wheels[1];
    w2.hole.d = 40;  // no room for the bore on a 12-tooth wheel
    model::DesignObject& belt = hang(doc, model::ObjectType::Belt, 1, model::Connection::Axle);
    belt.belt = "nope";
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    const ObjectGeometry& c = geo.objects.at(1);
    EXPECT_EQ(c.chain->key, "08A");
    EXPECT_EQ(c.count % 2, 0);
    EXPECT_NEAR(c.body, 0.93 * 7.85, 1e-12);
    EXPECT_NEAR(c.chamfer, 10 * geometry::kPi / 180, 1e-12);
    ASSERT_TRUE(c.hubs[0]);
    EXPECT_EQ(warningsOf(geo, 1),
              (std::vector<std::string>{
                  "No room for the secondary wheel centre hole: left out",
                  fmt::format("Primary wheel hub trimmed to Ø {:.2f} mm: the chain needs the room",
                              2 * c.hubLimits[0].rMax)}));
    EXPECT_EQ(geo.objects.at(2).belt->key, "HTD5M");
    EXPECT_TRUE(cache.contains("sprocket|18|12.700000|7.920000"));
    EXPECT_TRUE(cache.contains("pulley|HTD5M|20"));
}

TEST(Layout, RingPairs) {
    // A ring round a 15-tooth pinion needs 8 more teeth: 20 warns, 23 does not.
    for (const int n : {20, 23}) {
        model::Document doc = trainWithRoot();
        hang(doc, model::ObjectType::Internal, 1).N = n;
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const PairRecord& p = geo.pairs.at(2);
        EXPECT_EQ(p.kind, PairKind::RingChild);
        EXPECT_NEAR(p.a, (n - 15), 1e-12);
        EXPECT_EQ(hasWarning(geo, 2, "Internal gear needs at least 8 more teeth than the pinion"),
                  n == 20);
    }
    // A pinion inside a ring with backlash: the play as a turn of the pinion; the
    // ring is cut by its pinion (the cutter is part of its key).
    model::Document doc = trainWithRoot(model::ObjectType::Internal);
    doc.objects.at(1).backlash = 0.2;
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.5).backlash = 0.2;
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    const PairRecord& p = geo.pairs.at(2);
    EXPECT_EQ(p.kind, PairKind::RingParent);
    const auto& e = std::get<RingEngine>(p.engine);
    EXPECT_NEAR(*p.lag, e.lagPinion, 1e-15);
    EXPECT_NEAR(e.gap, 0.1 * std::cos(20 * kDeg) * 2, 1e-12);
    EXPECT_GT(p.contactRatio, 1);
    EXPECT_TRUE(warningsOf(geo, 2).empty());
    bool keyed = false;
    for (const std::string& k : cache.missedKeys())
        keyed |=
            k.rfind("ring|", 0) == 0 && k.find(R"([{"N":15,"x":0.000000}])") != std::string::npos;
    EXPECT_TRUE(keyed);
    // New teeth on the pinion recompute the pinion and the ring it cuts.
    doc.objects.at(2).N = 16;
    computeLayout(doc, cache);
    std::vector<std::string> kinds;
    for (const std::string& k : cache.missedKeys()) kinds.push_back(k.substr(0, k.find('|')));
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"gear", "holes", "ring"}));
}
