// Lost motion: the dead band of every mesh, followed frame by frame. Checked
// against what play does to a real train: after a reversal a driven gear
// stands still until its driver has crossed the whole play, gaps close one
// after another down the train, a hand turn reaches the driver only when every
// gap on the way is closed, and however a train was turned, a long run one way
// leaves every mesh on its loaded flank.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mechanics/lost_motion.h"
#include "random_train.h"
#include "train_fixtures.h"

using namespace tw;
using namespace tw::mechanics;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

// The controller's share of the state, driven one refresh at a time.
struct Sim {
    model::Document doc;
    GeometryCache cache;
    Geo geo;
    Kin kin;
    PlayMemory play;
    std::vector<double> thetas;
    std::vector<std::optional<double>> dirs;
    std::optional<DriveHand> hand;
    std::optional<Slack> slack;

    explicit Sim(model::Document d) : doc(std::move(d)) {
        geo = computeLayout(doc, cache);
        thetas.assign(doc.drives.size(), 0.0);
        kin = placeObjects(doc, geo, dirs, hand);
    }
    MotionState state() { return MotionState{doc, geo, kin, play, thetas, dirs, hand, slack}; }
    bool refresh(std::optional<double> handPhase = std::nullopt) {
        return refreshKinematics(state(), handPhase);
    }
    bool to(double theta) {
        thetas.at(0) = theta;
        return refresh();
    }
    double angle(ObjectId id) const {
        const ObjectState& s = kin.states.at(id);
        return evalForm(s.type == ObjKind::Rack ? s.travel : s.rot, thetas);
    }
    double lag(ObjectId child) const { return *geo.pairs.at(child).lag; }
};

// A row of `n` default gears, each meshing the one before, every one with backlash.
model::Document row(int n, double backlash = 0.2) {
    model::Document doc = trainWithRoot();
    doc.objects.at(1).backlash = backlash;
    for (int i = 2; i <= n; ++i)
        hang(doc, model::ObjectType::Gear, i - 1, model::Connection::Mesh, 0.3 * i).backlash =
            backlash;
    return doc;
}

}  // namespace

TEST(LostMotion, ActiveNeedsTheSettingAndSomeBacklash) {
    model::Document doc = row(2);
    EXPECT_TRUE(lostMotionActive(doc));
    doc.settings.lostMotion = false;
    EXPECT_FALSE(lostMotionActive(doc));
    EXPECT_FALSE(lostMotionActive(row(3, 0)));
}

TEST(LostMotion, SingleDriveCoefficient) {
    EXPECT_EQ(singleDriveCoefficient(Form{{-0.5}, 3}), -0.5);
    EXPECT_EQ(singleDriveCoefficient(Form{{2, 1e-13}, 0}), 2);
    EXPECT_FALSE(singleDriveCoefficient(Form{{2, 1e-6}, 0}));  // behind a differential
    EXPECT_FALSE(singleDriveCoefficient(Form{{1e-13}, 0}));    // held fixed
    EXPECT_FALSE(singleDriveCoefficient(Form{{}, 1}));
}

TEST(LostMotion, ReversalLeavesTheChildStandingAcrossThePlay) {
    Sim t(row(2));
    const double lag = t.lag(2);
    EXPECT_NEAR(lag, 0.2 / 15, 1e-4);  // half the play of both gears, over a ratio of 1
    // Driven forwards the child trails on its loaded flank, the edge of its band.
    for (double th = 0; th <= 0.5; th += 0.05) {
        EXPECT_TRUE(t.to(th));
        EXPECT_NEAR(t.slack->phases.at(2), th - lag, 1e-12);
        EXPECT_EQ(t.kin.states.at(2).flank, 1);
    }
    const double top = t.thetas[0], still = t.angle(2);
    // Back through the whole play: the child does not move, its teeth float.
    const int steps = 20;
    for (int i = 1; i < steps; ++i) {
        t.to(top - 2 * lag * i / steps);
        EXPECT_NEAR(t.angle(2), still, 1e-12) << i;
        EXPECT_EQ(t.kin.states.at(2).flank, 0);
    }
    // Beyond it the child follows on the other flank.
    for (const double past : {0.001, 0.1}) {
        t.to(top - 2 * lag - past);
        EXPECT_NEAR(t.angle(2), still + past, 1e-12);  // a ratio of −1: it turns the other way
        EXPECT_EQ(t.kin.states.at(2).flank, -1);
        EXPECT_NEAR(t.slack->phases.at(2), t.thetas[0] + lag, 1e-12);
    }
}

TEST(LostMotion, ThreeGearsTakeUpTheirGapsOneAfterAnother) {
    Sim t(row(3));
    const double lim = t.lag(2);  // all three alike: one band each, in drive-1 angle
    ASSERT_NEAR(t.lag(3), lim, 1e-12);
    t.to(1);
    const double top = 1, middle = t.angle(2), last = t.angle(3);
    double middleMoved = 0, lastMoved = 0;
    const double step = lim / 50;
    for (double back = step; back < 6 * lim; back += step) {
        t.to(top - back);
        if (!middleMoved && std::abs(t.angle(2) - middle) > 1e-12) middleMoved = back;
        if (!lastMoved && std::abs(t.angle(3) - last) > 1e-12) lastMoved = back;
    }
    EXPECT_NEAR(middleMoved, 2 * lim, 1.5 * step);
    EXPECT_NEAR(lastMoved, 4 * lim, 1.5 * step);
}

TEST(LostMotion, HandTurnOnTheLastGearReachesTheDriverLast) {
    Sim t(row(3));
    const double lim = t.lag(2);
    t.to(1);
    const double phase3 = t.slack->phases.at(3);
    EXPECT_NEAR(phase3, 1 - 2 * lim, 1e-12);  // two trailing gaps behind the driver
    const double middle = t.angle(2);
    t.hand = DriveHand{3, ""};
    t.kin = placeObjects(t.doc, t.geo, t.dirs, t.hand, &*t.slack);
    // Turning the last gear forward unloads it: it crosses its own play first.
    const double step = lim / 50;
    double middleMoved = 0, driverMoved = 0;
    for (double turned = step; turned < 6 * lim; turned += step) {
        ASSERT_TRUE(t.refresh(phase3 + turned));
        ASSERT_TRUE(t.slack->handled);
        ASSERT_TRUE(t.slack->theta);
        EXPECT_NEAR(t.slack->phases.at(3), phase3 + turned, 1e-12);
        if (!middleMoved && std::abs(t.angle(2) - middle) > 1e-12) middleMoved = turned;
        if (!driverMoved && std::abs(t.thetas[0] - 1) > 1e-12) driverMoved = turned;
    }
    EXPECT_NEAR(middleMoved, 2 * lim, 1.5 * step);
    EXPECT_NEAR(driverMoved, 4 * lim, 1.5 * step);
    // Once everything is taken up, the driver follows the hand one for one.
    EXPECT_NEAR(t.thetas[0], phase3 + (6 * lim - step) - 2 * lim, 2 * step);
}

TEST(LostMotion, SwitchingOffPutsEveryMeshBackOnItsLoadedFlank) {
    Sim t(row(3));
    t.to(1);
    t.to(1 - 3 * t.lag(2));  // the middle gear is on its other flank, the last one floats
    ASSERT_EQ(t.kin.states.at(2).flank, -1);
    ASSERT_EQ(t.kin.states.at(3).flank, 0);
    const Kin plain = placeObjects(t.doc, t.geo);

    t.doc.settings.lostMotion = false;
    EXPECT_FALSE(t.refresh());
    EXPECT_TRUE(t.play.empty());
    EXPECT_FALSE(t.slack);
    for (ObjectId id : {1, 2, 3}) {
        EXPECT_EQ(t.kin.states.at(id).rot, plain.states.at(id).rot);
        EXPECT_EQ(t.kin.states.at(id).flank, id == 1 ? 0 : 1);
    }
    EXPECT_TRUE(t.refresh());  // off and nothing left to clear
    EXPECT_FALSE(t.slack);

    // On again: the first run has no memory and starts from the loaded flanks.
    t.doc.settings.lostMotion = true;
    EXPECT_TRUE(t.refresh());
    ASSERT_TRUE(t.slack);
    for (ObjectId id : {1, 2, 3})
        EXPECT_NEAR(t.angle(id), evalForm(plain.states.at(id).rot, t.thetas), 1e-12);
}

TEST(LostMotion, NoBacklashRunsThePlainKinematics) {
    Sim t(row(3, 0));
    const Kin before = t.kin;
    EXPECT_TRUE(t.to(2));
    EXPECT_TRUE(t.to(-1));
    EXPECT_FALSE(t.slack);
    for (ObjectId id : {1, 2, 3}) EXPECT_EQ(t.kin.states.at(id).rot, before.states.at(id).rot);
}

TEST(LostMotion, RacksAndAxlesFollowTheirParentExactly) {
    model::Document doc = trainWithRoot();
    doc.objects.at(1).backlash = 0.3;
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle).N = 20;  // 2
    hang(doc, model::ObjectType::Rack, 2, model::Connection::Mesh, 0.5);    // 3
    hang(doc, model::ObjectType::Gear, 3, model::Connection::Mesh, 40);     // 4: on the rack
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 2.5).backlash =
        0.3;  // 5: a band of its own
    Sim t(doc);
    t.to(1);
    t.to(0.9);
    t.to(0.95);
    for (ObjectId id : {2, 3, 4}) EXPECT_EQ(t.slack->phases.at(id), t.thetas[0]) << id;
    EXPECT_FALSE(t.slack->takes.count(2));  // an axle takes nothing
    EXPECT_EQ(t.slack->takes.at(3), 0);
    EXPECT_EQ(t.slack->takes.at(4), 0);
    EXPECT_NE(t.slack->phases.at(5), t.thetas[0]);
    // The rack travels with the gear that drives it: plain kinematics there.
    const Kin plain = placeObjects(t.doc, t.geo);
    EXPECT_NEAR(t.angle(3), evalForm(plain.states.at(3).travel, t.thetas), 1e-12);
    EXPECT_NEAR(t.angle(4), evalForm(plain.states.at(4).rot, t.thetas), 1e-12);
}

TEST(LostMotion, AFailedHandWalkIsDroppedAndTheDriveRuns) {
    Sim t(row(2));
    t.to(0.5);
    t.hand = DriveHand{99, ""};  // no such object: nothing to walk from
    ASSERT_TRUE(t.refresh(0.3));
    EXPECT_FALSE(t.slack->handled);
    EXPECT_FALSE(t.slack->theta);
    EXPECT_EQ(t.thetas[0], 0.5);
    EXPECT_NEAR(t.slack->phases.at(2), 0.5 - t.lag(2), 1e-12);
}

TEST(LostMotionProperty, ALongRunOneWayPutsEveryMeshOnItsLoadedFlank) {
    std::mt19937 rng(1214);
    for (int trial = 0; trial < 40; ++trial) {
        tw::testing::RandomTrainOptions opt;
        opt.objects = 5 + trial % 25;
        opt.maxBacklash = 0.4;
        opt.chains = true;
        opt.planetary = trial % 2 == 0;
        Sim t(tw::testing::randomTrain(rng, opt));
        // Random reversals of the drive.
        std::uniform_real_distribution<double> step(-0.3, 0.3);
        double theta = 0;
        for (int i = 0; i < 30; ++i) {
            theta += step(rng);
            t.to(theta);
        }
        // A long run forwards, in small steps as the frames come.
        for (int i = 0; i < 60; ++i) t.to(theta += 0.05);

        Sim fresh(t.doc);
        fresh.to(theta);
        ASSERT_EQ(t.slack->phases.size(), fresh.slack->phases.size());
        for (const auto& [id, s] : t.kin.states) {
            const ObjectState& f = fresh.kin.states.at(id);
            EXPECT_EQ(s.phase, f.phase) << "trial " << trial << " #" << id;
            EXPECT_EQ(t.angle(id), fresh.angle(id)) << "trial " << trial << " #" << id;
            if (s.meshChild) {
                EXPECT_EQ(s.flank, 1) << "trial " << trial << " #" << id;
            }
        }
    }
}

namespace {

// A default planetary set as the root (sun driven, ring held, carrier out) with
// backlash, a gear on the carrier's axle and a gear meshing that one.
model::Document planetaryTrain() {
    model::Document doc = trainWithRoot(model::ObjectType::Planetary);
    doc.objects.at(1).backlash = 0.2;
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle);     // 2
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 1);  // 3
    return doc;
}

}  // namespace

TEST(LostMotionPlanetary, TheCarrierWaitsForTheSetsPlay) {
    Sim t(planetaryTrain());
    t.to(1);
    const ObjectState& set = t.kin.states.at(1);
    ASSERT_TRUE(set.planetary);
    const double k = *singleDriveCoefficient(set.rot);
    EXPECT_NEAR(k, 12.0 / 42, 1e-12);
    const PlanetaryState& p = *set.planetary;
    const double lim = std::abs(p.setGain * p.setLag / k);
    ASSERT_GT(lim, 1e-4);
    // Driven forwards the carrier trails the sun by the whole band.
    EXPECT_NEAR(t.play.setPhases.at(1), 1 - lim, 1e-12);
    EXPECT_EQ(p.flankSet, 1);
    EXPECT_NEAR(t.slack->sets.at(1), p.setRef, 1e-12);
    EXPECT_EQ(t.slack->phases.at(2), t.play.setPhases.at(1));  // the axle follows the carrier
    const double carrier = t.angle(2);
    const double step = lim / 40;
    double moved = 0;
    for (double back = step; back < 3 * lim && !moved; back += step) {
        t.to(1 - back);
        if (std::abs(t.angle(2) - carrier) > 1e-12) moved = back;
        if (back < 1.9 * lim) {
            EXPECT_EQ(t.kin.states.at(1).planetary->flankSet, 0) << back / lim;
        }
    }
    EXPECT_NEAR(moved, 2 * lim, 1.5 * step);
    EXPECT_EQ(t.kin.states.at(1).planetary->flankSet, -1);
}

TEST(LostMotionPlanetary, AHandOnTheOutputCrossesTheSetBackwards) {
    Sim t(planetaryTrain());
    t.to(1);
    const ObjectState& set = t.kin.states.at(1);
    const double k = *singleDriveCoefficient(set.rot);
    const double lim = std::abs(set.planetary->setGain * set.planetary->setLag / k);
    const double phase2 = t.slack->phases.at(2);
    t.hand = DriveHand{2, ""};
    t.kin = placeObjects(t.doc, t.geo, t.dirs, t.hand, &*t.slack);
    // The carrier trails, so turning it forwards by hand first crosses the set's play.
    const double step = lim / 40;
    double driverMoved = 0;
    for (double turned = step; turned < 4 * lim; turned += step) {
        ASSERT_TRUE(t.refresh(phase2 + turned));
        ASSERT_TRUE(t.slack->handled);
        if (!driverMoved && std::abs(t.thetas[0] - 1) > 1e-12) driverMoved = turned;
    }
    EXPECT_NEAR(driverMoved, 2 * lim, 1.5 * step);

    // A hand on the set itself is not walked: the drive runs as it was.
    t.hand = DriveHand{1, "carrier"};
    const double before = t.thetas[0];
    ASSERT_TRUE(t.refresh(5.0));
    EXPECT_FALSE(t.slack->handled);
    EXPECT_EQ(t.thetas[0], before);
}

TEST(LostMotionPlanetary, NothingBehindADifferentialHasAPhase) {
    model::Document doc = planetaryTrain();
    doc.objects.at(1).roles.ring = model::Role::Input2;
    doc.drives.push_back(model::Drive{2, model::DriveTarget{1, "ring", {}}, 3, {}, {}});
    doc.nextDriveId = 3;
    Sim t(doc);
    t.thetas = {1, 0.5};
    ASSERT_TRUE(t.refresh());
    EXPECT_TRUE(t.slack->phases.count(1));  // its input side is still drive 1's
    EXPECT_FALSE(t.play.setPhases.count(1));
    EXPECT_FALSE(t.slack->phases.count(2));
    EXPECT_FALSE(t.slack->phases.count(3));
    EXPECT_FALSE(t.slack->sets.count(1));
    const Kin plain = placeObjects(t.doc, t.geo);
    for (ObjectId id : {2, 3}) EXPECT_EQ(t.kin.states.at(id).rot, plain.states.at(id).rot);
    // And a hand on a gear behind it cannot reach the driver.
    t.hand = DriveHand{3, ""};
    ASSERT_TRUE(t.refresh(0.2));
    EXPECT_FALSE(t.slack->handled);
}
