// What the panel shows and the edits its gear rows make, on the reduction
// train: list rows against speeds worked out by hand, the info rows, the
// rebuild key, and the pitch-diameter and tooth-count edits over a mesh group.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "design_fixtures.h"
#include "mechanics/geometry_cache.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "mechanics/loads.h"
#include "model/document.h"
#include "views/panel_model.h"

using namespace tw;

namespace {

model::Document reduction() {
    return tw::testing::loadDesign("reduction-rack.tw");
}

struct Laid {
    model::Document doc = reduction();
    mechanics::GeometryCache cache;
    mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    mechanics::LoadRecord forces = mechanics::computeLoads(doc, geo, kin);
};

std::string valueOf(const std::vector<views::InfoRow>& rows, const std::string& term) {
    for (const auto& r : rows)
        if (!r.heading && r.term == term) return r.value;
    return "(missing)";
}

}  // namespace

TEST(PanelModel, ObjectListRowsGiveRatiosAndSpeeds) {
    Laid t;
    const auto rows = views::objectRows(t.doc, t.geo, t.kin);
    ASSERT_EQ(rows.size(), t.doc.objects.size());
    // 12 teeth drive 48 at 6 rpm: a quarter of the speed, turning the other way.
    EXPECT_EQ(rows[1].text, "#2 - N48 - ratio: 1:4 - RPM: -1.5 - Spur Gear");
    // The rack travels at the pitch-circle speed of its 40-tooth module 1.5 pinion:
    // 2π · 30 mm · (6 · 12/48 · 14/42 · 16/40) rpm.
    const double v = 2 * std::numbers::pi * 30 * (6.0 * 12 / 48 * 14 / 42 * 16 / 40);
    EXPECT_EQ(rows.back().text, "#7 - L24 - ratio: — - RPM: -" + mechanics::formatNumber(v, 1) +
                                    " mm/min - Rack Gear");
    EXPECT_EQ(views::ratioToDrive1(-24, t.kin), "4:1");
    t.doc.drives[0].rpm = 0;
    t.kin = mechanics::placeObjects(t.doc, t.geo);
    EXPECT_EQ(views::ratioToDrive1(1, t.kin), "—");
}

TEST(PanelModel, InfoRowsOfAMeshingGear) {
    Laid t;
    const auto rows = views::infoRows(t.doc, t.geo, t.kin, t.forces, 2);
    EXPECT_EQ(valueOf(rows, "Object"), "#2 Spur Gear");
    EXPECT_EQ(valueOf(rows, "Center"), "45, 0 mm");
    EXPECT_EQ(valueOf(rows, "Speed"), "-1.5 rpm ↻ CW");
    EXPECT_EQ(valueOf(rows, "Ratio to drive 1"), "1:4");
    EXPECT_EQ(valueOf(rows, "Reference Ø"), "72 mm");  // 48 teeth of module 1.5
    EXPECT_EQ(valueOf(rows, "Circular pitch"),
              mechanics::formatNumber(1.5 * std::numbers::pi, 3) + " mm");
    EXPECT_EQ(valueOf(rows, "Center distance"), "45 mm");  // (12 + 48) · 1.5 / 2
    bool meshHeading = false;
    for (const auto& r : rows) meshHeading |= r.heading && r.term == "Mesh with parent #1";
    EXPECT_TRUE(meshHeading);
    EXPECT_TRUE(views::infoRows(t.doc, t.geo, t.kin, t.forces, 999).empty());
}

TEST(PanelModel, RebuildKeyFollowsStructureNotValues) {
    model::Document d = reduction();
    d.selectedId = 2;
    const std::string key = views::rebuildKey(d, "2d");
    d.objects.at(2).N = 50;  // a value: refreshed in place
    EXPECT_EQ(views::rebuildKey(d, "2d"), key);
    EXPECT_NE(views::rebuildKey(d, "3d"), key);
    d.objects.at(2).type = model::ObjectType::Internal;
    EXPECT_NE(views::rebuildKey(d, "2d"), key);
    d.selectedId.reset();
    EXPECT_EQ(views::rebuildKey(d, "2d"), "none|1|metric|2d");
}

TEST(PanelModel, PitchDiameterAndTeethEditsOverTheMeshGroup) {
    model::Document d = reduction();
    // Shift+Enter on the diameter: the teeth stay and the mesh group takes the new module.
    views::setPitchDiameter(d, 2, 96, true);
    EXPECT_EQ(d.objects.at(2).N, 48);
    EXPECT_DOUBLE_EQ(d.objects.at(2).module, 2);
    EXPECT_DOUBLE_EQ(d.objects.at(1).module, 2);
    EXPECT_DOUBLE_EQ(d.objects.at(3).module, 1.5);  // on #2's axle: another group
    // Enter: the teeth follow at the group's module, to the nearest whole tooth.
    views::setPitchDiameter(d, 2, 81, false);
    EXPECT_EQ(d.objects.at(2).N, 41);  // 81 / 2 = 40.5 rounds up
    // A new count that keeps the pitch diameter: 41 · 2 = 82 mm over 20 teeth.
    views::setTeeth(d, 2, 20, true);
    EXPECT_EQ(d.objects.at(2).N, 20);
    EXPECT_DOUBLE_EQ(d.objects.at(2).module, 4.1);
    EXPECT_DOUBLE_EQ(d.objects.at(1).module, 4.1);
    // Counts beyond what a gear may have are clamped.
    views::setTeeth(d, 2, 1, false);
    EXPECT_EQ(d.objects.at(2).N, 4);
}

TEST(PanelModel, AnglesAreBroughtIntoTheHalfOpenTurn) {
    const double pi = std::numbers::pi;
    EXPECT_NEAR(views::normalAngle(1.5 * pi), -0.5 * pi, 1e-12);
    EXPECT_DOUBLE_EQ(views::normalAngle(-pi), pi);
    EXPECT_NEAR(views::normalAngle(7 * pi), pi, 1e-9);
    EXPECT_EQ(views::normalAngle(std::nan("")), 0);
}

TEST(PanelModel, InfoRowsNameThePlanetaryMembers) {
    model::Document d = model::defaultDocument();
    d.objects.at(1) = model::createObject(model::ObjectType::Planetary, 1);
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(d, cache);
    const mechanics::Kin kin = mechanics::placeObjects(d, geo);
    const auto rows = views::infoRows(d, geo, kin, mechanics::computeLoads(d, geo, kin), 1);
    // The sun is driven at 6 rpm and the ring is fixed: the carrier turns at 6 · 12 / (12 + 30).
    EXPECT_EQ(valueOf(rows, "Sun"), "6 rpm");
    EXPECT_EQ(valueOf(rows, "Carrier"), "1.71 rpm");
    EXPECT_EQ(valueOf(rows, "Ring"), "0 rpm");
}
