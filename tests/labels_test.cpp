// Wheel labels: their texts in both unit systems, how they are fitted into the
// free material of a wheel, the decoration set of every kind of wheel, and the
// promise that matters on the cutting bed: a label's ink never reaches into a
// bore, a screw ring or the teeth.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "geometry/wheel_sets.h"
#include "output/labels.h"
#include "output/stroke_font.h"

using namespace tw;
using namespace tw::output;
using mechanics::UnitSystem;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
constexpr UnitSystem M = UnitSystem::Metric;
constexpr UnitSystem I = UnitSystem::Imperial;

model::DesignObject object(model::ObjectType type, model::ObjectId id, std::string name = "") {
    model::DesignObject o = model::createObject(type, id);
    o.name = std::move(name);
    return o;
}

model::DesignObject chainSet(model::ObjectId id, int na, int nb, std::string chain = "04C") {
    model::DesignObject o = object(model::ObjectType::Chain, id);
    o.wheels[0].N = na;
    o.wheels[1].N = nb;
    o.chain = std::move(chain);
    return o;
}

// The outline radii of a gear object as the tooth generator builds them.
geometry::ExternalProfile gearProfile(const model::DesignObject& obj) {
    const model::Transverse t = model::transverse(obj);
    return geometry::externalProfile({obj.N, t.m, t.alpha, t.x, 0, 0, 0});
}

geometry::InternalProfile ringProfile(const model::DesignObject& obj, int N) {
    const model::Transverse t = model::transverse(obj);
    return geometry::internalProfile({N, t.m, t.alpha, t.x, obj.rim / t.m, 0, 0, {}});
}

geometry::BorePlan roundBore(double d) {
    geometry::BorePlan input;
    input.type = d > 0 ? geometry::BoreType::Round : geometry::BoreType::None;
    input.d = d;
    return input;
}

// The holes a wheel keeps of a round bore and a screw ring, with the limits its
// teeth (and for a ring gear its rim) set; m is the module or its equivalent p/π.
geometry::HoleSet wheelHoles(double rMax, double m, double bore, geometry::ScrewRing screws = {},
                             double rMin = 0) {
    return geometry::holeSet(roundBore(bore), screws,
                             {rMax - 0.8 * m, rMin, std::max(0.8, 0.4 * m)});
}

double radiusOf(Point p) {
    return std::hypot(p.x, p.y);
}

// Lays the label along its circle as every view and export does and checks that
// all of its ink lies in one of the bands; says whether it had to be shrunk.
bool expectInkInOneBand(const Label& label, const std::vector<Band>& bands) {
    const ArcText t = arcText(label.text, label.radius, label.size);
    EXPECT_EQ(labelStrokes(label), t.lines);  // what the views and exports draw
    EXPECT_FALSE(t.lines.empty()) << label.text;
    if (t.lines.empty()) return false;
    const double r0 = radiusOf(t.lines[0][0]);
    const Band* band = nullptr;
    for (const Band& b : bands) {
        if (r0 >= b.r0 && r0 <= b.r1) band = &b;
    }
    EXPECT_NE(band, nullptr) << label.text << " starts at " << r0;
    if (!band) return false;
    for (const auto& line : t.lines) {
        for (const Point& p : line) {
            const double r = radiusOf(p);
            EXPECT_GE(r, band->r0 - 1e-9) << label.text;
            EXPECT_LE(r, band->r1 + 1e-9) << label.text;
        }
    }
    return t.angularLength >= 300 * kDeg - 1e-12;
}

}  // namespace

TEST(LabelText, EveryWheelInBothUnitSystems) {
    model::DesignObject helical = object(model::ObjectType::Gear, 5);
    helical.helix.form = model::HelixForm::Helical;  // 20°: the diameter is the transverse one
    model::DesignObject fine = object(model::ObjectType::Gear, 6, "Idler");
    fine.module = 1.25;
    fine.pressureAngle = 14.5 * kDeg;
    fine.N = 41;
    const model::DesignObject ring = object(model::ObjectType::Planetary, 3);
    const model::DesignObject namedRing = object(model::ObjectType::Planetary, 3, "Hub box");

    struct Case {
        model::DesignObject obj;
        WheelKind kind;
        UnitSystem system;
        std::string text;
    };
    const std::vector<Case> cases = {
        {object(model::ObjectType::Gear, 1), WheelKind::Gear, M, "*1 M2 N=15 D=30mm PA=20"},
        {object(model::ObjectType::Gear, 1), WheelKind::Gear, I,
         "*1 N=15 Pitch D=1.181 P=12.7 PA=20"},
        {object(model::ObjectType::Gear, 1, "Drive"), WheelKind::Gear, M,
         "Drive *1 M2 N=15 D=30mm PA=20"},
        {helical, WheelKind::Gear, M, "*5 M2 N=15 D=31.93mm PA=20"},
        {fine, WheelKind::Gear, M, "Idler *6 M1.25 N=41 D=51.25mm PA=14.5"},
        {fine, WheelKind::Gear, I, "Idler *6 N=41 Pitch D=2.018 P=20.32 PA=14.5"},
        {object(model::ObjectType::Internal, 2), WheelKind::Internal, M, "*2 M2 N=30 D=60mm PA=20"},
        {object(model::ObjectType::Internal, 2), WheelKind::Internal, I,
         "*2 N=30 Pitch D=2.362 P=12.7 PA=20"},
        {ring, WheelKind::Ring, M, "Planetary Gearset - *3 Ring - M2 N=30 D=60mm PA=20"},
        {ring, WheelKind::Ring, I, "Planetary Gearset - *3 Ring - N=30 D=2.362 PA=20"},
        {namedRing, WheelKind::Ring, M,
         "Hub box Planetary Gearset - *3 Ring - M2 N=30 D=60mm PA=20"},
        {namedRing, WheelKind::Sun, M, "*3 Sun - N=12"},
        {namedRing, WheelKind::Planet, I, "*3 Planet - N=9"},
        // Of a chain set only the wheel with more teeth carries text, the primary on a
        // tie, and only the primary's text gives the pitch.
        {chainSet(4, 18, 12), WheelKind::ChainA, M, "*4 N=18/12 P=6.35 mm"},
        {chainSet(4, 18, 12), WheelKind::ChainA, I, "*4 N=18/12 P=0.25 in"},
        {chainSet(4, 18, 12), WheelKind::ChainB, M, ""},
        {chainSet(4, 12, 18), WheelKind::ChainA, M, ""},
        {chainSet(4, 12, 18), WheelKind::ChainB, M, "*4 N=12/18"},
        {chainSet(4, 15, 15, "08A"), WheelKind::ChainA, M, "*4 N=15/15 P=12.7 mm"},
        {chainSet(4, 15, 15, "08A"), WheelKind::ChainB, M, ""},
        {chainSet(4, 15, 15, "16A"), WheelKind::ChainA, I, "*4 N=15/15 P=1 in"},
        {chainSet(4, 15, 15, "no such chain"), WheelKind::ChainA, M, "*4 N=15/15 P=12.7 mm"},
        {object(model::ObjectType::Belt, 7), WheelKind::BeltA, M, ""},
        {object(model::ObjectType::Belt, 7), WheelKind::BeltB, I, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labelText(c.obj, c.kind, c.system), c.text);
    }
}

TEST(InkRange, LowestAndHighestInk) {
    struct Case {
        std::string text;
        int a, b;
    };
    for (const Case& c : std::vector<Case>{{"", 2, 8},
                                           {"#", 2, 8},
                                           {"-", 5, 5},
                                           {".", 2, 3},
                                           {"*1", 2, 8},
                                           {"gy", 0, 6},
                                           {";", 1, 6}}) {
        const InkRange r = inkRange(c.text);
        EXPECT_EQ(r.a, c.a) << c.text;
        EXPECT_EQ(r.b, c.b) << c.text;
    }
}

TEST(FitLabel, BandWidthDecidesTheSizeAndWhetherThereIsALabel) {
    // "*1" has ink from y 2 to 8: six units. A band takes (1 + 2k)·6 units of the
    // size: 18 with full margins, 12 with half margins in the second pass.
    struct Case {
        double width;
        std::optional<double> size;
    };
    const std::vector<Case> cases = {
        {6, 6.0 / 18},       {4.5, 0.25},  // full margins
        {4.4, 4.4 / 12},     {3, 0.25},    // too narrow for full margins: half margins
        {2.9, std::nullopt}, {0, std::nullopt},
        {-1, std::nullopt},  {100, 1.5},  // no larger than the largest size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto label = fitLabel("*1", {{10, 10 + c.width}}, 1.5);
        ASSERT_EQ(label.has_value(), c.size.has_value());
        if (!label) continue;
        EXPECT_EQ(label->text, "*1");
        EXPECT_NEAR(label->size, *c.size, 1e-12);
        EXPECT_NEAR(label->radius, 10 + c.width / 2, 1e-12);  // ink y 2…8 centres on y = 5
    }
    EXPECT_FALSE(fitLabel("*1", {}, 1.5));
    EXPECT_FALSE(fitLabel("*1", {{10, 20}}, 0.2));  // a wheel whose teeth allow no readable label
    EXPECT_FALSE(fitLabel("*1", {{std::nan(""), 20}}, 1.5));
}

TEST(FitLabel, PlacesTheInkInTheBand) {
    // Descenders: "gy" has ink from y 0 to 6; centred, it sits 2 units higher.
    const auto gy = fitLabel("gy", {{10, 16}}, 1.5);
    ASSERT_TRUE(gy);
    EXPECT_NEAR(gy->size, 6.0 / 18, 1e-12);
    EXPECT_NEAR(gy->radius - 5 * gy->size, 12, 1e-12);  // lowest ink one ink height above 10
    EXPECT_NEAR(gy->radius + 1 * gy->size, 14, 1e-12);  // highest one below 16

    // A preferred radius is clamped into the range that keeps the margins:
    // size 0.3, margin 1.8, ink 3 units either side of y = 5: 12.7 … 13.3.
    struct Case {
        std::optional<double> preferred;
        double radius;
    };
    for (const Case c : {Case{12, 12.7}, Case{13.1, 13.1}, Case{20, 13.3}, Case{std::nullopt, 13},
                         Case{std::nan(""), 13}}) {
        const auto label = fitLabel("*1", {{10, 16}}, 0.3, c.preferred);
        ASSERT_TRUE(label);
        EXPECT_NEAR(label->radius, c.radius, 1e-12);
    }

    // The band giving the largest size wins, the first on a tie.
    const auto best = fitLabel("*1", {{0, 5}, {6, 14}, {20, 28}}, 1.5);
    ASSERT_TRUE(best);
    EXPECT_NEAR(best->radius, 10, 1e-12);
    EXPECT_NEAR(best->size, 8.0 / 18, 1e-12);
    // Full margins in any band are preferred over half margins in a wider one.
    const auto firstPass = fitLabel("*1", {{0, 4.8}, {10, 14.4}}, 1.5);
    ASSERT_TRUE(firstPass);
    EXPECT_NEAR(firstPass->radius, 2.4, 1e-12);

    // A text without height fits any band with room at the largest size.
    const auto dash = fitLabel("-", {{10, 11}}, 0.5);
    ASSERT_TRUE(dash);
    EXPECT_EQ(dash->size, 0.5);
    EXPECT_NEAR(dash->radius, 10.5, 1e-12);
}

TEST(LabelBands, SkipTheScrewBand) {
    EXPECT_EQ(labelBands(2.5, 12.5), (std::vector<Band>{{2.5, 12.5}}));
    EXPECT_EQ(labelBands(2.5, 12.5, Band{4.5, 7.5}), (std::vector<Band>{{2.5, 4.5}, {7.5, 12.5}}));
}

TEST(Decorations, DefaultGear) {
    const model::DesignObject gear = object(model::ObjectType::Gear, 1);
    const geometry::ExternalProfile g = gearProfile(gear);
    const geometry::HoleSet holes = wheelHoles(g.rf, 2, 5);
    ASSERT_EQ(holes.centre, 2.5);
    const Decoration d = wheelDecoration(gear, WheelKind::Gear, wheelGeometry(g, holes), M);
    EXPECT_EQ(d.member, "body");
    ASSERT_EQ(d.guides.size(), 4u);
    EXPECT_EQ(d.guides[0], (NamedGuide{"root", 12.5}));
    EXPECT_EQ(d.guides[1], (NamedGuide{"base", g.rb}));
    EXPECT_EQ(d.guides[2], (NamedGuide{"ref", 15}));
    EXPECT_EQ(d.guides[3], (NamedGuide{"tip", 17}));
    EXPECT_EQ(d.marker.x, 15);
    EXPECT_EQ(d.marker.y, 0);
    EXPECT_DOUBLE_EQ(d.marker.r, 0.78);
    EXPECT_DOUBLE_EQ(d.mark, 1.8);
    // Band 2.5 … 12.5; largest size L = 0.7·2/3; the preferred radius 0.85·12.5 − 3L
    // lies above the highest the margins allow, 12.5 − 6L − 3L.
    ASSERT_TRUE(d.label);
    const double L = 0.7 * 2 / 3;
    EXPECT_EQ(d.label->text, "*1 M2 N=15 D=30mm PA=20");
    EXPECT_DOUBLE_EQ(d.label->size, L);
    EXPECT_NEAR(d.label->radius, 12.5 - 9 * L, 1e-12);
}

TEST(Decorations, SmallModulesCarryNoLabel) {
    // The largest size of a gear is 0.7·m/3, of an internal gear or ring 0.9·m/3:
    // below 0.25 from m ≈ 1.071 and m ≈ 0.833 down, however roomy the wheel.
    struct Case {
        model::ObjectType type;
        WheelKind kind;
        double module;
        bool label;
    };
    const std::vector<Case> cases = {
        {model::ObjectType::Gear, WheelKind::Gear, 1.07, false},
        {model::ObjectType::Gear, WheelKind::Gear, 1.072, true},
        {model::ObjectType::Internal, WheelKind::Internal, 0.832, false},
        {model::ObjectType::Internal, WheelKind::Internal, 0.834, true},
        {model::ObjectType::Planetary, WheelKind::Ring, 0.832, false},
        {model::ObjectType::Planetary, WheelKind::Ring, 0.834, true},
        {model::ObjectType::Planetary, WheelKind::Sun, 1.07, false},
        {model::ObjectType::Planetary, WheelKind::Sun, 1.072, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(model::word(c.type)) + " m " + std::to_string(c.module));
        model::DesignObject obj = object(c.type, 1);
        obj.module = c.module;
        const WheelGeometry roomy{100, 94, 101, 98, 150, {2.5, {}}};
        const WheelGeometry ring{100, 94, 99, 102, 150, {}};
        const bool internal = c.kind == WheelKind::Internal || c.kind == WheelKind::Ring;
        const Decoration d = wheelDecoration(obj, c.kind, internal ? ring : roomy, M);
        EXPECT_EQ(d.label.has_value(), c.label);
    }
}

TEST(Decorations, GearsAndRingGears) {
    model::Settings settings;
    // A large gear: four guides, the mark capped at 4.
    model::DesignObject big = object(model::ObjectType::Gear, 1);
    big.N = 60;
    const geometry::ExternalProfile bg = gearProfile(big);
    auto d = decorations(big, {{wheelGeometry(bg, wheelHoles(bg.rf, 2, 5))}}, settings);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].guides.size(), 4u);
    EXPECT_EQ(d[0].mark, 4);

    // The default internal gear (N 30, m 2): tooth 0 is centred on π/30, midway
    // between tip and root; the label fills the rim from rf 32.5 to rOut 38.5.
    const model::DesignObject internal = object(model::ObjectType::Internal, 2);
    const geometry::InternalProfile ig = ringProfile(internal, 30);
    d = decorations(internal, {{wheelGeometry(ig, geometry::HoleSet{})}}, settings);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].member, "body");
    EXPECT_EQ(d[0].guides, (std::vector<NamedGuide>{
                               {"root", ig.rf}, {"base", ig.rb}, {"ref", 30}, {"tip", ig.ra}}));
    const double mid = (ig.ra + ig.rf) / 2;
    EXPECT_NEAR(d[0].marker.x, mid * std::cos(kPi / 30), 1e-12);
    EXPECT_NEAR(d[0].marker.y, mid * std::sin(kPi / 30), 1e-12);
    EXPECT_DOUBLE_EQ(d[0].marker.r, 0.78);
    EXPECT_DOUBLE_EQ(d[0].mark, 3.6);
    ASSERT_TRUE(d[0].label);
    EXPECT_EQ(d[0].label->text, "*2 M2 N=30 D=60mm PA=20");
    EXPECT_NEAR(d[0].label->size, 6.0 / 18, 1e-9);
    EXPECT_NEAR(d[0].label->radius, 35.5, 1e-9);

    // A planetary set: ring, sun, then every planet; planets have no guides.
    model::DesignObject set = object(model::ObjectType::Planetary, 3);
    set.planets = 4;
    const geometry::InternalProfile ring = ringProfile(set, 30);
    const geometry::ExternalProfile sun =
        geometry::externalProfile({12, 2, 20 * kDeg, 0.3, 0, 0, 0});
    const geometry::ExternalProfile planet =
        geometry::externalProfile({9, 2, 20 * kDeg, 0.47, 0, 0, 0});
    d = decorations(set,
                    {{wheelGeometry(ring, {}), wheelGeometry(sun, wheelHoles(sun.rf, 2, 5)),
                      wheelGeometry(planet, wheelHoles(planet.rf, 2, 3))}},
                    settings);
    ASSERT_EQ(d.size(), 6u);
    const std::vector<std::string> members = {"ring",     "sun",      "planet:0",
                                              "planet:1", "planet:2", "planet:3"};
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].member, members[i]);
    EXPECT_EQ(d[0].guides,
              (std::vector<NamedGuide>{{"root", ring.rf}, {"ref", 30}, {"tip", ring.ra}}));
    EXPECT_EQ(d[0].mark, 3);
    EXPECT_NEAR(d[0].marker.y, (ring.ra + ring.rf) / 2 * std::sin(kPi / 30), 1e-12);
    ASSERT_TRUE(d[0].label);
    EXPECT_EQ(d[0].label->text, "Planetary Gearset - *3 Ring - M2 N=30 D=60mm PA=20");
    EXPECT_EQ(d[1].guides,
              (std::vector<NamedGuide>{{"root", sun.rf}, {"ref", 12}, {"tip", sun.ra}}));
    EXPECT_DOUBLE_EQ(d[1].mark, 1.6);
    EXPECT_EQ(d[1].marker.x, 12);
    ASSERT_TRUE(d[1].label);
    EXPECT_EQ(d[1].label->text, "*3 Sun - N=12");
    EXPECT_TRUE(d[5].guides.empty());
    EXPECT_EQ(d[5].marker.x, 9);
    ASSERT_TRUE(d[5].label);
    EXPECT_EQ(d[5].label->text, "*3 Planet - N=9");

    // Racks have guide lines instead, by height, and no wheel decorations.
    EXPECT_TRUE(decorations(object(model::ObjectType::Rack, 6), {}, settings).empty());
    EXPECT_EQ(rackGuides(geometry::rackProfile(2, 20 * kDeg)),
              (std::vector<NamedGuide>{{"ref", 0}, {"tip", 2}, {"root", -2.5}}));

    // The document's unit system reaches the label text.
    settings.unitSystem = model::UnitSystem::Imperial;
    const geometry::ExternalProfile g = gearProfile(object(model::ObjectType::Gear, 1));
    d = decorations(object(model::ObjectType::Gear, 1),
                    {{wheelGeometry(g, wheelHoles(g.rf, 2, 5))}}, settings);
    ASSERT_TRUE(d[0].label);
    EXPECT_EQ(d[0].label->text, "*1 N=15 Pitch D=1.181 P=12.7 PA=20");
}

TEST(Decorations, ChainAndBeltWheels) {
    const model::Settings settings;
    // The default chain set, 18 and 12 teeth of "04C": only the primary carries text.
    const geometry::ChainSetGeometry chain = geometry::chainSetGeometry("04C", 18, 12, 70);
    const double u = 6.35 / kPi;
    const auto& [a, b] = chain.wheels;
    auto d = decorations(
        chainSet(4, 18, 12),
        {{wheelGeometry(a, wheelHoles(a.rf, u, 5)), wheelGeometry(b, wheelHoles(b.rf, u, 4))}},
        settings);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].member, "A");
    EXPECT_EQ(d[1].member, "B");
    EXPECT_EQ(d[0].guides, (std::vector<NamedGuide>{{"root", a.rf}, {"ref", a.R}, {"tip", a.ra}}));
    EXPECT_NEAR(d[0].marker.x, a.rf - 0.35 * 6.35, 1e-12);
    EXPECT_NEAR(d[0].marker.r, 0.09 * 6.35, 1e-12);
    EXPECT_EQ(d[0].mark, 3);
    ASSERT_TRUE(d[0].label);
    EXPECT_EQ(d[0].label->text, "*4 N=18/12 P=6.35 mm");
    EXPECT_LE(d[0].label->size, 0.8);  // the largest size, max(0.8, p/12)
    EXPECT_FALSE(d[1].label);
    // With the counts the other way round only the secondary wheel carries text.
    d = decorations(
        chainSet(4, 12, 18),
        {{wheelGeometry(b, wheelHoles(b.rf, u, 4)), wheelGeometry(a, wheelHoles(a.rf, u, 5))}},
        settings);
    EXPECT_FALSE(d[0].label);
    ASSERT_TRUE(d[1].label);
    EXPECT_EQ(d[1].label->text, "*4 N=12/18");

    // Belt sets, toothed and flat: guides and markers, never a label.
    const geometry::BeltSetGeometry belt =
        geometry::beltSetGeometry("HTD5M", {{{20, 0}, {32, 0}}}, 90);
    const geometry::PulleyProfile& p = belt.wheels[0];
    const geometry::BeltSetGeometry flat =
        geometry::beltSetGeometry("FLAT", {{{0, 30}, {0, 50}}}, 90);
    d = decorations(object(model::ObjectType::Belt, 5),
                    {{wheelGeometry(p, wheelHoles(p.rf, 5 / kPi, 6)),
                      wheelGeometry(flat.wheels[1], wheelHoles(25, 5 / kPi, 8))}},
                    settings);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].guides, (std::vector<NamedGuide>{{"ref", p.R}, {"tip", p.Ro}}));
    EXPECT_NEAR(d[0].marker.x, 0.75 * p.rf, 1e-12);
    EXPECT_NEAR(d[0].marker.r, 0.04 * p.Ro, 1e-12);
    EXPECT_EQ(d[0].mark, 3);
    EXPECT_EQ(d[1].guides, (std::vector<NamedGuide>{{"ref", 25}, {"tip", 25}}));
    EXPECT_NEAR(d[1].marker.x, 18.75, 1e-12);
    EXPECT_EQ(d[1].marker.r, 1);
    EXPECT_FALSE(d[0].label || d[1].label);
}

TEST(Decorations, LabelInkStaysBetweenBoreScrewsAndRoots) {
    // Gears of many sizes, with and without a screw ring, named and not, in both
    // unit systems: every point of the label as laid along its circle stays in
    // the free material, never in the bore, the screw ring or past the roots.
    const std::vector<std::string> names = {"", "Spindle gy", "Main drive shaft, reduction stage"};
    int labelled = 0, shrunk = 0, checked = 0, screwed = 0;
    for (const int N : {8, 12, 15, 24, 40, 80, 150}) {
        for (const double m : {1.1, 1.5, 2.0, 3.0, 6.0}) {
            for (const bool screws : {false, true}) {
                for (const std::string& name : names) {
                    for (const UnitSystem system : {M, I}) {
                        model::DesignObject obj = object(model::ObjectType::Gear, 7, name);
                        obj.N = N;
                        obj.module = m;
                        const geometry::ExternalProfile g = gearProfile(obj);
                        geometry::ScrewRing ring;
                        if (screws) ring = {6, 0.55 * g.rf, 0.12 * g.rf, 0};
                        const geometry::HoleSet holes = wheelHoles(g.rf, m, 0.3 * g.rf, ring);
                        if (holes.screwBand) ++screwed;
                        const Decoration d =
                            wheelDecoration(obj, WheelKind::Gear, wheelGeometry(g, holes), system);
                        ++checked;
                        if (!d.label) continue;
                        ++labelled;
                        const HoleRoom room = holeRoom(holes);
                        shrunk += expectInkInOneBand(*d.label,
                                                     labelBands(room.centre, g.rf, room.screwBand));
                    }
                }
            }
        }
    }
    // The table must really exercise labels, including some bent to their limit.
    EXPECT_GT(labelled, checked / 2);
    EXPECT_GT(shrunk, 0);
    EXPECT_GT(screwed, checked / 4);
}

TEST(Decorations, RingAndSprocketLabelInkStaysInItsBand) {
    // Ring gears: between the roots and the rim's outside, around the rim's screws.
    int labelled = 0, screwed = 0;
    for (const int N : {20, 30, 60, 120}) {
        for (const double m : {0.9, 1.5, 2.0, 4.0}) {
            for (const double rim : {2.0, 6.0, 15.0}) {
                for (const bool screws : {false, true}) {
                    model::DesignObject obj = object(model::ObjectType::Internal, 2, "Outer ring");
                    obj.N = N;
                    obj.module = m;
                    obj.rim = rim;
                    const geometry::InternalProfile g = ringProfile(obj, N);
                    geometry::ScrewRing ring;
                    if (screws) ring = {8, (g.rf + g.rOut) / 2, 0.25 * rim, 0};
                    const geometry::HoleSet holes = wheelHoles(g.rOut, m, 0, ring, g.rf + 0.8 * m);
                    if (holes.screwBand) ++screwed;
                    const Decoration d =
                        wheelDecoration(obj, WheelKind::Internal, wheelGeometry(g, holes), M);
                    if (!d.label) continue;
                    ++labelled;
                    const HoleRoom room = holeRoom(holes);
                    expectInkInOneBand(*d.label, labelBands(g.rf, g.rOut, room.screwBand));
                }
            }
        }
    }
    EXPECT_GT(labelled, 40);
    EXPECT_GT(screwed, 10);

    // Sprockets of every chain, with and without screws, the text on the larger wheel.
    labelled = 0;
    for (const auto& row : geometry::chainTable()) {
        for (const int N : {9, 18, 40, 90}) {
            for (const bool screws : {false, true}) {
                const geometry::ChainSetGeometry set =
                    geometry::chainSetGeometry(row.key, N, 8, 200);
                const geometry::SprocketProfile& a = set.wheels[0];
                geometry::ScrewRing ring;
                if (screws) ring = {4, 0.6 * a.rf, 0.1 * a.rf, 0};
                const geometry::HoleSet holes = wheelHoles(a.rf, row.p / kPi, 0.25 * a.rf, ring);
                const model::DesignObject obj = chainSet(9, N, 8, std::string(row.key));
                const Decoration d =
                    wheelDecoration(obj, WheelKind::ChainA, wheelGeometry(a, holes), I);
                if (!d.label) continue;
                ++labelled;
                const HoleRoom room = holeRoom(holes);
                expectInkInOneBand(*d.label, labelBands(room.centre, a.rf, room.screwBand));
            }
        }
    }
    EXPECT_GT(labelled, 30);
}

TEST(Labels, CharactersOutsideTheFontLeaveNoGap) {
    const auto plain = fitLabel("Gar *1 M2", {{5, 15}}, 1);
    const auto odd = fitLabel("G\xC3\xA9#ar *1 M2", {{5, 15}}, 1);
    ASSERT_TRUE(plain && odd);
    EXPECT_EQ(odd->size, plain->size);
    EXPECT_EQ(odd->radius, plain->radius);
    EXPECT_EQ(arcText(odd->text, odd->radius, odd->size).lines,
              arcText(plain->text, plain->radius, plain->size).lines);
}
