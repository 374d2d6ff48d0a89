// Kinematics: rotation forms through meshes and axles, the drive clock, the
// flank rules when an object is turned by hand, live contact points and the
// heads-up lines.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "mechanics/kinematics.h"
#include "train_fixtures.h"

using namespace tw;
using namespace tw::mechanics;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

constexpr double kPi = geometry::kPi;

struct Train : tw::testing::LaidTrain {
    using LaidTrain::LaidTrain;
    const ObjectState& s(ObjectId id) const { return kin.states.at(id); }
};

}  // namespace

TEST(Kinematics, FormsEvaluateAndRate) {
    const Form f{{2, -1}, 0.5};
    EXPECT_DOUBLE_EQ(evalForm(f, {1, 3}), 0.5 + 2 - 3);
    EXPECT_DOUBLE_EQ(evalForm(f, {1}), 2.5);  // a missing angle counts as 0
    EXPECT_DOUBLE_EQ(formRate(f, {6, 1}), 11);
}

TEST(Kinematics, DefaultDocumentClockAndHud) {
    Train t(model::defaultDocument());
    std::vector<double> thetas;
    for (int i = 0; i < 100; ++i) advanceDrives(t.doc, thetas, 0.1, 1);
    EXPECT_NEAR(thetas.at(0), 2 * kPi, 1e-12);
    EXPECT_EQ(hudLines(t.doc, t.geo, t.kin, thetas, std::nullopt).lines,
              std::vector<std::string>{"D1 1 rev"});
    advanceDrives(t.doc, thetas, 10, 0.5);  // half speed
    EXPECT_NEAR(thetas.at(0), 3 * kPi, 1e-12);
    EXPECT_EQ(hudLines(t.doc, t.geo, t.kin, thetas, std::nullopt, true).hint,
              "wheel: zoom · drag: rotate · shift-drag: pan · double-click: fit");
}

TEST(Kinematics, MeshAndAxleForms) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Gear, 1).N = 30;  // 2: mesh at angle 0
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Axle, 0.1).N =
        20;  // 3: on 2's axle, 0.1 ahead
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 2.0).N =
        45;  // 4: mesh at angle 2
    Train t(doc);
    EXPECT_NEAR(objectRpm(t.s(2), t.kin.rpms), -3, 1e-12);
    EXPECT_NEAR(evalForm(t.s(2).rot, {0}), kPi + kPi / 30, 1e-12);
    EXPECT_NEAR(t.s(2).x, 45, 1e-12);
    EXPECT_EQ(t.s(2).level, 0);
    EXPECT_EQ(t.s(3).level, 1);
    EXPECT_NEAR(t.s(3).x, 45, 1e-12);
    for (const double th : {0.0, 1.0, -7.5}) {
        EXPECT_NEAR(evalForm(t.s(3).rot, {th}), evalForm(t.s(2).rot, {th}) + 0.1, 1e-12);
        // Tooth 0 of the parent faces a space of the child along any line of centres:
        // the child's angle at the line of centres w is π + π/NC off the parent's, scaled.
        EXPECT_NEAR(evalForm(t.s(4).rot, {th}),
                    -(15.0 / 45) * th + 2 + kPi + kPi / 45 + 2 * 15.0 / 45, 1e-12);
    }
    EXPECT_NEAR(t.s(4).x, 2 * 30 * std::cos(2.0), 1e-12);
    EXPECT_EQ(t.kin.order, (std::vector<ObjectId>{1, 2, 3, 4}));
}

TEST(Kinematics, FlanksWhenTurningByHand) {
    model::Document doc = trainWithRoot();
    doc.objects.at(1).backlash = 0.2;
    hang(doc, model::ObjectType::Gear, 1).backlash = 0.2;  // 2: the middle gear
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 0.5).backlash =
        0.2;  // 3: the last gear
    Train t(doc);
    const double lag2 = *t.geo.pairs.at(2).lag, lag3 = *t.geo.pairs.at(3).lag;
    // Driven from the root, every mesh carries on its loaded flank; the middle
    // gear turns clockwise, so the last gear's take is negative.
    EXPECT_NEAR(t.s(2).meshRef, lag2, 1e-15);
    EXPECT_NEAR(t.s(3).meshRef, -lag3, 1e-15);
    EXPECT_EQ(t.s(2).flank, 1);

    struct Case {
        ObjectId hand;
        std::set<ObjectId> back;
        double sign2, sign3;
    };
    for (const Case& c : {Case{2, {2}, -1, -1}, Case{3, {2, 3}, -1, 1}}) {
        const Kin kin = placeObjects(t.doc, t.geo, {}, DriveHand{c.hand, ""});
        EXPECT_EQ(kin.back, c.back);
        EXPECT_NEAR(kin.states.at(2).meshRef, c.sign2 * lag2, 1e-15);
        EXPECT_NEAR(kin.states.at(3).meshRef, c.sign3 * lag3, 1e-15);
        // The reference take is the take: both meshes rest on a flank.
        EXPECT_EQ(kin.states.at(2).flank, 1);
    }
    // A take inside the play floats; the other flank is flank −1.
    Slack slack;
    slack.takes[2] = 0.5 * lag2;
    slack.takes[3] = lag3;
    const Kin floating = placeObjects(t.doc, t.geo, {}, std::nullopt, &slack);
    EXPECT_EQ(floating.states.at(2).flank, 0);
    EXPECT_EQ(floating.states.at(3).flank, -1);

    // Reversing drive 1 flips the load everywhere, and a hand direction does the same.
    model::Document reversed = t.doc;
    reversed.drives[0].rpm = -6;
    const Kin rev = placeObjects(reversed, t.geo);
    EXPECT_NEAR(rev.states.at(2).meshRef, -lag2, 1e-15);
    EXPECT_NEAR(rev.states.at(3).meshRef, lag3, 1e-15);
    const Kin dir = placeObjects(t.doc, t.geo, {std::optional<double>(-1)});
    EXPECT_EQ(dir.dirs, std::vector<double>{-1});
    EXPECT_NEAR(dir.states.at(3).meshRef, lag3, 1e-15);
}

TEST(Kinematics, LiveContactsLieOnTheLineOfAction) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.8).N = 31;
    Train t(doc);
    const PairRecord& pr = t.geo.pairs.at(2);
    const auto& e = std::get<ExternalEngine>(pr.engine);
    int total = 0;
    for (int i = 0; i < 50; ++i) {
        const std::vector<double> th{i * 0.0371};
        const auto lc = liveContacts(t.doc, t.geo, t.kin, 2, th);
        ASSERT_TRUE(lc);
        const geometry::Point d = lc->lineEnd - lc->lineStart;
        EXPECT_NEAR(geometry::length(d), e.sHi - e.sLo, 1e-9);
        // The active stretch passes near the pitch point of the pair.
        const geometry::Point pitch = (15.0 / (15 + 31)) * geometry::Point{t.s(2).x, t.s(2).y};
        EXPECT_NEAR(std::abs(geometry::cross(pitch - lc->lineStart, d)) / geometry::length(d), 0,
                    1e-9);
        for (const geometry::Point p : lc->points)
            EXPECT_NEAR(std::abs(geometry::cross(p - lc->lineStart, d)) / geometry::length(d), 0,
                        1e-9);
        EXPECT_GE(lc->points.size(), 1u);
        EXPECT_LE(lc->points.size(), 2u);
        total += static_cast<int>(lc->points.size());
    }
    // On average the contact ratio's worth of pairs is in contact.
    EXPECT_NEAR(total / 50.0, pr.contactRatio, 0.15);
}

TEST(Kinematics, HudForASelectedGear) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Gear, 1).N = 30;
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 1);
    Train t(doc);
    const std::vector<double> th{2 * kPi};
    const HudLines hud = hudLines(t.doc, t.geo, t.kin, th, ObjectId{2});
    ASSERT_EQ(hud.lines.size(), 4u);
    EXPECT_EQ(hud.lines[0], "#2 30T -0.5 rev");
    EXPECT_EQ(hud.lines[1], "#1 15T 1 rev");
    EXPECT_EQ(hud.lines[2], "#3 15T 1 rev");
    const size_t n = liveContacts(t.doc, t.geo, t.kin, 2, th)->points.size() +
                     liveContacts(t.doc, t.geo, t.kin, 3, th)->points.size();
    EXPECT_EQ(hud.lines[3], fmt::format("{} tooth pair{} in contact", n, n == 1 ? "" : "s"));
}

TEST(Kinematics, RackTravelAndAGearOnTheRack) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Rack, 1, model::Connection::Mesh, 0.4);
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 40).N = 20;
    Train t(doc);
    // mm per radian of drive times rpm, once round per minute.
    EXPECT_NEAR(formRate(t.s(2).travel, t.kin.rpms) * 2 * kPi, 2 * kPi * 15 * 6, 1e-9);
    EXPECT_NEAR(2 * kPi * 15 * 6, 565.5, 0.05);
    EXPECT_EQ(objectRpm(t.s(2), t.kin.rpms), 0);
    // The gear on the rack turns in the driving gear's sense at the ratio of the pitch radii.
    EXPECT_NEAR(objectRpm(t.s(3), t.kin.rpms), 6 * 15.0 / 20, 1e-12);
    EXPECT_NEAR(t.s(3).psi, 0.4, 1e-15);
    // A gear on the rack's axle takes the rack's zero form and stands still.
    model::Document axle = doc;
    hang(axle, model::ObjectType::Gear, 2, model::Connection::Axle);
    Train ta(axle);
    EXPECT_EQ(objectRpm(ta.s(4), ta.kin.rpms), 0);
    EXPECT_EQ(ta.s(4).level, 1);
    const std::vector<double> th{1.0};
    const HudLines hud = hudLines(t.doc, t.geo, t.kin, th, ObjectId{2});
    ASSERT_EQ(hud.lines.size(), 4u);
    EXPECT_EQ(hud.lines[0], "#2 rack travel 15 mm");
    EXPECT_EQ(hud.lines[1], "#1 15T 0.16 rev");
}

// Every roller on a wheel sits in one of its seats: the angle of the roller
// about the wheel's centre, less the wheel's turn, is a whole number of pitches.
void expectRollersSeated(const Train& t, ObjectId id, const std::vector<double>& th) {
    const ObjectGeometry& g = t.geo.objects.at(id);
    const ObjectState& s = t.s(id);
    const geometry::ChainPath& path = g.path;
    const double q = evalForm(s.chainParam, th) / (2 * kPi / g.NA);
    const double a = evalForm(s.A, th), b = evalForm(s.B, th);
    int onA = 0, onB = 0;
    for (int i = 0; i < g.count; ++i) {
        double l = std::fmod(q + i, static_cast<double>(g.count));
        if (l < 0) l += g.count;
        const geometry::Point local = path.pos(q + i).point;
        const geometry::Point world =
            geometry::Point{s.x, s.y} + geometry::rotatePoint(local, s.psi);
        auto pitchesOff = [&](geometry::Point c, double turn, double u) {
            const double k = (std::atan2(world.y - c.y, world.x - c.x) - turn) / u;
            return std::abs(k - std::round(k));
        };
        if (l < path.WA - 1e-6) {
            EXPECT_LT(pitchesOff({s.x, s.y}, a, path.uA), 1e-6) << "roller " << i;
            ++onA;
        } else if (l > path.WA + path.L + 1e-6 && l < path.WA + path.L + path.WB - 1e-6) {
            EXPECT_LT(pitchesOff({s.bx, s.by}, b, path.uB), 1e-6) << "roller " << i;
            ++onB;
        }
    }
    EXPECT_GT(onA, 0);
    EXPECT_GT(onB, 0);
    const int seated = seatedCount(g, s, th);
    EXPECT_GE(seated, onA + onB);
    EXPECT_LE(seated, onA + onB + 4);
}

TEST(Kinematics, ChainWheelsTurnAtTheRatioWithRollersSeated) {
    model::Document doc = trainWithRoot(model::ObjectType::Chain);
    doc.objects.at(1).angle = 0.6;
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle);  // turns with the second wheel
    Train t(doc);
    const ObjectGeometry& g = t.geo.objects.at(1);
    EXPECT_NEAR(g.d, 72.7722, 1e-4);
    EXPECT_EQ(g.count, 38);
    EXPECT_NEAR(formRate(t.s(1).B, t.kin.rpms), 1.5 * 6, 1e-12);
    EXPECT_NEAR(objectRpm(t.s(2), t.kin.rpms), 9, 1e-12);
    EXPECT_NEAR(t.s(2).x, 72.7722 * std::cos(0.6), 1e-3);
    EXPECT_NEAR(t.s(1).bx, t.s(2).x, 1e-12);
    for (const double th : {0.0, 0.3, 2.0, -5.1}) expectRollersSeated(t, 1, {th});
    const std::vector<double> th{0.3};
    const HudLines hud = hudLines(t.doc, t.geo, t.kin, th, ObjectId{1});
    ASSERT_EQ(hud.lines.size(), 3u);
    EXPECT_EQ(hud.lines[0], "A 18T 0.05 rev");
    EXPECT_EQ(hud.lines[1], "B 12T 0.07 rev");
    EXPECT_EQ(hud.lines[2],
              fmt::format("{} of 38 rollers seated", seatedCount(t.geo.objects.at(1), t.s(1), th)));
}

TEST(Kinematics, BeltsToothedAndFlat) {
    model::Document doc = trainWithRoot(model::ObjectType::Belt);
    Train toothed(doc);
    EXPECT_NEAR(toothed.geo.objects.at(1).d, 89.49, 1e-3);
    EXPECT_EQ(toothed.geo.objects.at(1).count, 62);
    EXPECT_NEAR(formRate(toothed.s(1).B, toothed.kin.rpms), 6 * 20.0 / 32, 1e-12);
    expectRollersSeated(toothed, 1, {1.7});
    EXPECT_NE(hudLines(toothed.doc, toothed.geo, toothed.kin, {0}, ObjectId{1})
                  .lines[2]
                  .find("belt teeth engaged"),
              std::string::npos);

    doc.objects.at(1).belt = "FLAT";
    Train flat(doc);
    EXPECT_NEAR(flat.geo.objects.at(1).d, 90, 1e-12);
    EXPECT_EQ(flat.geo.objects.at(1).count, 0);
    // The wheels turn at the ratio of the belt's middle-line radii.
    EXPECT_NEAR(formRate(flat.s(1).B, flat.kin.rpms), 6 * (15 + 1.0) / (25 + 1.0), 1e-12);
    EXPECT_EQ(hudLines(flat.doc, flat.geo, flat.kin, {0}, ObjectId{1}).lines,
              (std::vector<std::string>{"A 0 rev", "B 0 rev"}));
}

TEST(Kinematics, RingRoundAPinionTurnsTheSameWayAtHalfSpeed) {
    model::Document doc = trainWithRoot();
    hang(doc, model::ObjectType::Internal, 1, model::Connection::Mesh, 0.3).N = 30;
    Train t(doc);
    EXPECT_NEAR(objectRpm(t.s(2), t.kin.rpms), 3, 1e-12);
    EXPECT_NEAR(t.s(2).x, 15 * std::cos(0.3), 1e-12);  // a = m·(30 − 15)/2
    const auto lc = liveContacts(t.doc, t.geo, t.kin, 2, {0.2});
    ASSERT_TRUE(lc);
    EXPECT_GE(lc->points.size(), 1u);
}
