// Turning the train by hand against the controller and a manual clock: the
// grabbed member follows the pointer through the smoothing, the driver turns
// by the inverse ratio, the play between is taken up before the driver moves,
// a quick release flings and a slow one lands on the pointer, the animation's
// buttons end it all, and members that cannot turn refuse the grab.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/controller.h"
#include "model/editing.h"
#include "train_fixtures.h"

using namespace tw;
using app::Controller;
using model::ObjectId;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFrameMs = 1000.0 / 60;

// One controller without views or store, driven frame by frame on a manual clock.
class HandTurnTest : public ::testing::Test {
  protected:
    Controller& load(const model::Document& doc) {
        c.emplace(clock, app::Frontend{}, nullptr);
        c->start();
        c->replaceDocument(doc, {.resetHistory = true});
        c->freeze();
        frame();
        return *c;
    }
    void frame() {
        clock.advance(kFrameMs);
        c->frame(clock.now());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    const mechanics::ObjectState& state(ObjectId id) const { return c->kin().states.at(id); }
    mechanics::Point pivot(ObjectId id, std::string_view member = "body") const {
        const auto& s = state(id);
        return member == "B" ? mechanics::Point{s.bx, s.by} : mechanics::Point{s.x, s.y};
    }
    double angle(ObjectId id, std::string_view member = "body") const {
        const auto& s = state(id);
        const mechanics::Form& f = member == "sun"    ? s.planetary->sun
                                   : member == "ring" ? s.planetary->ring
                                   : member == "B"    ? s.B
                                   : member == "A"    ? s.A
                                                      : s.rot;
        return mechanics::evalForm(f, c->thetas());
    }
    // The world point at pointer angle `a`, 20 mm from the member's pivot.
    std::pair<double, double> at(ObjectId id, std::string_view member, double a) const {
        const auto p = pivot(id, member);
        return {p.x + 20 * std::cos(a), p.y + 20 * std::sin(a)};
    }
    bool grab(ObjectId id, std::string_view member, double a) {
        const auto [x, y] = at(id, member, a);
        return c->startTurn(id, member, x, y);
    }
    void point(ObjectId id, std::string_view member, double a) {
        const auto [x, y] = at(id, member, a);
        c->moveTurn(x, y);
    }
    // Drags in `steps` pointer moves one frame apart, then waits `settleFrames` frames.
    void drag(ObjectId id, std::string_view member, double from, double to, int steps,
              int settleFrames = 60) {
        for (int i = 1; i <= steps; ++i) {
            point(id, member, from + (to - from) * i / steps);
            frame();
        }
        frames(settleFrames);
    }

    app::ManualClock clock{5000};
    std::optional<Controller> c;
};

// Three external gears in a row: 20, 30 and 40 teeth. The last turns at
// 20/40 of drive 1, the middle at -20/30.
model::Document threeGears(double backlash = 0) {
    model::Document d = tw::testing::trainWithRoot(model::ObjectType::Gear);
    d.objects.at(1).N = 20;
    d.objects.at(1).backlash = backlash;
    auto& b = tw::testing::hang(d, model::ObjectType::Gear, 1);
    b.N = 30;
    b.backlash = backlash;
    auto& g = tw::testing::hang(d, model::ObjectType::Gear, 2);
    g.N = 40;
    g.backlash = backlash;
    return d;
}

// Grabbing the last gear and dragging it through 60 degrees, across the far
// side of its centre (pointer angles 150 to 210 degrees): the gear follows the
// pointer exactly once settled, half the gap each frame at 60 frames a second;
// the driver turns by the inverse ratio and the middle gear with it.
TEST_F(HandTurnTest, TheDraggedGearFollowsThePointerAndTheDriverTurnsByTheInverseRatio) {
    load(threeGears());
    const double start3 = angle(3), start2 = angle(2), start1 = c->thetas()[0];
    const double from = 150 * kPi / 180, turn = 60 * kPi / 180;
    ASSERT_TRUE(grab(3, "body", from));
    EXPECT_TRUE(c->turning());

    // One pointer move and one frame: half the way (f = 1 - 0.5^(60/60)).
    point(3, "body", from + 0.2);
    frame();  // the first frame after a wake has no elapsed time
    frame();
    EXPECT_NEAR(angle(3) - start3, 0.1, 1e-9);

    drag(3, "body", from + 0.2, from + turn, 12);
    EXPECT_NEAR(angle(3) - start3, turn, 1e-9) << "the gear must sit under the pointer";
    EXPECT_NEAR(c->thetas()[0] - start1, turn * 40 / 20, 1e-8);
    EXPECT_NEAR(angle(2) - start2, -turn * 40 / 30, 1e-8);
    c->endTurn();
    EXPECT_FALSE(c->turning());
    EXPECT_FALSE(c->flinging());
    EXPECT_EQ(c->driveHand()->id, 3u);
    // Turned the positive way, the driver's direction sign became positive.
    ASSERT_FALSE(c->driveDirs().empty());
    EXPECT_EQ(c->driveDirs()[0], 1.0);
}

// With play in both meshes and every mesh on its loaded flank, the last gear
// turned one way pushes the train at once; turned the other way it first
// crosses its own play, then the middle gear crosses its play, and only then
// does the driver move.
TEST_F(HandTurnTest, WithBacklashThePlayIsTakenUpBeforeTheDriverMoves) {
    load(threeGears(0.2));
    const double lim2 = state(2).meshLag / (20.0 / 30), lim3 = state(3).meshLag / (20.0 / 40);
    ASSERT_GT(lim2, 0);
    ASSERT_GT(lim3, 0);
    // In the last gear's own angle: its play alone, then both.
    const double ownPlay = 2 * lim3 * 0.5, bothPlays = 2 * (lim2 + lim3) * 0.5;

    struct Free {
        double middle = -1, driver = -1;  // gear turned before each started to move
    };
    auto freeTravel = [&](double sign) {
        c->resetAnimation();  // every mesh back on its loaded flank
        frames(2);
        const double a0 = angle(3), m0 = angle(2), t0 = c->thetas()[0];
        EXPECT_TRUE(grab(3, "body", 0));
        Free out;
        const double step = bothPlays / 40;
        for (int i = 1; i <= 80; ++i) {
            point(3, "body", sign * step * i);
            frames(40);
            const double turned = std::abs(angle(3) - a0);
            if (out.middle < 0 && std::abs(angle(2) - m0) > 1e-9) out.middle = turned;
            if (out.driver < 0 && std::abs(c->thetas()[0] - t0) > 1e-9) out.driver = turned;
        }
        EXPECT_NEAR(std::abs(angle(3) - a0), 80 * step, 1e-9) << "the gear follows the pointer";
        c->endTurn();
        return out;
    };
    const Free up = freeTravel(1), down = freeTravel(-1);
    const Free& pushing = up.driver < down.driver ? up : down;
    const Free& freeing = up.driver < down.driver ? down : up;
    const double step = bothPlays / 40;
    EXPECT_LE(pushing.driver, step + 1e-12)
        << "pushing on the loaded flank moves the driver at once";
    EXPECT_NEAR(freeing.middle, ownPlay, step) << "the middle gear waits for the last gap";
    EXPECT_NEAR(freeing.driver, bothPlays, step) << "the driver waits for both gaps";
}

// A quick flick leaves the train spinning, slowing with a time constant of
// 0.7 s until below 0.05 rad/s; a release after the pointer has rested lands
// the gear exactly on the pointer and starts nothing.
TEST_F(HandTurnTest, AQuickReleaseFlingsAndASlowOneLandsOnThePointer) {
    load(threeGears());
    ASSERT_TRUE(grab(1, "body", 0));
    for (int i = 1; i <= 6; ++i) {
        point(1, "body", 0.1 * i);
        frame();
    }
    c->endTurn();
    ASSERT_TRUE(c->flinging());
    const double v0 = c->flingVelocity();
    EXPECT_GT(v0, 1);
    EXPECT_LE(v0, 40);
    const double theta0 = c->thetas()[0];
    frames(30);  // half a second
    EXPECT_NEAR(c->flingVelocity(), v0 * std::exp(-0.5 / 0.7), 1e-9);
    EXPECT_GT(c->thetas()[0], theta0 + 0.5 * v0 * std::exp(-0.5 / 0.7));
    int n = 0;
    double last = c->flingVelocity();
    while (c->flinging() && ++n < 1000) {
        last = c->flingVelocity();
        frame();
    }
    EXPECT_FALSE(c->flinging());
    EXPECT_GE(last, 0.05);
    EXPECT_NEAR(last * std::exp(-kFrameMs / 1000 / 0.7), 0.05, 0.002) << "ends just below 0.05";
    const double spun = c->thetas()[0] - theta0;
    EXPECT_NEAR(spun, v0 * 0.7, 0.05 * v0 * 0.7) << "a decaying spin covers about v0 times 0.7 s";
    EXPECT_FALSE(c->moving()) << "a finished fling asks for no more frames";

    // The pointer rests 0.1 s before the release: no fling, the gear lands on it.
    const double before = angle(1);
    ASSERT_TRUE(grab(1, "body", 1));
    point(1, "body", 1.4);
    frame();
    frame();
    clock.advance(100);
    c->endTurn();
    EXPECT_FALSE(c->flinging());
    EXPECT_NEAR(angle(1) - before, 0.4, 1e-9);
}

// A sun and a ring (carrier held) each follow the hand about the set's own
// centre, which here lies away from the world's origin.
TEST_F(HandTurnTest, ASetsSunAndRingTurnAboutTheSetsCentre) {
    model::Document d = tw::testing::trainWithRoot(model::ObjectType::Gear);
    tw::testing::hang(d, model::ObjectType::Gear, 1);
    tw::testing::hang(d, model::ObjectType::Planetary, 2, model::Connection::Axle);
    model::setRole(d, 3, "carrier", tw::model::Role::Fixed);
    model::setRole(d, 3, "ring", tw::model::Role::Output);
    load(d);
    ASSERT_GT(std::hypot(pivot(3).x, pivot(3).y), 1);
    for (const char* member : {"sun", "ring"}) {
        SCOPED_TRACE(member);
        const double before = angle(3, member);
        ASSERT_TRUE(grab(3, member, 2.0));
        drag(3, member, 2.0, 2.5, 5);
        EXPECT_NEAR(angle(3, member) - before, 0.5, 1e-9);
        clock.advance(200);
        c->endTurn();
    }
}

// A chain set's secondary wheel turns about its own centre.
TEST_F(HandTurnTest, AChainSetsSecondWheelTurnsAboutItsOwnCentre) {
    model::Document d = tw::testing::trainWithRoot(model::ObjectType::Gear);
    tw::testing::hang(d, model::ObjectType::Chain, 1, model::Connection::Axle);
    load(d);
    ASSERT_GT(std::hypot(pivot(2, "B").x - pivot(2, "A").x, pivot(2, "B").y - pivot(2, "A").y), 1);
    const double before = angle(2, "B");
    ASSERT_TRUE(grab(2, "B", -1.0));
    drag(2, "B", -1.0, -0.7, 5);
    EXPECT_NEAR(angle(2, "B") - before, 0.3, 1e-9);
}

// What may not be grabbed: anything while the animation runs, a planet, a
// fixed member, a rack, an unknown member or object.
TEST_F(HandTurnTest, PressesThatCannotTurnRefuseAndChangeNothing) {
    model::Document d = tw::testing::trainWithRoot(model::ObjectType::Gear);
    tw::testing::hang(d, model::ObjectType::Planetary, 1,
                      model::Connection::Axle);  // sun input, carrier output, ring fixed
    tw::testing::hang(d, model::ObjectType::Rack, 1);
    load(d);
    struct Case {
        ObjectId id;
        const char* member;
        bool running;
    };
    const Case cases[] = {
        {1, "body", true},  {2, "planet:0", false}, {2, "ring", false},  {2, "carrier", false},
        {3, "body", false}, {1, "A", false},        {99, "body", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " " + k.member);
        if (k.running) c->togglePlay();
        const std::vector<double> thetas = c->thetas();
        EXPECT_FALSE(c->startTurn(k.id, k.member, 5, 5));
        EXPECT_FALSE(c->turning());
        EXPECT_FALSE(c->driveHand().has_value());
        EXPECT_EQ(c->thetas(), thetas);
        if (k.running) c->freeze();
    }
    EXPECT_TRUE(c->startTurn(2, "sun", 5, 5)) << "the set's input can be turned";
}

// Start/Stop, Freeze and Reset each end a fling; starting and Reset also
// give the drives back their own directions and forget the hand.
TEST_F(HandTurnTest, TheAnimationsButtonsEndAFling) {
    struct Case {
        const char* name;
        void (Controller::*action)();
        bool clearsHand;
    };
    const Case cases[] = {
        {"start", &Controller::togglePlay, false},  // from stopped: starts again
        {"freeze", &Controller::freeze, false},
        {"reset", &Controller::resetAnimation, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        load(threeGears(0.2));
        ASSERT_TRUE(grab(2, "body", 0));
        for (int i = 1; i <= 4; ++i) {
            point(2, "body", -0.15 * i);
            frame();
        }
        c->endTurn();
        ASSERT_TRUE(c->flinging());
        ASSERT_EQ(c->driveDirs().at(0),
                  1.0);  // the middle gear turned back drives drive 1 forwards
        (*c.*k.action)();
        EXPECT_FALSE(c->flinging());
        const bool started = k.action == &Controller::togglePlay;
        EXPECT_EQ(!c->driveHand().has_value(), k.clearsHand || started);
        EXPECT_EQ(c->driveDirs().empty(), k.clearsHand || started);
        if (k.clearsHand) {
            EXPECT_EQ(c->thetas()[0], 0);
        }
        const std::vector<double> thetas = c->thetas();
        if (!started) {
            frames(5);
            EXPECT_EQ(c->thetas(), thetas) << "nothing spins on";
        }
    }
}

}  // namespace
