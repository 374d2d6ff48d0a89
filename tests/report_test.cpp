// The report's geometry records: what it says of ring gears, racks, chain and
// belt sets and every wheel's holes, label and first-tooth marker, checked
// against the geometry's own relations rather than against the code's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/report.h"
#include "train_fixtures.h"

using tw::app::buildReport;
using tw::model::Json;
using tw::testing::trainWithRoot;

namespace {

// The geometry record of the document's object `id`.
Json geometryOf(const tw::model::Document& doc, tw::model::ObjectId id = 1) {
    const Json report = buildReport(doc);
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
    const Json g = geometryOf(trainWithRoot("internal"));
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
    const Json g = geometryOf(trainWithRoot("rack"));
    const double p = g.at("p").get<double>(), alpha = g.at("alpha").get<double>();
    // Half a tooth is p/4 on the reference line; the flank leans by tan α per unit height.
    EXPECT_NEAR(g.at("wt").get<double>(), p / 4 - g.at("ha").get<double>() * std::tan(alpha), 1e-9);
    EXPECT_NEAR(g.at("wr").get<double>(), p / 4 + g.at("hf").get<double>() * std::tan(alpha), 1e-9);
    EXPECT_FALSE(g.contains("holes"));
}

TEST(ReportGeometry, GearHolesGiveExtentCentreDroppedAndLoops) {
    tw::model::Document doc = trainWithRoot("gear");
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
