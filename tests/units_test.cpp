// Typed expressions with units, display conversion and the number texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "mechanics/units.h"

using namespace tw::mechanics;

namespace {

// Angle fields hold radians internally, so expected angles are written as fractions of this: 20°
// is kPi / 9 and 90° is kPi / 2.
constexpr double kPi = std::numbers::pi;
constexpr UnitSystem M = UnitSystem::Metric;
constexpr UnitSystem I = UnitSystem::Imperial;

// A typed text in a field of some quantity and unit system, and what it must
// give: a value in internal units, or (when `error` is set) that message.
struct Case {
    // Owned rather than a view, because several texts are assembled at run time, such as the
    // 400-digit numbers and the nested brackets.
    std::string text;
    Quantity quantity;
    // expectCase does not read this field. It takes the system from the context it is given, so
    // only EdgeCases, which copies the field into that context, is steered by it.
    UnitSystem system;
    double value;
    // Null means the parse must succeed with `value`. When set, `value` is ignored. The pointer is
    // not owned, so the text behind it must outlive the call to expectCase.
    const char* error = nullptr;
};

Case fails(std::string text, Quantity q, UnitSystem s, const char* error) {
    return {std::move(text), q, s, 0, error};
}

// The ASSERT macros return from this helper only, which is why it is void and why a failing row
// does not stop the rows after it in a table loop. The trace names the text, quantity and system,
// since the line number alone would be the same for every row.
void expectCase(const Case& c, const UnitContext& ctx) {
    SCOPED_TRACE("\"" + c.text + "\" as " + std::string(quantityName(c.quantity)) + ", " +
                 std::string(unitSystemName(ctx.system)));
    const auto r = parseValue(c.text, c.quantity, ctx);
    if (c.error) {
        // The streamed value is evaluated only when the assertion fails, that is when a result
        // exists, so value() is not called on an error here.
        ASSERT_FALSE(r.ok()) << "gave " << r.value();
        EXPECT_EQ(r.error(), c.error);
    } else {
        ASSERT_TRUE(r.ok()) << r.error();
        // Compares within a few units in the last place, because conversions such as 0.5 in to
        // 12.7 mm are not exact in binary.
        EXPECT_DOUBLE_EQ(r.value(), c.value);
    }
}

}  // namespace

// Expected lengths are in millimetres whichever system the field uses; the system only decides
// what a bare number means. In "10mm + 5" the 5 is 5 mm in a metric field, giving 15, but 5 in or
// 127 mm in an imperial one, giving 137.
TEST(ParseValue, EdgeCases) {
    using Q = Quantity;
    // The division rows fix how far a unit reaches. In "10/2in" it applies to the finished
    // quotient, so 5 in gives 127, while the brackets in "6/(2mm)" tie it to the divisor and make
    // an error. In "6mm/2mm" the units cancel to a bare 3, which an imperial field then reads as 3
    // in, or 76.2. The overflow rows differ in the same careful way: a 400-digit number is refused
    // even when multiplied by 0, but a tiny fraction that underflows is accepted as 0.
    const std::vector<Case> cases = {
        // Sums of lengths in either system; a bare number is in the field unit.
        {"10mm+0.5in", Q::Length, M, 22.7},
        {"10mm+0.5in", Q::Length, I, 22.7},
        {"2*(3+4)", Q::Length, M, 14},
        {"(3+4)mm", Q::Length, M, 7},
        {"(3+4)mm", Q::Length, I, 7},
        fails("(3mm+4)mm", Q::Length, M, "Unit applied twice"),
        {"10mm + 5", Q::Length, M, 15},
        {"10mm + 5", Q::Length, I, 137},
        {"5", Q::Length, I, 127},
        {"-3", Q::Length, M, -3},
        {"+3", Q::Length, M, 3},
        {"1,5", Q::Length, M, 1.5},
        {"1.2.3", Q::Plain, M, 1.2},
        {".5", Q::Plain, M, 0.5},
        {"5.", Q::Plain, M, 5},
        {"8-2-1", Q::Plain, M, 5},  // left to right
        {"8/2/2", Q::Plain, M, 2},
        {"2+3*4", Q::Plain, M, 14},
        {"--3", Q::Plain, M, 3},
        {"-(2in)", Q::Length, M, -50.8},
        {"2\"", Q::Length, M, 50.8},
        {"1 ft", Q::Length, M, 304.8},
        {"1M", Q::Length, M, 1000},
        {"2cm", Q::Length, M, 20},
        {"2×3", Q::Plain, M, 6},
        {"6÷4", Q::Plain, M, 1.5},
        // Angles.
        {"20°", Q::Angle, M, kPi / 9},
        {"20 deg", Q::Angle, I, kPi / 9},
        {"0.5rad", Q::Angle, M, 0.5},
        {"90", Q::Angle, M, kPi / 2},
        fails("5mm", Q::Angle, M, "\"mm\" is not a angle unit"),
        // The grammar's messages.
        fails("3-", Q::Plain, M, "Unexpected end"),
        fails("(3", Q::Plain, M, "Missing )"),
        fails("(3 4)", Q::Plain, M, "Missing )"),
        fails("3)", Q::Plain, M, "Unexpected \")\""),
        fails("3 4", Q::Plain, M, "Unexpected \"4\""),
        fails("3 1,25", Q::Plain, M, "Unexpected \"1.25\""),
        // A number is shown as the document would write it.
        fails("3 0.000001", Q::Plain, M, "Unexpected \"0.000001\""),
        fails("3 0.0000001", Q::Plain, M, "Unexpected \"1e-7\""),
        fails("3 1000000000000000000000", Q::Plain, M, "Unexpected \"1e+21\""),
        fails("3 4" + std::string(400, '0'), Q::Plain, M, "Unexpected \"Infinity\""),
        fails("mm", Q::Length, M, "Unexpected \"mm\""),
        fails("N·M", Q::Torque, M, "Unexpected \"nm\""),
        fails("*3", Q::Plain, M, "Unexpected \"*\""),
        fails("2 ×× 3", Q::Plain, M, "Unexpected \"×\""),
        fails("()", Q::Plain, M, "Unexpected \")\""),
        fails("1e3", Q::Length, M, "Unexpected \"3\""),
        fails("1e", Q::Length, M, "Unknown unit \"e\""),
        fails("5µm", Q::Length, M, "Unknown unit \"µm\""),
        // A unit of nothing but dots is shown as written, not as empty quotes.
        fails("·2in", Q::Length, M, "Unexpected \"·\""),
        fails("5·", Q::Length, M, "Unknown unit \"·\""),
        // The tokenizer's message names the character, whole.
        fails("3 $ 4", Q::Plain, M, "Unexpected \"$\""),
        fails("5 μm", Q::Length, M, "Unexpected \"μ\""),  // Greek mu, not the micro sign
        fails("3 4 #", Q::Plain, M, "Unexpected \"#\""),  // the tokenizer speaks first
        fails("5 .mm", Q::Length, M, "Unexpected \".\""),
        {"5.mm", Q::Length, M, 5},
        fails("5\xff", Q::Plain, M, "Unexpected \"\uFFFD\""),
        fails("5\xe2\x82", Q::Plain, M, "Unexpected \"\uFFFD\""),  // cut-off sequence
        // A number that is no number, or a value that is none.
        fails(",", Q::Plain, M, "Not a number"),
        fails(",+1", Q::Plain, M, "Not a number"),
        fails(std::string(400, '9'), Q::Plain, M, "Not a number"),
        fails(std::string(400, '9') + "*0", Q::Plain, M, "Not a number"),
        {"0." + std::string(400, '0') + "1", Q::Plain, M, 0},
        {std::string(300, '9') + "/" + std::string(300, '9'), Q::Plain, M, 1},
        // Division.
        fails("10/0", Q::Length, M, "Division by zero"),
        fails("10/0mm", Q::Length, M, "Division by zero"),
        fails("10/0xyz", Q::Length, M, "Division by zero"),
        fails("10/-0", Q::Length, M, "Division by zero"),
        fails("10mm/(0mm)", Q::Length, M, "Division by zero"),
        fails("2mm*3mm", Q::Length, M, "Can't multiply two values with units"),
        {"2mm*3", Q::Length, I, 6},
        {"6/2mm", Q::Length, M, 3},
        {"6/2mm", Q::Length, I, 3},
        fails("6/(2mm)", Q::Length, M, "Can't divide by a value with a unit"),
        {"6mm/2mm", Q::Length, M, 3},
        {"6mm/2mm", Q::Length, I, 76.2},  // a bare ratio is read in the field unit
        {"10/2in", Q::Length, M, 127},
        {"6mm/2", Q::Length, I, 3},
        fails("10/2kg", Q::Length, M, "Unknown unit \"kg\""),
        // Torque, with its compound names.
        {"5 N·m", Q::Torque, M, 5},
        {"5 N.m", Q::Torque, M, 5},
        {"5 Nm", Q::Torque, M, 5},
        fails("5 N m", Q::Torque, M, "Unexpected \"m\""),
        {"50 N·cm", Q::Torque, M, 0.5},
        {"1 lbf·ft", Q::Torque, M, 1.355817948},
        {"1 kN.m", Q::Torque, I, 1000},
        {"1", Q::Torque, I, 0.112984829},
        fails("5 N", Q::Torque, M, "\"n\" is not a torque unit"),
        // The other quantities.
        {"100%", Q::Percent, M, 1},
        {"25", Q::Percent, I, 0.25},
        {"3 rps", Q::Speed, M, 180},
        {"2 kW", Q::Power, M, 2000},
        {"1", Q::Power, I, 745.699872},
        {"2 kN", Q::Force, M, 2000},
        {"1", Q::Force, I, 4.44822162},
        fails("5 rpm", Q::Plain, M, "\"rpm\" is not a plain unit"),
        fails("1 rad", Q::Speed, M, "\"rad\" is not a speed unit"),
        // Empty, after trimming.
        fails("", Q::Length, M, "Empty"),
        fails(" \t\n ", Q::Length, M, "Empty"),
        {"  7  ", Q::Plain, M, 7},
    };
    // The last context member is left empty, so a bare number is read in the display unit of the
    // row's own system.
    for (const Case& c : cases) expectCase(c, UnitContext{c.system, kDefaultScale, {}});
}

// Pixels are divided by the scale: 10 px at scale 10 is 1 mm, and the 2.5 mm at the default scale
// means 4 px per millimetre.
TEST(ParseValue, PixelsFollowTheDocumentScale) {
    expectCase({"10px", Quantity::Length, M, 2.5}, {});
    expectCase({"10px", Quantity::Length, M, 1}, {M, 10, {}});
    // A scale no document should have falls back to the default.
    expectCase({"10px", Quantity::Length, M, 2.5}, {M, 0, {}});
    // NaN needs its own case because it compares false with everything, so a guard written as
    // "scale <= 0" would let it through.
    expectCase({"10px", Quantity::Length, M, 2.5}, {M, std::nan(""), {}});
}

TEST(ParseValue, AnExplicitFieldUnitReplacesTheDisplayUnit) {
    const UnitContext cm{M, kDefaultScale, "cm"};
    expectCase({"3", Quantity::Length, M, 30}, cm);
    expectCase({"3mm + 1", Quantity::Length, M, 13}, cm);
    EXPECT_EQ(unitLabel(Quantity::Length, cm), "cm");
    EXPECT_EQ(formatQuantity(25, Quantity::Length, cm), "2.5 cm");
}

// Brackets and signs are the only recursion; a pasted wall of them must end
// in a message, not in a stack overflow.
TEST(ParseValue, NestingIsBounded) {
    // Wraps a single 1 in `depth` copies of the opening and closing text: depth 3 with brackets
    // gives "(((1)))". An empty `close` gives plain prefixes such as "---1", or brackets that are
    // never closed.
    const auto nested = [](int depth, std::string_view open, std::string_view close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += "1";
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    // Exactly kMaxNesting levels are still accepted; one more, below, is refused.
    expectCase({nested(kMaxNesting, "(", ")"), Quantity::Plain, M, 1}, {});
    // The expected +1 relies on kMaxNesting being even, since each sign flips the value. An odd
    // limit would make this -1.
    expectCase({nested(kMaxNesting, "-", ""), Quantity::Plain, M, 1}, {});
    expectCase(fails(nested(kMaxNesting + 1, "(", ")"), Quantity::Plain, M, "Too deeply nested"),
               {});
    // Signs and brackets must share one depth count. With a limit of 100 this would build 51 of
    // each: either kind alone fits, but together they make 102 levels.
    expectCase(
        fails(nested(kMaxNesting / 2 + 1, "-(", ")"), Quantity::Plain, M, "Too deeply nested"), {});
    // These brackets are never closed, so the depth message also shows that parsing stops at the
    // limit instead of running on to report a missing bracket.
    expectCase(fails(nested(1'000'000, "(", ""), Quantity::Plain, M, "Too deeply nested"), {});
    expectCase(fails(std::string(1'000'000, '-'), Quantity::Plain, M, "Too deeply nested"), {});
}

// Long flat sums and products are loops, not recursion.
TEST(ParseValue, LongChainsEvaluateWithoutRecursion) {
    // The leading 0 is bare and so counts as inches here, but 0 in is also 0 mm. Whole numbers of
    // this size add exactly, so the total carries no rounding error.
    std::string sum = "0";
    for (int i = 0; i < 200'000; ++i) sum += "+1mm";
    expectCase({sum, Quantity::Length, I, 200'000}, {I, kDefaultScale, {}});
    std::string product = "1";
    for (int i = 0; i < 200'000; ++i) product += "*1";
    expectCase({product, Quantity::Plain, M, 1}, {});
    // The expected message is a temporary string, which lives until the end of this whole
    // statement and so outlasts the call that reads its pointer. The name comes back at full
    // length, and as "Unexpected" rather than "Unknown unit" because no number stands before it.
    expectCase(fails(std::string(100'000, 'x'), Quantity::Length, M,
                     ("Unexpected \"" + std::string(100'000, 'x') + "\"").c_str()),
               {});
}

// Lookup keys are the normalised names: lower case, without spaces, dots or multiplication signs.
// "µM" shows that lowering the M leaves the multi-byte µ intact.
TEST(Units, NamesAreNormalisedAndLabelled) {
    EXPECT_EQ(normaliseUnitName("N·m"), "nm");
    EXPECT_EQ(normaliseUnitName(" lbf * in. "), "lbfin");
    EXPECT_EQ(normaliseUnitName("µM"), "µm");
    EXPECT_EQ(unitKeyLabel("nm"), "N·m");
    EXPECT_EQ(unitKeyLabel("lbfin"), "lbf·in");
    EXPECT_EQ(unitKeyLabel("w"), "W");
    // A key without a label of its own is returned unchanged, unlike "w" above.
    EXPECT_EQ(unitKeyLabel("kw"), "kw");
    // Normalising a name does not make it a known unit: "µm" comes through normalisation but finds
    // nothing.
    EXPECT_FALSE(findUnit("µm"));
    EXPECT_FALSE(findUnit("N"));  // keys are lower case
    EXPECT_EQ(unitSystemFromName("imperial"), I);
    // An unknown system name falls back to metric, whereas an unknown quantity name below yields
    // no result, so callers must check the latter.
    EXPECT_EQ(unitSystemFromName("furlongs"), M);
    EXPECT_EQ(quantityFromName("torque"), Quantity::Torque);
    EXPECT_FALSE(quantityFromName("mass"));
}

TEST(Units, DisplayUnitsAndLabels) {
    struct Row {
        Quantity q;
        const char* metric;
        const char* imperial;
    };
    const Row rows[] = {
        {Quantity::Length, "mm", "in"},      {Quantity::Angle, "deg", "deg"},
        {Quantity::Speed, "rpm", "rpm"},     {Quantity::Percent, "%", "%"},
        {Quantity::Torque, "N·m", "lbf·in"}, {Quantity::Power, "W", "hp"},
        {Quantity::Force, "N", "lbf"},       {Quantity::Plain, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(quantityName(r.q)));
        EXPECT_EQ(unitLabel(r.q, {M, kDefaultScale, {}}), r.metric);
        EXPECT_EQ(unitLabel(r.q, {I, kDefaultScale, {}}), r.imperial);
        // Whatever is shown reads back to the value it came from.
        for (UnitSystem s : {M, I}) {
            const UnitContext ctx{s, kDefaultScale, {}};
            // An internal value, so it means 1.75 mm, 1.75 rad or 175 % depending on the row. It
            // is not a whole number, which makes a lost fraction visible.
            const double v = 1.75;
            EXPECT_DOUBLE_EQ(fromDisplay(toDisplay(v, r.q, ctx), r.q, ctx), v);
            // Formatting and parsing must agree on the label text too, including "N·m", "%" and
            // the empty label of a plain number.
            const auto back = parseValue(formatQuantity(v, r.q, ctx, 12), r.q, ctx);
            ASSERT_TRUE(back.ok()) << back.error();
            // The text is rounded to 12 decimals, so only near equality can hold. The worst row is
            // horsepower: half a unit in the last decimal, 5e-13, times 745.7 is about 4e-10,
            // still under the tolerance.
            EXPECT_NEAR(back.value(), v, 1e-9);
        }
    }
}

// Values are converted before they are rounded: 22.7 / 25.4 is 0.89370…, shown as 0.8937. Trailing
// zeros are dropped, so two decimals still give "1 hp", and a NaN keeps its unit after the dash.
TEST(Units, FormatQuantityUsesTheDisplayUnit) {
    EXPECT_EQ(formatQuantity(22.7, Quantity::Length, {I, kDefaultScale, {}}), "0.8937 in");
    EXPECT_EQ(formatQuantity(22.7, Quantity::Length, {M, kDefaultScale, {}}), "22.7 mm");
    EXPECT_EQ(formatQuantity(kPi / 9, Quantity::Angle, {}), "20 deg");
    EXPECT_EQ(formatQuantity(0.255, Quantity::Percent, {}, 1), "25.5 %");
    EXPECT_EQ(formatQuantity(1, Quantity::Torque, {I, kDefaultScale, {}}, 3), "8.851 lbf·in");
    EXPECT_EQ(formatQuantity(745.699872, Quantity::Power, {I, kDefaultScale, {}}, 2), "1 hp");
    EXPECT_EQ(formatQuantity(12.5, Quantity::Plain, {}), "12.5");
    EXPECT_EQ(formatQuantity(std::nan(""), Quantity::Length, {}), "— mm");
}

TEST(Units, FormatNumberAndRatioText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        int decimals;
        const char* text;
    };
    // Halves go towards positive infinity, so -2.5 becomes -2 and -0.00005 becomes 0, without a
    // minus sign. The entry 0.49999999999999994 catches rounding done as floor(v + 0.5), because
    // that sum itself rounds up to 1.
    const Row numbers[] = {
        {0.1 + 0.2, 4, "0.3"},
        {2.5, 4, "2.5"},
        {3, 4, "3"},
        {-0.00001, 4, "0"},
        {-0.0, 4, "0"},
        {0.00005, 4, "0.0001"},  // halves up
        {-0.00005, 4, "0"},
        {-0.00006, 4, "-0.0001"},
        {-2.5, 0, "-2"},
        {1.005, 2, "1"},  // the binary value lies below the half
        {0.49999999999999994, 0, "0"},
        {1234567.891, 2, "1234567.89"},
        {1e20, 4, "100000000000000000000"},
        {std::nan(""), 4, "—"},
        {inf, 4, "—"},
        {-inf, 2, "—"},
        {1.23456, -3, "1"},  // decimals are clamped to what a double can hold
    };
    for (const Row& r : numbers) {
        EXPECT_EQ(formatNumber(r.value, r.decimals), r.text) << r.value << " / " << r.decimals;
    }
    // 1e308 has 309 digits before the point. All are written out, with no exponent and no cut at a
    // fixed buffer size.
    EXPECT_EQ(formatNumber(1e308, 4).size(), 309u);

    // Ratios below 1 are inverted so that the larger side carries the number: 1 / 0.4 gives
    // "1:2.5". The sign is dropped, and zero, which has no inverse, gives a dash like the
    // non-finite values.
    EXPECT_EQ(ratioText(0.4), "1:2.5");
    EXPECT_EQ(ratioText(1), "1:1");
    EXPECT_EQ(ratioText(3), "3:1");
    EXPECT_EQ(ratioText(-3), "3:1");
    EXPECT_EQ(ratioText(1.0 / 3), "1:3");
    EXPECT_EQ(ratioText(2.345), "2.35:1");
    EXPECT_EQ(ratioText(0), "—");
    EXPECT_EQ(ratioText(std::nan("")), "—");
    EXPECT_EQ(ratioText(inf), "—");
}
