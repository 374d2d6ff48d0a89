// The 2D camera: grid spacing, zoom readout, fitting, transitions, wheel zoom, pointer gestures.
#include <gtest/gtest.h>

#include <cmath>

#include "views/view_frame.h"

using namespace tw::views;

TEST(ViewFrame, GridSpacingForBothUnitSystems) {
    struct Case {
        double s;
        bool imperial;
        // Always in millimetres, also for the imperial cases: 25.4 is one inch, 304.8 one foot,
        // 6.35 a quarter inch.
        double major;
        int sub;
    } cases[] = {
        {kRealSize, false, 10, 4}, {kRealSize, true, 25.4, 8}, {0.01, false, 1, 10},
        {100, false, 1000, 4},     {3.0, true, 304.8, 8},      {40, true, 3657.6, 8},
        {0.02, true, 6.35, 8},     {0.05, true, 12.7, 8},
    };
    for (const auto& c : cases) {
        const GridSpacing g = gridSpacing(c.s, c.imperial);
        EXPECT_NEAR(g.major, c.major, 1e-9) << c.s << (c.imperial ? " in" : " mm");
        EXPECT_EQ(g.sub, c.sub) << c.s;
    }
    // A scale that is not a number falls back to the default spacing.
    EXPECT_EQ(gridSpacing(NAN, false), GridSpacing{});
}

TEST(ViewFrame, ZoomReadout) {
    EXPECT_EQ(zoomReadout(kRealSize), "SCALE 100%");
    // The percentage is kRealSize divided by the scale, so four times as many units per pixel
    // reads a quarter. Below 1% the readout keeps two decimals.
    EXPECT_EQ(zoomReadout(kRealSize * 4), "SCALE 25%");
    EXPECT_EQ(zoomReadout(kRealSize * 40), "SCALE 2.5%");
    EXPECT_EQ(zoomReadout(kRealSize * 200), "SCALE 0.50%");
    EXPECT_EQ(zoomReadout(kRealSize * 300), "SCALE 0.33%");
}

TEST(ViewFrame, ApplyCentresTheBoxAndPublishesTheView) {
    ViewFrame v;
    int calls = 0;
    double published = 0;
    v.onView = [&](const WorldRect&, double s) {
        ++calls;
        published = s;
    };
    // The height needs 200 / 200 = 1 unit per pixel and the width only 200 / 400 = 0.5; the larger
    // wins, and the spare width shows world from -200 to 200.
    v.setSurfaceSize(400, 200);  // the 200×200 box is limited by the height
    EXPECT_DOUBLE_EQ(v.pxPerUnit(), 1);
    EXPECT_DOUBLE_EQ(published, 1);
    const WorldRect r = v.visibleWorld();
    EXPECT_DOUBLE_EQ(r.x0, -200);
    EXPECT_DOUBLE_EQ(r.x1, 200);
    EXPECT_DOUBLE_EQ(r.y0, -100);
    EXPECT_DOUBLE_EQ(r.y1, 100);
    // A surface 1 px high does nothing more and cannot restore a view.
    const int before = calls;
    v.setSurfaceSize(400, 1);
    EXPECT_EQ(calls, before);
    EXPECT_FALSE(v.restore(0, 0, 0.5));
}

TEST(ViewFrame, SetViewAnimatesWithAnEasedTransition) {
    ViewFrame v;
    v.setSurfaceSize(100, 100);
    // Gives the frame clock its zero before the transition starts, so that 210 and 420 below are
    // times since its start.
    v.step(0);
    v.setView({0, 10, 0, 10}, true);
    EXPECT_TRUE(v.animating());
    v.step(210);  // halfway in time: 1 - 0.5³ of the way
    const double e = 1 - std::pow(0.5, 3);
    // The eased share is 0.875, so the width has gone from 200 to 34.8 on its way to 11.2, which
    // is the 10 units asked for plus 0.6 on each side.
    EXPECT_NEAR(v.box().w, 200 + (11.2 - 200) * e, 1e-9);
    v.step(420);
    EXPECT_FALSE(v.animating());
    EXPECT_NEAR(v.box().w, 11.2, 1e-12);
    EXPECT_NEAR(v.box().x, 5 - 5.6, 1e-12);
    // The box counts y downwards and the world upwards, so the world centre at y = 5 lies at -5
    // here.
    EXPECT_NEAR(v.box().y, -5 - 5.6, 1e-12);
    v.setScale(kRealSize, false);
    EXPECT_NEAR(v.pxPerUnit(), kRealSize, 1e-15);
    EXPECT_TRUE(v.restore(3, 4, 0.5));
    EXPECT_NEAR(v.pxPerUnit(), 0.5, 1e-15);
    const WorldRect r = v.visibleWorld();
    EXPECT_NEAR((r.x0 + r.x1) / 2, 3, 1e-12);
    EXPECT_NEAR((r.y0 + r.y1) / 2, 4, 1e-12);
}

TEST(ViewFrame, WheelZoomKeepsThePointUnderTheCursorAndClamps) {
    ViewFrame v;
    v.setSurfaceSize(200, 200);
    double wx0, wy0, wx1, wy1;
    // The point is off the centre on both axes, so a zoom about the middle of the view would fail
    // the comparison below.
    v.clientToWorld(150, 40, wx0, wy0);
    v.wheel(150, 40, 100, false);
    EXPECT_NEAR(v.box().w, 200 * std::exp(0.15), 1e-9);
    v.clientToWorld(150, 40, wx1, wy1);
    EXPECT_NEAR(wx1, wx0, 1e-9);
    EXPECT_NEAR(wy1, wy0, 1e-9);
    // Far more turns than the limit needs: the box stops at 100000 units wide, and at 0.2 in the
    // other direction.
    for (int i = 0; i < 200; ++i) v.wheel(100, 100, 1000, false);
    EXPECT_NEAR(v.box().w, 100000, 1e-6);
    v.wheel(100, 100, 1000, false);
    EXPECT_NEAR(v.box().w, 100000, 1e-6);
    for (int i = 0; i < 400; ++i) v.wheel(100, 100, -1000, true);
    EXPECT_NEAR(v.box().w, 0.2, 1e-9);
}

TEST(ViewFrame, ClicksPansAndTurningDrags) {
    ViewFrame v;
    v.setSurfaceSize(200, 200);
    int clicks = 0, ends = 0, moves = 0;
    bool turn = false;
    v.onClick = [&](int, const PointerEvent&) { ++clicks; };
    // The answer decides what a drag becomes: true makes it a turn, false leaves it a pan. It is
    // read through the reference, so setting turn later changes the next press.
    v.onDragStart = [&](int, double, double, const PointerEvent&) { return turn; };
    v.onDragMove = [&](double, double, const PointerEvent&) { ++moves; };
    v.onDragEnd = [&] { ++ends; };

    v.press({10, 10, 1}, 0);
    v.move({13, 12, 1});  // 3.6 px: still a click
    v.release({13, 12, 1});
    EXPECT_EQ(clicks, 1);

    v.press({10, 10, 1}, 0);
    v.move({30, 10, 1});  // a pan: the box follows, smoothed, and never clicks
    EXPECT_TRUE(v.grabbing());
    EXPECT_FALSE(v.turning());
    v.release({30, 10, 1});
    EXPECT_EQ(clicks, 1);
    // The glide asks for frames until it arrives, even on a still design.
    EXPECT_TRUE(v.animating());
    v.step(0);
    for (double t = 16; t < 2000; t += 16) v.step(t);
    // At 1 unit per pixel, dragging 20 px to the right moves the box 20 units to the left, from
    // -100 to -120.
    EXPECT_NEAR(v.box().x, -100 - 20, 1e-6);
    EXPECT_FALSE(v.animating());

    v.press({10, 10, 1}, 0);
    v.cancel();
    EXPECT_EQ(clicks, 1);

    turn = true;
    v.press({10, 10, 1}, 7);
    EXPECT_TRUE(v.turning());  // a turn shows the closed hand from the press on
    v.move({40, 40, 1});
    v.release({40, 40, 1});
    // Both counters run from the start of the test, so the pan and the cancelled press before this
    // reported no drag move and no drag end.
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(clicks, 1);
    v.press({10, 10, 3}, 0);  // the secondary button does nothing
    v.release({10, 10, 3});
    EXPECT_EQ(clicks, 1);
}
