// The rack outline against its closed-form area and corners, the window of the
// reference racks, the tooth range following the shift, and the travel wrap.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/rack.h"

using namespace tw::geometry;

namespace {

double signedArea(const std::vector<Segment>& segs) {
    double a = 0;
    for (const auto& s : segs) a += cross(s.p0, s.p3) / 2;  // all straight
    return a;
}

bool closed(const std::vector<Segment>& segs) {
    for (size_t k = 0; k < segs.size(); ++k)
        if (length(segs[k].p3 - segs[(k + 1) % segs.size()].p0) > 1e-12) return false;
    return true;
}

const double kDeg = kPi / 180;

}  // namespace

TEST(RackProfile, RecordNumbers) {
    const RackProfile r = rackProfile(2, 20 * kDeg, 3);
    EXPECT_NEAR(r.p, 2 * kPi, 1e-15);
    EXPECT_EQ(r.ha, 2);
    EXPECT_EQ(r.hf, 2.5);
    EXPECT_EQ(r.body, 6);
    EXPECT_NEAR(r.wt, kPi / 2 - 2 * std::tan(20 * kDeg), 1e-15);
    EXPECT_NEAR(r.wr, kPi / 2 + 2.5 * std::tan(20 * kDeg), 1e-15);
    for (double body : {0.0, -1.0, std::nan("")}) EXPECT_EQ(rackProfile(2, 0.3, body).body, 6);
}

TEST(RackOutline, OneToothIsEightSegmentsClockwise) {
    const RackProfile r = rackProfile(2, 20 * kDeg);
    const RackOutline o = r.outline(3, 3);
    ASSERT_EQ(o.segs.size(), 8u);
    using T = SegType;
    EXPECT_EQ(o.types,
              (std::vector<T>{T::Rim, T::Root, T::Line, T::Tip, T::Line, T::Root, T::Rim, T::Rim}));
    EXPECT_TRUE(closed(o.segs));
    const double c = 3.5 * r.p;
    EXPECT_EQ(o.segs[0].p0, (Point{3 * r.p, -2.5 - 6}));
    EXPECT_NEAR(o.segs[3].p0.x, c - r.wt, 1e-12);
    EXPECT_NEAR(o.segs[3].p3.x, c + r.wt, 1e-12);
    EXPECT_EQ(o.segs[3].p0.y, 2);
    // Clockwise: negative area of body plus one trapezoidal tooth.
    EXPECT_NEAR(signedArea(o.segs), -(r.p * 6 + (r.wt + r.wr) * 4.5), 1e-9);
}

TEST(RackOutline, ManyTeethAndAReversedRange) {
    const RackProfile r = rackProfile(1.5, 25 * kDeg, 4);
    const RackOutline o = r.outline(-5, 4);
    ASSERT_EQ(o.segs.size(), 4u * 10 + 4);
    EXPECT_TRUE(closed(o.segs));
    EXPECT_NEAR(signedArea(o.segs), -(10 * r.p * r.body + 10 * (r.wt + r.wr) * 2.25 * 1.5), 1e-9);
    // A last index before the first gives the first tooth alone.
    EXPECT_EQ(r.outline(2, -7).segs.size(), 8u);
    // However far apart the indices, the outline is limited.
    EXPECT_EQ(r.outline(0, 1LL << 60).segs.size(), static_cast<size_t>(4 * kMaxRackTeeth + 4));
}

TEST(RackOutline, SteepPressureAnglesNeverCrossThemselves) {
    // Along the toothed edge the outline must run left to right; above
    // arctan(π/5) the root pieces would otherwise run backwards, and above
    // arctan(π/4) the tip too.
    for (double deg : {20.0, 32.0, 33.0, 38.0, 39.0, 44.7}) {
        SCOPED_TRACE(deg);
        const RackProfile r = rackProfile(2, deg * kDeg);
        const RackOutline o = r.outline(0, 4);
        EXPECT_TRUE(closed(o.segs));
        for (size_t k = 1; k + 3 < o.segs.size(); ++k)
            EXPECT_GE(o.segs[k].p3.x, o.segs[k].p0.x - 1e-12) << k;
        // The rising flank keeps the pressure angle: dx/dy = tan α.
        const Segment& flank = o.segs[2];
        const Point d = flank.p3 - flank.p0;
        EXPECT_NEAR(d.x / d.y, std::tan(deg * kDeg), 1e-12);
        // Nothing of the tooth lies outside its pitch cell or above the tip line.
        for (const auto& s : o.segs) EXPECT_LE(s.p0.y, r.ha + 1e-12);
    }
}

TEST(RackWindow, LengthModeTwelveTeethAroundOnePinion) {
    const double p = 2 * kPi;
    RackWindowInput in;
    in.pitch = p;
    in.teeth = 12;
    in.mode = RackMode::Length;
    in.tipRadii = {17};
    const RackWindow w = rackWindow(in);
    ASSERT_TRUE(w.k0);
    EXPECT_EQ(*w.k0, -6);
    EXPECT_NEAR(w.x0, -6 * p, 1e-12);
    EXPECT_NEAR(w.x1, 6 * p, 1e-12);
    EXPECT_EQ(w.teeth, 12);
    // The shift does not move a fixed rack's teeth.
    for (double s : {0.0, 3.3, -40.0}) EXPECT_EQ(rackToothRange(w, p, s), (ToothRange{-6, 5}));
    // Period 10p around 0.
    struct Case {
        double t, shown;
    } cases[] = {{0, 0},          {4.9 * p, 4.9 * p}, {5.1 * p, -4.9 * p}, {-5.2 * p, 4.8 * p},
                 {23 * p, 3 * p}, {-23 * p, -3 * p}};
    for (const auto& c : cases) EXPECT_NEAR(wrapRackTravel(w, p, c.t), c.shown, 1e-9) << c.t;
}

TEST(RackWindow, FadeModeFollowsTheTipRadius) {
    const double p = 2 * kPi;
    RackWindowInput in;
    in.pitch = p;
    in.tipRadii = {17};
    const RackWindow w = rackWindow(in);
    EXPECT_EQ(w.mode, RackMode::Fade);
    EXPECT_NEAR(w.x0, -(17 + p), 1e-12);
    EXPECT_NEAR(w.x1, 17 + p, 1e-12);
    EXPECT_NEAR(w.autoMargin, 17 + p, 1e-12);
    EXPECT_EQ(w.teeth, static_cast<long long>(std::floor((34 + 2 * p) / p)));
    EXPECT_EQ(w.teeth, 7);
    EXPECT_FALSE(w.k0);
    // Travel is not wrapped outside "length".
    EXPECT_EQ(wrapRackTravel(w, p, 1234.5), 1234.5);
}

TEST(RackWindow, ContactsAndMargins) {
    RackWindowInput in;
    in.pitch = 2 * kPi;
    in.contacts = {-40, 60};
    in.tipRadii = {17, 11, 30};
    in.endMargin = 10;
    in.mode = rackModeFromName("cut");
    RackWindow w = rackWindow(in);
    EXPECT_EQ(w.mode, RackMode::Cut);
    EXPECT_EQ(w.lo, -40);
    EXPECT_EQ(w.hi, 60);
    EXPECT_EQ(w.x0, -50);
    EXPECT_EQ(w.x1, 70);
    EXPECT_NEAR(w.autoMargin, 30 + 2 * kPi, 1e-12);
    // The parent's contact point (0) always belongs to the stretch.
    in.contacts = {25, 40};
    in.endMargin = -3;  // a negative margin counts as none
    w = rackWindow(in);
    EXPECT_EQ(w.lo, 0);
    EXPECT_EQ(w.x0, 0);
    EXPECT_EQ(w.x1, 40);
    EXPECT_EQ(rackModeFromName("sideways"), RackMode::Fade);
}

TEST(RackWindow, ToothRangeStepsOneToothPerPitchOfShift) {
    const double p = 2 * kPi;
    RackWindowInput in;
    in.pitch = p;
    in.tipRadii = {17};
    const RackWindow w = rackWindow(in);
    const ToothRange r0 = rackToothRange(w, p, 0);
    EXPECT_EQ(r0.last - r0.first + 1, w.teeth);
    for (int k = -5; k <= 5; ++k)
        for (double f : {0.0, 0.3, 0.49, 0.51, 0.9}) {
            const double s = (k + f) * p;
            const ToothRange r = rackToothRange(w, p, s);
            EXPECT_EQ(r.last - r.first + 1, w.teeth);
            // Whole teeth centred on the window as seen under the shift: the
            // built stretch, moved by s, has its middle within half a pitch of
            // the window's middle.
            const double mid = (r.first + r.last + 1) * p / 2 + s;
            EXPECT_LE(std::fabs(mid - (w.x0 + w.x1) / 2), p / 2 + 1e-9) << s;
            EXPECT_EQ(rackToothRange(w, p, s + p).first, r.first - 1) << s;
        }
}

TEST(RackWindow, ShortLengthRackWrapsOverItsWholeLength) {
    // A rack shorter than its gears' spread cannot reach a pitch past every
    // contact: it wraps by its own length.
    const double p = kPi;
    RackWindowInput in;
    in.pitch = p;
    in.teeth = 3;
    in.mode = RackMode::Length;
    in.contacts = {40};
    const RackWindow w = rackWindow(in);
    const double t = wrapRackTravel(w, p, 1000);
    const double C = ((w.hi + p - w.x1) + (w.lo - p - w.x0)) / 2;
    EXPECT_LE(std::fabs(t - C), 1.5 * p + 1e-9);
    EXPECT_NEAR(std::remainder(t - 1000, 3 * p), 0, 1e-9);
}

TEST(RackWindow, StrangeInputsStayBounded) {
    RackWindowInput in;
    in.pitch = 2 * kPi;
    in.contacts = {1e300, std::nan(""), -INFINITY};
    in.tipRadii = {INFINITY, 5};
    RackWindow w = rackWindow(in);
    EXPECT_EQ(w.teeth, kMaxRackTeeth);
    EXPECT_EQ(w.lo, 0);
    EXPECT_EQ(w.hi, 1e300);
    const ToothRange r = rackToothRange(w, in.pitch, std::nan(""));
    EXPECT_EQ(r.last - r.first + 1, kMaxRackTeeth);

    in.mode = RackMode::Length;
    for (double teeth : {0.0, -4.0, std::nan(""), 1e18}) {
        in.teeth = teeth;
        w = rackWindow(in);
        EXPECT_GE(w.teeth, 1);
        EXPECT_LE(w.teeth, kMaxRackTeeth);
        EXPECT_TRUE(std::isfinite(wrapRackTravel(w, in.pitch, 12.0)));
    }
}
