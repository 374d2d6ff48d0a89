// The report's geometry records: what it says of ring gears, racks, chain and
// belt sets and every wheel's holes, label and first-tooth marker, checked
// against the geometry's own relations rather than against the code's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/report.h"
#include "design_fixtures.h"
#include "output/labels.h"
#include "train_fixtures.h"

using tw::app::buildReport;
using tw::model::Json;
using tw::testing::trainWithRoot;

namespace {

// The geometry record of the document's object `id`.
Json geometryOf(const tw::model::Document& doc, tw::model::ObjectId id = 1) {
    const Json report = buildReport(doc).toJson();
    for (const Json& o : report.at("objects"))
        if (o.at("id") == id) return o.at("geometry");
    ADD_FAILURE() << "no object " << id;
    return Json::object();
}

// Closed loops in a path text: one "M" each.
size_t loopCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), 'M'));
}

}  // namespace

TEST(ReportGeometry, RingGearRadiiStatsAndOutline) {
    const Json g = geometryOf(trainWithRoot(tw::model::ObjectType::Internal));
    const double r = g.at("r").get<double>();
    // A ring's tips point inward and its roots outward; the rim lies beyond both.
    EXPECT_GT(g.at("rf").get<double>(), r);
    EXPECT_LT(g.at("ra").get<double>(), r);
    EXPECT_GT(g.at("rOut").get<double>(), g.at("rf").get<double>());
    EXPECT_LT(g.at("rb").get<double>(), r);
    EXPECT_TRUE(g.at("tipTrimmed").is_boolean());
    EXPECT_FALSE(g.at("pointed").get<bool>());
    EXPECT_GT(g.at("segmentsPerTooth").get<int>(), 0);
    EXPECT_GE(g.at("totalSegments").get<int>(), g.at("segmentsPerTooth").get<int>());
    EXPECT_LT(g.at("maxFitError").get<double>(), 0.01);
    // The toothed loop and the rim.
    EXPECT_EQ(loopCount(g.at("outline").get<std::string>()), 2u);
    ASSERT_TRUE(g.at("holes").is_object());
    EXPECT_TRUE(g.at("holes").at("dropped").empty());
}

TEST(ReportGeometry, RackToothWidthsFollowTheFlankSlope) {
    const Json g = geometryOf(trainWithRoot(tw::model::ObjectType::Rack));
    const double p = g.at("p").get<double>(), alpha = g.at("alpha").get<double>();
    // Half a tooth is p/4 on the reference line; the flank leans by tan α per unit height.
    EXPECT_NEAR(g.at("wt").get<double>(), p / 4 - g.at("ha").get<double>() * std::tan(alpha), 1e-9);
    EXPECT_NEAR(g.at("wr").get<double>(), p / 4 + g.at("hf").get<double>() * std::tan(alpha), 1e-9);
    EXPECT_FALSE(g.contains("holes"));
}

TEST(ReportGeometry, GearHolesGiveExtentCentreDroppedAndLoops) {
    tw::model::Document doc = trainWithRoot(tw::model::ObjectType::Gear);
    // The default 5 mm bore.
    Json h = geometryOf(doc).at("holes");
    EXPECT_DOUBLE_EQ(h.at("extent").get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(h.at("centre").get<double>(), 2.5);
    EXPECT_EQ(h.at("dropped"), Json::array());
    EXPECT_EQ(loopCount(h.at("outline").get<std::string>()), 1u);

    // A bore too large for the 15-tooth wheel is left out; four screws still fit.
    tw::model::DesignObject& o = doc.objects.at(1);
    o.hole.d = 22;
    o.screws.count = 4;
    o.screws.r = 6;
    h = geometryOf(doc).at("holes");
    EXPECT_EQ(h.at("dropped"), Json::array({"hole"}));
    EXPECT_DOUBLE_EQ(h.at("centre").get<double>(), 0);
    EXPECT_DOUBLE_EQ(h.at("extent").get<double>(), 7.5);
    EXPECT_EQ(loopCount(h.at("outline").get<std::string>()), 4u);
}

TEST(ReportGeometry, ChainSetWheelsAndPathClose) {
    const Json g = geometryOf(trainWithRoot(tw::model::ObjectType::Chain));
    EXPECT_EQ(g.at("count"), 38);
    EXPECT_NEAR(g.at("d").get<double>(), 72.7722, 1e-4);
    ASSERT_EQ(g.at("wheels").size(), 2u);
    const Json& A = g.at("wheels")[0];
    const Json& B = g.at("wheels")[1];
    const double NA = A.at("N").get<double>(), NB = B.at("N").get<double>();
    EXPECT_EQ(NA, g.at("NA").get<double>());
    EXPECT_EQ(NB, g.at("NB").get<double>());
    // Rollers sit on chords of one pitch: R·sin(π/N) is the same half pitch on both wheels.
    EXPECT_NEAR(A.at("R").get<double>() * std::sin(M_PI / NA),
                B.at("R").get<double>() * std::sin(M_PI / NB), 1e-9);
    for (const Json& w : {A, B}) {
        EXPECT_LT(w.at("rf").get<double>(), w.at("rFlank").get<double>());
        EXPECT_LT(w.at("rFlank").get<double>(), w.at("ra").get<double>());
        EXPECT_FALSE(w.contains("Ro"));
        EXPECT_EQ(w.at("totalSegments").get<double>(),
                  w.at("segmentsPerTooth").get<double>() * w.at("N").get<double>());
        EXPECT_EQ(loopCount(w.at("outline").get<std::string>()), 1u);
        ASSERT_TRUE(w.at("holes").is_object());
        EXPECT_GT(w.at("holes").at("extent").get<double>(), 0);
    }
    // The path wraps the pitch circles and closes on exactly the link count.
    const Json& path = g.at("path");
    EXPECT_DOUBLE_EQ(path.at("RA").get<double>(), A.at("R").get<double>());
    EXPECT_DOUBLE_EQ(path.at("RB").get<double>(), B.at("R").get<double>());
    EXPECT_NEAR(
        std::sin(path.at("beta").get<double>()),
        (path.at("RA").get<double>() - path.at("RB").get<double>()) / g.at("d").get<double>(),
        1e-12);
    EXPECT_NEAR(
        path.at("WA").get<double>() + path.at("WB").get<double>() + 2 * path.at("L").get<double>(),
        path.at("total").get<double>(), 1e-9);
    EXPECT_NEAR(path.at("total").get<double>(), 38, 1e-6);
}

TEST(ReportGeometry, BeltSetWheels) {
    const Json g = geometryOf(trainWithRoot(tw::model::ObjectType::Belt));
    EXPECT_EQ(g.at("count"), 62);
    EXPECT_NEAR(g.at("d").get<double>(), 89.4900, 1e-4);
    EXPECT_FALSE(g.contains("path"));
    ASSERT_EQ(g.at("wheels").size(), 2u);
    const Json& A = g.at("wheels")[0];
    const Json& B = g.at("wheels")[1];
    // Pitch radii grow with the groove count: R = N·p/2π.
    EXPECT_NEAR(A.at("R").get<double>() / B.at("R").get<double>(),
                A.at("N").get<double>() / B.at("N").get<double>(), 1e-12);
    for (const Json& w : {A, B}) {
        EXPECT_DOUBLE_EQ(w.at("Ro").get<double>(), w.at("ra").get<double>());
        EXPECT_LT(w.at("Ro").get<double>(), w.at("R").get<double>());
        EXPECT_LT(w.at("rf").get<double>(), w.at("Ro").get<double>());
        EXPECT_FALSE(w.contains("rFlank"));
        EXPECT_GT(w.at("totalSegments").get<int>(), 0);
        EXPECT_EQ(loopCount(w.at("outline").get<std::string>()), 1u);
        EXPECT_EQ(loopCount(w.at("holes").at("outline").get<std::string>()), 1u);
    }
}

TEST(ReportDecorations, GearLabelSitsBetweenBoreAndRootWithMarkerOnToothZero) {
    const Json g = geometryOf(trainWithRoot(tw::model::ObjectType::Gear));
    const Json& label = g.at("label");
    EXPECT_EQ(label.at("text"), "*1 M2 N=15 D=30mm PA=20");
    EXPECT_GT(label.at("radius").get<double>(), g.at("holes").at("extent").get<double>());
    EXPECT_LT(label.at("radius").get<double>(), g.at("rf").get<double>());
    EXPECT_GE(label.at("size").get<double>(), tw::output::kMinLabelSize);
    // Tooth 0 is centred on +x: the dot sits on the reference circle there.
    EXPECT_DOUBLE_EQ(g.at("marker").at("x").get<double>(), g.at("r").get<double>());
    EXPECT_DOUBLE_EQ(g.at("marker").at("y").get<double>(), 0);
    EXPECT_GT(g.at("marker").at("r").get<double>(), 0);
}

TEST(ReportDecorations, RingGearLabelOnTheRimAndMarkerHalfAPitchOff) {
    const tw::model::Document doc = trainWithRoot(tw::model::ObjectType::Internal);
    const Json g = geometryOf(doc);
    const Json& label = g.at("label");
    ASSERT_TRUE(label.is_object());
    EXPECT_EQ(label.at("text").get<std::string>().substr(0, 3), "*1 ");
    EXPECT_GT(label.at("radius").get<double>(), g.at("rf").get<double>());
    EXPECT_LT(label.at("radius").get<double>(), g.at("rOut").get<double>());
    const double x = g.at("marker").at("x").get<double>(), y = g.at("marker").at("y").get<double>();
    EXPECT_NEAR(std::atan2(y, x), M_PI / doc.objects.at(1).N, 1e-12);
    EXPECT_NEAR(std::hypot(x, y), (g.at("ra").get<double>() + g.at("rf").get<double>()) / 2, 1e-9);
}

TEST(ReportDecorations, WheelSetsLabelOnlyTheWheelThatCarriesIt) {
    // A chain's label goes on the wheel with more teeth: the default primary has 18 against 12.
    const Json chain = geometryOf(trainWithRoot(tw::model::ObjectType::Chain));
    const Json& A = chain.at("wheels")[0];
    const Json& B = chain.at("wheels")[1];
    ASSERT_TRUE(A.at("label").is_object());
    EXPECT_EQ(A.at("label").at("text").get<std::string>().substr(0, 3), "*1 ");
    EXPECT_LT(A.at("label").at("radius").get<double>(), A.at("rf").get<double>());
    EXPECT_TRUE(B.at("label").is_null());
    for (const Json& w : {A, B}) {
        EXPECT_LT(w.at("marker").at("x").get<double>(), w.at("rf").get<double>());
        EXPECT_DOUBLE_EQ(w.at("marker").at("y").get<double>(), 0);
    }
    EXPECT_FALSE(chain.contains("label"));

    // Belt wheels carry no label but still mark their first groove.
    const Json belt = geometryOf(trainWithRoot(tw::model::ObjectType::Belt));
    for (const Json& w : belt.at("wheels")) {
        EXPECT_TRUE(w.at("label").is_null());
        EXPECT_GT(w.at("marker").at("x").get<double>(), 0);
        EXPECT_LT(w.at("marker").at("x").get<double>(), w.at("Ro").get<double>());
    }
}

TEST(ReportGeometry, PlanetarySetMembersMeshesAndSpeeds) {
    tw::model::Document doc = trainWithRoot(tw::model::ObjectType::Planetary);
    doc.objects.at(1).planets = 4;
    const tw::app::Report record = buildReport(doc);
    const Json report = record.toJson();
    const Json& o = report.at("objects").at(0);
    const Json& g = o.at("geometry");
    EXPECT_NEAR(g.at("xs").get<double>(), 0.298, 5e-4);
    EXPECT_NEAR(g.at("xp").get<double>(), 0.474, 5e-4);
    EXPECT_TRUE(g.at("xr").is_number());
    EXPECT_FALSE(g.at("equal").get<bool>());
    ASSERT_EQ(g.at("angles").size(), 4u);
    EXPECT_NEAR(g.at("angles")[3].get<double>(), 32 * 2 * M_PI / 42, 1e-12);
    // The orbit is the sum of sun and planet working pitch radii.
    const Json& sun = g.at("sun");
    const Json& planet = g.at("planet");
    const Json& ring = g.at("ring");
    const double a = g.at("a").get<double>();
    const double alphaW = g.at("sunPlanet").at("alphaW").get<double>();
    EXPECT_NEAR(a, (sun.at("rb").get<double>() + planet.at("rb").get<double>()) / std::cos(alphaW),
                1e-9);
    EXPECT_NEAR(g.at("planetRing").at("alphaW").get<double>(), alphaW, 1e-9);
    EXPECT_NEAR(g.at("planetRing").at("a").get<double>(), a, 1e-9);
    EXPECT_GT(g.at("sunPlanet").at("contactRatio").get<double>(), 1);
    EXPECT_GT(g.at("planetRing").at("contactRatio").get<double>(), 1);
    // Each member as a gear or ring gear reports itself, with its outline, holes and label.
    for (const Json* m : {&sun, &planet}) {
        EXPECT_GT(m->at("ra").get<double>(), m->at("rf").get<double>());
        EXPECT_EQ(loopCount(m->at("outline").get<std::string>()), 1u);
        EXPECT_TRUE(m->at("holes").is_object());
        EXPECT_TRUE(m->contains("marker"));
    }
    EXPECT_GT(ring.at("rOut").get<double>(), ring.at("rf").get<double>());
    EXPECT_GT(ring.at("ra").get<double>(), a + planet.at("rf").get<double>());
    EXPECT_EQ(loopCount(ring.at("outline").get<std::string>()), 2u);
    EXPECT_TRUE(ring.at("label").is_object());
    EXPECT_DOUBLE_EQ(g.at("r").get<double>(), ring.at("r").get<double>());
    // Speeds: sun input at 6 rpm, ring held, carrier the output at 12/42 of it.
    EXPECT_EQ(o.at("outputMember"), "carrier");
    EXPECT_DOUBLE_EQ(o.at("members").at("sun").at("rpm").get<double>(), 6);
    EXPECT_DOUBLE_EQ(o.at("members").at("ring").at("rpm").get<double>(), 0);
    EXPECT_NEAR(o.at("members").at("carrier").at("rpm").get<double>(), 6 * 12.0 / 42, 1e-12);
    EXPECT_NEAR(o.at("rpm").get<double>(), 6 * 12.0 / 42, 1e-12);
    EXPECT_EQ(
        o.at("warnings"),
        Json::array({"Planets can't be equally spaced: (Ns+Nr)/n = 10.50 is not a whole number"}));

    // The readable report keeps the members on one line each, without path texts.
    const std::string text = record.toText(tw::mechanics::UnitSystem::Metric);
    EXPECT_NE(text.find("  outputMember: carrier\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  carrier member: rot "), std::string::npos) << text;
    EXPECT_NE(text.find("  sunPlanet: a "), std::string::npos) << text;
    EXPECT_NE(text.find("  angles: 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("outline"), std::string::npos);
    EXPECT_NE(text.find("warning: Planets can't be equally spaced"), std::string::npos);
}

namespace {

tw::model::Document mixedDesign(const char* name = "mixed-100.tw") {
    return tw::testing::loadDesign(name);
}

}  // namespace

// One object's heads-up lines come from the part of the train they depend
// on; they must read exactly as the whole train's do, for every kind of object
// (racks and their mates, planetary sets, chains and belts) and in any pose.
TEST(ReportSelection, OneObjectsLinesMatchTheWholeTrains) {
    const tw::model::Document doc = mixedDesign();
    ASSERT_EQ(doc.objects.size(), 100u);
    for (const double time : {0.0, 2.7}) {
        for (const auto& [id, o] : doc.objects) {
            const std::vector<std::string> expected = buildReport(doc, {time, id}).hud;
            EXPECT_EQ(tw::app::selectionHud(doc, id, time), expected)
                << "#" << id << " " << o.type << " at " << time << " s";
        }
    }
}

// Every figure of the readable report is in the document's unit system: an
// imperial report never shows millimetres, a metric one never inches.
TEST(ReportText, EveryFigureIsInTheDocumentsUnits) {
    std::string metric, imperial;
    for (const char* name : {"mixed-100.tw", "reduction-rack.tw"}) {
        tw::model::Document doc = mixedDesign(name);
        metric += buildReport(doc).toText(tw::mechanics::UnitSystem::Metric);
        doc.settings.unitSystem = tw::model::UnitSystem::Imperial;
        imperial += buildReport(doc).toText(tw::mechanics::UnitSystem::Imperial);
    }
    const auto count = [](const std::string& text, const std::string& unit) {
        size_t n = 0;
        for (size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1))
            ++n;
        return n;
    };
    EXPECT_GT(count(metric, " mm"), 500u);
    EXPECT_EQ(count(metric, " in,"), 0u);
    EXPECT_EQ(count(metric, " in\n"), 0u);
    EXPECT_EQ(count(imperial, " mm"), 0u);
    EXPECT_GT(count(imperial, " in"), 500u);
    EXPECT_EQ(count(imperial, "N·m"), 0u);
    // A rack's speed is a length per minute in either system.
    EXPECT_GT(count(metric, " mm/min"), 0u);
    EXPECT_GT(count(imperial, " in/min"), 0u);
}

// The text and the JSON are two writings of one record: every placed object's
// figures, every mesh and every warning the JSON holds has its line of text.
TEST(ReportText, HasALineForEveryFigureTheJsonHolds) {
    std::map<std::string, size_t> inJson, inText;
    tw::model::Document unequal = trainWithRoot(tw::model::ObjectType::Planetary);
    unequal.objects.at(1).planets = 4;  // planets that can't be equally spaced: a warning
    for (const tw::model::Document& doc :
         {mixedDesign("mixed-100.tw"), mixedDesign("reduction-rack.tw"), unequal}) {
        const tw::app::Report record = buildReport(doc);
        const Json json = record.toJson();
        const std::string text = record.toText(tw::mechanics::UnitSystem::Metric);
        const auto lines = [&](const std::string& start) {
            size_t n = 0;
            for (size_t at = text.find(start); at != std::string::npos;
                 at = text.find(start, at + 1))
                n += at == 0 || text[at - 1] == '\n';
            return n;
        };
        for (const Json& o : json.at("objects")) {
            for (const char* key : {"level", "rot", "travel", "speed", "rpm", "ratio", "rotB",
                                    "rpmB", "outputMember"})
                inJson[key] += o.contains(key);
            inJson["warning"] += o.at("warnings").size();
        }
        inJson["mesh #"] += json.at("pairs").size();
        for (const char* key : {"level", "rot", "travel", "speed", "rpm", "ratio", "rotB", "rpmB",
                                "outputMember", "warning"})
            inText[key] += lines("  " + std::string(key) + ": ");
        inText["mesh #"] += lines("mesh #");
    }
    for (const char* key : {"travel", "rotB", "outputMember", "warning", "mesh #"})
        EXPECT_GT(inJson[key], 0u) << key;
    EXPECT_EQ(inText, inJson);
}
