// The numeric field's logic without a display: typed texts, steps and
// sideways drags against the values the setter receives, the bad mark and the
// shown text.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "views/field.h"
#include "views/panel_texts.h"

using namespace tw::views;
using tw::mechanics::Quantity;
using tw::mechanics::UnitContext;
using tw::mechanics::UnitSystem;

namespace {

// Drives FieldLogic through commit, stepBy and press, move, release, and compares what its setter
// receives with expected numbers. A Probe holds the bound value: getter and setter share one
// number, so a value that was sent is what the field reads next. Small builders make the
// FieldOptions, and a table row joins them with a start value and one action, which std::visit
// hands to the matching act overload. Separate tests cover the bad mark, the shown text, the click
// threshold and read-only fields.
constexpr double kDeg = std::numbers::pi / 180;

// The value a field is bound to, and every call of its setter.
struct Probe {
    double value = 0;
    struct Sent {
        double value;
        FieldFlags flags;
    };
    std::vector<Sent> sent;

    // Both lambdas capture this, so the Probe must stay in place and outlive the FieldLogic built
    // from the returned options; the tests declare the Probe first for that reason.
    FieldOptions bind(FieldOptions o) {
        o.get = [this] { return value; };
        o.set = [this](double v, FieldFlags f) {
            sent.push_back({v, f});
            // Stored after recording, so text() and later input see the new value, as with a real
            // model.
            value = v;
        };
        return o;
    }
};

FieldOptions length(UnitSystem s) {
    FieldOptions o;
    o.quantity = Quantity::Length;
    // Captures s by value because the lambda runs after this function has returned. The 4 is the
    // pixels per millimetre: "40px" commits 10.
    o.context = [s] { return UnitContext{s, 4, {}}; };
    return o;
}
FieldOptions of(Quantity q) {
    FieldOptions o;
    o.quantity = q;
    return o;
}
// The default minimum lies far below the values used here, so it acts as no limit.
FieldOptions integer(double min = -1e9) {
    FieldOptions o;
    o.integer = true;
    o.min = fixedLimit(min);
    return o;
}
FieldOptions withDrag(FieldOptions o, DragRange r) {
    o.drag = r;
    return o;
}
FieldOptions withSuffix(FieldOptions o) {
    o.suffix = [] { return "x"; };
    return o;
}
FieldOptions microns() {
    FieldOptions o;
    // First the stored value to the shown one, then the way back: 0.002 is shown as 2, and a typed
    // 5 is stored as 0.005.
    o.view = FieldView{[](double v) { return v * 1000; }, [](double v) { return v / 1000; }, "µm"};
    return o;
}
FieldOptions diametralPitch() {
    FieldOptions o;
    // The same reciprocal serves both ways: a typed 10 is stored as 25.4 / 10 = 2.54. A larger
    // shown number means a smaller stored one.
    o.view =
        FieldView{[](double m) { return 25.4 / m; }, [](double p) { return 25.4 / p; }, "1/in"};
    return o;
}

struct Type {
    std::string text;
    bool shift = false;
};
struct Step {
    int dir;
    bool shift = false;
};
struct Drag {
    double dx;
    bool shift = false;
};

// One row of the table. Rows are filled by position, so the order of the fields matters; the two
// flags are compared with those of the last value sent.
struct Case {
    const char* what;
    FieldOptions options;
    double start;
    std::variant<Type, Step, Drag> action;
    std::optional<double> committed;  // the last value sent, none when nothing is sent
    bool shiftFlag = false;
    bool liveFlag = false;
};

void act(FieldLogic& f, const Type& t) {
    EXPECT_TRUE(f.commit(t.text, t.shift)) << f.error();
}
void act(FieldLogic& f, const Step& s) {
    f.stepBy(s.dir, s.shift);
}
// Presses at x = 100 and ends dx further on. Values sent on the way are not compared, just the
// last one. Release must report a drag even when nothing was sent, as with 30 px under Shift.
void act(FieldLogic& f, const Drag& d) {
    f.press(100, 50);
    // A drag passes through intermediate points on its way.
    const int n = 8;
    for (int i = 1; i <= n; ++i) f.move(100 + d.dx * i / n, 51, d.shift);
    EXPECT_TRUE(f.release()) << "a move this far is a drag";
}

}  // namespace

TEST(FieldLogic, TypedStepsAndDragsCommitTheseValues) {
    // Full ranges span 400 px. On this logarithmic one, 200 px from 0.2 ends at sqrt(0.2 * 12),
    // about 1.55; on the linear range from -60 to 60, 100 px add 30, so 6 becomes 36, and a tenth
    // of that with Shift, giving 9.
    const DragRange logModule{0.2, 12, true, 0};
    // Shift means ten steps for lengths, integers and torque (metric 5 goes to 15), but a finer
    // step for angles: 22.5 degrees without it, 1 degree with it. Typed integers are rounded
    // before the limit applies: 2.6 becomes 3, then 4. Without a range a step takes 12 px and a
    // part step is dropped in both directions, so 30 px give 12 from 10 and -30 px give 8.
    // Shift+Enter sends even an unchanged value, where plain Enter sends nothing.
    const std::vector<Case> cases = {
        // Typing.
        {"suffix ignored", withSuffix(of(Quantity::Plain)), 3, Type{"12.5 (x)"}, 12.5},
        {"units in a sum", length(UnitSystem::Metric), 1, Type{"10mm+0.5in"}, 22.7},
        {"bare number in inches", length(UnitSystem::Imperial), 1, Type{"2"}, 50.8},
        {"pixels at 4 px/mm", length(UnitSystem::Metric), 1, Type{"40px"}, 10},
        {"percent", of(Quantity::Percent), 0.1, Type{"50"}, 0.5},
        {"degrees", of(Quantity::Angle), 0, Type{"45"}, 45 * kDeg},
        {"integer rounds then clamps", integer(4), 10, Type{"2.6"}, 4},
        {"integer rounds halves up", integer(), 10, Type{"7.5"}, 8},
        {"unchanged Enter", length(UnitSystem::Metric), 5, Type{"5 mm"}, std::nullopt},
        {"unchanged Shift+Enter", length(UnitSystem::Metric), 5, Type{"5 mm", true}, 5, true},
        {"change below 1e-12", of(Quantity::Plain), 1, Type{"1.0000000000001"}, std::nullopt},
        {"view with its unit", microns(), 0.002, Type{"5 µm"}, 0.005},
        {"view without unit", microns(), 0.002, Type{"7.5"}, 0.0075},
        {"diametral pitch", diametralPitch(), 2, Type{"10 1/in"}, 2.54},
        // Stepping from the current value.
        {"imperial length up", length(UnitSystem::Imperial), 25.4, Step{1}, 25.4 * 1.0625},
        {"imperial length Shift", length(UnitSystem::Imperial), 25.4, Step{1, true}, 25.4 * 1.625,
         true},
        {"metric length down", length(UnitSystem::Metric), 5, Step{-1}, 4},
        {"metric length Shift", length(UnitSystem::Metric), 5, Step{1, true}, 15, true},
        {"angle up", of(Quantity::Angle), 20 * kDeg, Step{1}, 42.5 * kDeg},
        {"angle Shift", of(Quantity::Angle), 20 * kDeg, Step{1, true}, 21 * kDeg, true},
        {"speed Shift", of(Quantity::Speed), 6, Step{1, true}, 6.1, true},
        {"percent up", of(Quantity::Percent), 0.5, Step{1}, 0.6},
        {"plain down", of(Quantity::Plain), 0.5, Step{-1}, 0.49},
        {"torque Shift", of(Quantity::Torque), 1, Step{1, true}, 11, true},
        {"integer Shift", integer(), 15, Step{1, true}, 25, true},
        {"integer down to its minimum", integer(4), 5, Step{-1, true}, 4, true},
        {"view steps in shown units", microns(), 0.002, Step{1}, 0.00201},
        // Sideways drags.
        {"log range to its middle", withDrag(of(Quantity::Plain), logModule), 0.2, Drag{200},
         std::sqrt(0.2 * 12), false, true},
        {"linear range with snap", withDrag(of(Quantity::Speed), {-60, 60, false, 0.1}), 6,
         Drag{100}, 36, false, true},
        {"Shift makes it finer", withDrag(of(Quantity::Speed), {-60, 60, false, 0.1}), 6,
         Drag{100, true}, 9, false, true},
        {"range past the field's max",
         [] {
             // At 400 px for the whole range, 1000 px would add 2.5 to 0.5; the result has to stop
             // at 1.
             FieldOptions o = withDrag(of(Quantity::Percent), {0, 1, false, 0.01});
             o.max = fixedLimit(1);
             return o;
         }(),
         0.5, Drag{1000}, 1, false, true},
        {"12 px per step without a range", integer(), 10, Drag{30}, 12, false, true},
        {"leftwards", integer(), 10, Drag{-30}, 8, false, true},
        {"Shift: 30 px are less than a step", integer(), 10, Drag{30, true}, std::nullopt},
        {"steps stop at the minimum", integer(4), 6, Drag{-120}, 4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe p{c.start, {}};
        FieldLogic f(p.bind(c.options));
        std::visit([&](const auto& a) { act(f, a); }, c.action);
        if (!c.committed) {
            // The streamed message is evaluated just when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(p.sent.empty()) << "sent " << p.sent.front().value;
            continue;
        }
        // Guards the back() calls below; a failure here ends the whole test, so later rows do not
        // run.
        ASSERT_FALSE(p.sent.empty());
        EXPECT_NEAR(p.sent.back().value, *c.committed, 1e-9);
        EXPECT_EQ(p.sent.back().flags.shift, c.shiftFlag);
        EXPECT_EQ(p.sent.back().flags.live, c.liveFlag);
    }
}

TEST(FieldLogic, ABadExpressionMarksTheFieldAndChangesNothing) {
    Probe p{15, {}};
    FieldOptions o = integer(4);
    o.title = "teeth";
    FieldLogic f(p.bind(o));
    EXPECT_FALSE(f.commit("3 apples", false));
    EXPECT_TRUE(f.bad());
    EXPECT_TRUE(p.sent.empty());
    EXPECT_FALSE(f.tooltip().empty());
    EXPECT_NE(f.tooltip(), "teeth");
    // While the field is bad, the error text takes the place of the title in the tooltip.
    EXPECT_EQ(f.tooltip(), f.error());
    EXPECT_EQ(f.text(), "15");  // what the entry is given back

    // A good text afterwards commits and brings the normal tooltip back.
    EXPECT_TRUE(f.commit("42", false));
    EXPECT_FALSE(f.bad());
    EXPECT_EQ(f.tooltip(), "teeth");
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].value, 42);

    // Without a title of its own the field explains what may be typed.
    Probe q{1, {}};
    FieldLogic plain(q.bind(of(Quantity::Plain)));
    EXPECT_EQ(plain.tooltip(), texts::kFieldTitle);
    // An empty text is a bad expression, not a zero.
    EXPECT_FALSE(plain.commit("", false));
    EXPECT_TRUE(plain.bad());
}

TEST(FieldLogic, ShowsTheValueInDisplayUnits) {
    struct Shown {
        FieldOptions options;
        double value;
        const char* text;
    };
    // Two decimals are an upper limit, not a fixed width: 0.0012345 shows as 1.23, while 0.002
    // shows as 2 without trailing zeros. A NaN shows as an empty text.
    FieldOptions twoDecimals = microns();
    twoDecimals.decimals = 2;
    const std::vector<Shown> cases = {
        {length(UnitSystem::Imperial), 25.4, "1 in"},
        {length(UnitSystem::Metric), 12.34567, "12.3457 mm"},
        {of(Quantity::Angle), 20 * kDeg, "20 deg"},
        {of(Quantity::Percent), 0.25, "25 %"},
        {withSuffix(of(Quantity::Plain)), 3, "3 (x)"},
        {twoDecimals, 0.002, "2 µm"},
        {twoDecimals, 0.0012345, "1.23 µm"},
        {of(Quantity::Plain), std::nan(""), ""},
    };
    for (const Shown& c : cases) {
        Probe p{c.value, {}};
        EXPECT_EQ(FieldLogic(p.bind(c.options)).text(), c.text);
    }
}

TEST(FieldLogic, PressWithoutDragIsAClickAndReadOnlyIgnoresInput) {
    Probe p{10, {}};
    FieldLogic f(p.bind(integer()));
    f.press(100, 50);
    EXPECT_FALSE(f.move(103, 51, false));  // within 4 px: still a click
    EXPECT_FALSE(f.release());
    EXPECT_TRUE(p.sent.empty());

    // Back and forth past the start sends each new value once.
    f.press(100, 50);
    // Steps count from the value at the press, not from the last one sent: 124 is 24 px away and
    // gives 10 + 2 = 12, not 11 + 2. The move to 113 is still one step, so it sends nothing, and
    // returning to 100 sends 10 again.
    for (double x : {112.0, 113.0, 124.0, 100.0, 88.0}) f.move(x, 50, false);
    f.release();
    std::vector<double> values;
    for (const auto& s : p.sent) values.push_back(s.value);
    EXPECT_EQ(values, (std::vector<double>{11, 12, 10, 9}));

    Probe r{10, {}};
    FieldOptions o = integer();
    o.readOnly = true;
    FieldLogic ro(r.bind(o));
    // A read-only field reports success for a typed text but drops it, so the entry is not marked
    // bad.
    EXPECT_TRUE(ro.commit("20", false));
    ro.stepBy(1, false);
    ro.press(0, 0);
    ro.move(100, 0, false);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(ro.text(), "10");
}
