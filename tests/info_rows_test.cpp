// The info box's rows for the planetary set, the chain and belt wheel sets,
// the 3D block and the rack, read from the record the box is filled from.
// Each expected value is worked out here from the design's own numbers (gear
// ratios, chain and belt pitches, helix formulas), not taken from the program.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "mechanics/geometry_cache.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "mechanics/loads.h"
#include "mechanics/units.h"
#include "model/document.h"
#include "model/editing.h"
#include "views/panel_model.h"

using namespace tw;

namespace {

constexpr double kPi = std::numbers::pi;

std::string fixed(double v, int decimals) {
    return mechanics::formatNumber(v, decimals);
}

// The default document with its root replaced by a fresh object of `type`.
model::Document rootOf(model::ObjectType type) {
    model::Document d = model::defaultDocument();
    d.objects.at(1) = model::createObject(type, 1);
    return d;
}

// A spur gear with a child of `type` meshing with it (object 2).
model::Document childOf(model::ObjectType type) {
    model::Document d = model::defaultDocument();
    model::addChildObject(d, 1, model::ObjectType::Gear);
    if (type != model::ObjectType::Gear) {
        model::TypeBank bank;
        EXPECT_TRUE(model::changeObjectType(d, 2, type, bank).ok);
    }
    return d;
}

struct Expect {
    std::string term;
    std::string value;
    bool warn = false;
};

struct Case {
    const char* name;
    std::function<model::Document()> make;
    model::ObjectId id;
    std::vector<Expect> rows;
    std::vector<std::string> absent;  // terms that must not show
};

const std::vector<Case>& cases() {
    static const std::vector<Case> k = {
        // Sun 12 driven, ring 30 fixed: the carrier turns at 12 / (12 + 30) of the sun.
        {"planetary, sun in, carrier out",
         [] { return rootOf(model::ObjectType::Planetary); },
         1,
         {{"Sun", "6 rpm"},
          {"Carrier", fixed(6.0 * 12 / 42, 2) + " rpm"},
          {"Ring", "0 rpm"},
          {"Output / input", "1:3.5"},
          {"Planets equally spaced", "yes"}},
         {}},
        // Ring driven, sun fixed: the carrier turns at 30 / 42 of the ring.
        {"planetary, ring in, carrier out",
         [] {
             auto d = rootOf(model::ObjectType::Planetary);
             auto& r = d.objects.at(1).roles;
             r.sun = tw::model::Role::Fixed;
             r.ring = tw::model::Role::Input;
             return d;
         },
         1,
         {{"Sun", "0 rpm"}, {"Output / input", "1:" + fixed(42.0 / 30, 2)}},
         {}},
        // (12 + 30) / 4 is no whole number: four planets cannot sit evenly.
        {"planetary, four planets",
         [] {
             auto d = rootOf(model::ObjectType::Planetary);
             d.objects.at(1).planets = 4;
             return d;
         },
         1,
         {{"Planets equally spaced", "no", true}},
         {}},
        // Unshifted, the centre distance is m (zs + zp) / 2 = 2 · 12 / 2; six-tooth
        // wheels without shift overlap far too little and are marked.
        {"planetary, small unshifted wheels",
         [] {
             auto d = rootOf(model::ObjectType::Planetary);
             auto& o = d.objects.at(1);
             o.sunN = 6;
             o.planetN = 6;
             o.ringN = 18;
             o.autoShift = false;
             return d;
         },
         1,
         {{"Center distance", "12 mm"}, {"Shift sun / planet / ring", "0 / 0 / 0"}},
         {}},
        // 04C has a 6.35 mm pitch; a sprocket's pitch diameter is p / sin(180° / N).
        {"chain, no hubs",
         [] { return rootOf(model::ObjectType::Chain); },
         1,
         {{"Chain", "04C / ANSI 25"},
          {"Pitch Ø primary / secondary",
           fixed(6.35 / std::sin(kPi / 18), 2) + " / " + fixed(6.35 / std::sin(kPi / 12), 2) + " mm"}},
         {}},
        {"chain, a hub on both sides of the primary wheel",
         [] {
             auto d = rootOf(model::ObjectType::Chain);
             auto& hub = d.objects.at(1).wheels[0].hub;
             hub.side = model::HubSide::Both;
             hub.d = 20;
             hub.w = 8;
             auto& other = d.objects.at(1).wheels[1].hub;
             other.side = model::HubSide::One;
             other.d = 12;
             other.w = 5;
             return d;
         },
         1,
         {{"Primary hub", "Ø 20 mm × 8 mm, both sides"}, {"Secondary hub", "Ø 12 mm × 5 mm, one side"}},
         {}},
        // HTD 5M: a 5 mm pitch; a pulley's pitch diameter is N · p / π.
        {"toothed belt",
         [] { return rootOf(model::ObjectType::Belt); },
         1,
         {{"Belt", "HTD 5M"},
          {"Pitch Ø primary / secondary", fixed(20 * 5 / kPi, 2) + " / " + fixed(32 * 5 / kPi, 2) + " mm"}},
         {}},
        {"flat belt",
         [] {
             auto d = rootOf(model::ObjectType::Belt);
             d.objects.at(1).belt = "FLAT";
             return d;
         },
         1,
         {},
         {"Belt teeth", "Pitch length", "Pitch Ø primary / secondary"}},
        {"spur gear: the 3D block has no helix",
         [] { return model::defaultDocument(); },
         1,
         {{"Tooth form", "Spur"}, {"Face width", "6 mm"}},
         {"Helix angle", "Hand", "Groove width", "Transverse module", "Overlap ratio εβ"}},
        // mt = m / cos β, tan αt = tan α / cos β, εβ = b sin β / (π m).
        {"helical gear",
         [] {
             auto d = model::defaultDocument();
             auto& o = d.objects.at(1);
             o.helix.form = model::HelixForm::Helical;
             o.helix.angle = 20 * kPi / 180;
             o.helix.hand = model::Hand::Left;
             o.thickness = 10;
             return d;
         },
         1,
         {{"Tooth form", "Helical"},
          {"Face width", "10 mm"},
          {"Helix angle", "20°"},
          {"Hand", "left"},
          {"Transverse module", fixed(2 / std::cos(20 * kPi / 180), 4)},
          {"Transverse pressure angle",
           fixed(std::atan(std::tan(20 * kPi / 180) / std::cos(20 * kPi / 180)) * 180 / kPi, 3) + "°"},
          {"Overlap ratio εβ", fixed(10 * std::sin(20 * kPi / 180) / (kPi * 2), 3)}},
         {"Groove width"}},
        // Each half of a double helix is (b - groove) / 2 wide.
        {"double helical gear with a 3 mm groove",
         [] {
             auto d = model::defaultDocument();
             auto& o = d.objects.at(1);
             o.helix.form = model::HelixForm::Double;
             o.helix.angle = 30 * kPi / 180;
             o.helix.gap = 3;
             o.thickness = 12;
             return d;
         },
         1,
         {{"Groove width", "3 mm"},
          {"Overlap ratio εβ", fixed((12 - 3) / 2.0 * std::sin(30 * kPi / 180) / (kPi * 2), 3)}},
         {}},
        // 16 teeth of module 2 are 16 · π · 2 long.
        {"rack shown at its length",
         [] {
             auto d = childOf(model::ObjectType::Rack);
             d.objects.at(2).display = model::RackEnds::Length;
             return d;
         },
         2,
         {{"Pitch (π·m)", fixed(2 * kPi, 3) + " mm"}, {"Length", fixed(16 * kPi * 2, 3) + " mm"}},
         {"Shown length", "Reference Ø"}},
        {"rack in imperial units",
         [] {
             auto d = childOf(model::ObjectType::Rack);
             d.objects.at(2).display = model::RackEnds::Length;
             d.settings.unitSystem = model::UnitSystem::Imperial;
             return d;
         },
         2,
         {{"Length", fixed(16 * kPi * 2 / 25.4, 3) + " in"}},
         {}},
        // Five teeth against five barely touch: the mesh is marked.
        {"mesh of two five-tooth gears",
         [] {
             auto d = model::defaultDocument();
             d.objects.at(1).N = 5;
             model::addChildObject(d, 1, model::ObjectType::Gear);
             d.objects.at(2).N = 5;
             return d;
         },
         2,
         {{"Center distance", "10 mm"}},
         {}},
    };
    return k;
}

std::vector<views::InfoRow> rowsOf(const model::Document& d, model::ObjectId id) {
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(d, cache);
    const mechanics::Kin kin = mechanics::placeObjects(d, geo);
    return views::infoRows(d, geo, kin, mechanics::computeLoads(d, geo, kin), id);
}

const views::InfoRow* find(const std::vector<views::InfoRow>& rows, const std::string& term) {
    for (const auto& r : rows)
        if (!r.heading && r.term == term) return &r;
    return nullptr;
}

double number(const std::string& text) {
    return std::stod(text);
}

}  // namespace

TEST(InfoRows, TypeBlocksShowWhatTheDesignGives) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const model::Document d = c.make();
        const auto rows = rowsOf(d, c.id);
        ASSERT_FALSE(rows.empty());
        for (const Expect& e : c.rows) {
            const views::InfoRow* r = find(rows, e.term);
            ASSERT_NE(r, nullptr) << e.term;
            EXPECT_EQ(r->value, e.value) << e.term;
            EXPECT_EQ(r->warn, e.warn) << e.term;
        }
        for (const std::string& term : c.absent) EXPECT_EQ(find(rows, term), nullptr) << term;
    }
}

// A contact ratio is marked exactly when it is below 1, for the planetary set's
// two meshes and for a plain mesh alike.
TEST(InfoRows, ContactRatiosBelowOneAreMarked) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& r : rowsOf(c.make(), c.id)) {
            if (!r.heading && r.term.starts_with("Contact ratio")) {
                EXPECT_EQ(r.warn, number(r.value) < 1) << r.term;
            }
        }
    }
    model::Document small = rootOf(model::ObjectType::Planetary);
    auto& o = small.objects.at(1);
    o.sunN = 6;
    o.planetN = 6;
    o.ringN = 18;
    o.autoShift = false;
    const auto rows = rowsOf(small, 1);
    const views::InfoRow* sunPlanet = find(rows, "Contact ratio sun–planet");
    ASSERT_NE(sunPlanet, nullptr);
    EXPECT_TRUE(sunPlanet->warn);
    const auto fives = rowsOf(cases().back().make(), 2);
    const views::InfoRow* mesh = find(fives, "Contact ratio");
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->warn);
    // The default planetary set and a plain 15-tooth pair mesh well.
    const auto planetary = rowsOf(rootOf(model::ObjectType::Planetary), 1);
    const views::InfoRow* planetRing = find(planetary, "Contact ratio planet–ring");
    ASSERT_NE(planetRing, nullptr);
    EXPECT_FALSE(planetRing->warn);
    model::Document pair = model::defaultDocument();
    model::addChildObject(pair, 1, model::ObjectType::Gear);
    const auto fifteens = rowsOf(pair, 2);
    const views::InfoRow* good = find(fifteens, "Contact ratio");
    ASSERT_NE(good, nullptr);
    EXPECT_FALSE(good->warn);
}

// The lengths of the chain and the toothed belt are whole numbers of pitches:
// links · 6.35 mm for 04C, teeth · 5 mm for HTD 5M.
TEST(InfoRows, ChainAndBeltLengthsAreWholePitches) {
    const auto chain = rowsOf(rootOf(model::ObjectType::Chain), 1);
    const views::InfoRow* links = find(chain, "Links");
    const views::InfoRow* length = find(chain, "Chain length");
    ASSERT_TRUE(links && length);
    const int n = static_cast<int>(number(links->value));
    EXPECT_EQ(n % 2, 0);
    EXPECT_EQ(links->value, std::to_string(n) + " (even)");
    EXPECT_EQ(length->value, fixed(n * 6.35, 1) + " mm");

    const auto belt = rowsOf(rootOf(model::ObjectType::Belt), 1);
    const views::InfoRow* teeth = find(belt, "Belt teeth");
    const views::InfoRow* pitch = find(belt, "Pitch length");
    ASSERT_TRUE(teeth && pitch);
    EXPECT_EQ(pitch->value, fixed(number(teeth->value) * 5, 1) + " mm");
}
