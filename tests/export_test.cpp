// Export shapes gathered from a laid-out design, their file names, and the
// export command end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mechanics/kinematics.h"
#include "model/editing.h"
#include "output/gather.h"

using namespace tw;
using namespace tw::output;

namespace {

struct Laid {
    model::Document doc;
    mechanics::GeometryCache cache;
    mechanics::Geo geo;
    mechanics::Kin kin;
    std::vector<double> thetas;
    explicit Laid(model::Document d, double time = 0) : doc(std::move(d)) {
        geo = mechanics::computeLayout(doc, cache);
        kin = mechanics::placeObjects(doc, geo);
        mechanics::advanceDrives(doc, thetas, time, 1);
    }
    Scene scene() const { return Scene{doc, geo, kin, thetas}; }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Gather, DefaultGearDrawing) {
    const Laid laid(model::defaultDocument());
    const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].name, "Spur Gear 1");
    EXPECT_EQ(shapes[0].world.size(), 2u);  // teeth and bore
    EXPECT_EQ(shapes[0].marks.size(), 2u);
    EXPECT_EQ(shapes[0].guides.size(), 4u);
    EXPECT_FALSE(shapes[0].labels.empty());
    ASSERT_TRUE(shapes[0].solid);
    EXPECT_NEAR(shapes[0].solid->groove->r.value(), 12.5 - 0.5, 1e-12);

    const auto result = buildExport(laid.scene(), "svg", Scope::All);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "tw_gearset.svg");
    EXPECT_EQ(result->type, "image/svg+xml");
    EXPECT_EQ(count(result->data, "<path id=\"Spur_Gear_1\""), 1u);
    const auto marks = result->data.find("center-marks");
    const auto labels = result->data.find("id=\"labels\"");
    EXPECT_EQ(count(result->data.substr(marks, labels - marks), "<path"), 2u);
    EXPECT_EQ(count(result->data.substr(labels), "<path"), 1u);
    EXPECT_EQ(count(result->data, "<circle"), 4u);
}

TEST(Gather, PoseModesAndLightShapes) {
    const Laid laid(model::defaultDocument(), 2.5);  // 6 rpm for 2.5 s: a quarter turn
    const auto now = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    const auto rest = gatherShapes(laid.scene(), Scope{}, PoseMode::Rest);
    EXPECT_NEAR(now[0].pose.rot - rest[0].pose.rot, std::remainder(6 * 2 * model::kPi / 60 * 2.5, 100), 1e-9);
    EXPECT_EQ(rest[0].pose.rot, 0);
    GatherOptions light;
    light.light = true;
    const auto bare = gatherShapes(laid.scene(), Scope{}, PoseMode::Current, light);
    EXPECT_TRUE(bare[0].world.empty());
    EXPECT_TRUE(bare[0].labels.empty());
    EXPECT_FALSE(bare[0].localLoops.empty());
    model::Document none = model::defaultDocument();
    none.selectedId.reset();
    const Laid unselected(none);
    EXPECT_TRUE(gatherShapes(unselected.scene(), Scope{Scope::Selected, {}}, PoseMode::Current).empty());
    EXPECT_FALSE(buildExport(unselected.scene(), "svg", Scope::Selected));
}

TEST(Gather, WheelSetsAndRacks) {
    model::Document doc = model::defaultDocument();
    const auto chain = *model::addChildObject(doc, 1, "chain");
    doc.objects.at(chain).wheels[0].hub = model::Hub{"one", 30, 12, {}};
    model::addChildObject(doc, 1, "belt");
    model::addChildObject(doc, 1, "rack");
    const Laid laid(doc);
    const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    std::vector<std::string> names;
    for (const auto& s : shapes) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Spur Gear 1", "Chain Wheel Set 2 sprocket A",
                                               "Chain Wheel Set 2 sprocket B",
                                               "Belt Wheel Set 3 pulley A",
                                               "Belt Wheel Set 3 pulley B", "Rack Gear 4"}));
    EXPECT_EQ(shapes[1].guides.size(), 2u);  // pitch circle and hub
    EXPECT_EQ(shapes[2].guides.size(), 1u);
    EXPECT_TRUE(shapes[5].pose.rack);
    EXPECT_TRUE(shapes[5].guides.empty());
    EXPECT_TRUE(shapes[5].solid->rack);
    const auto dxf = buildExport(laid.scene(), "dxf", Scope::All);
    ASSERT_TRUE(dxf);
    EXPECT_NE(dxf->data.find("Chain_Wheel_Set_2_sprocket_A_gu"), std::string::npos);
}

TEST(Gather, FileNames) {
    model::Document doc = model::defaultDocument();
    const auto chain = *model::addChildObject(doc, 1, "chain");
    doc.objects.at(chain).chain = "nonsense";
    const auto belt = *model::addChildObject(doc, 1, "belt");
    const auto rack = *model::addChildObject(doc, 1, "rack");
    struct Case {
        model::ObjectId select;
        bool imperial;
        std::string name;
    } cases[] = {
        {1, false, "tw_gear N15 M2 PA20.svg"},
        {1, true, "tw_gear N15 P12.7 PA20.svg"},
        {chain, false, "tw_chainwheelset N18-12 08A.svg"},  // the row the geometry used
        {belt, false, "tw_beltwheelset N20-32 HTD5M.svg"},
    };
    for (const auto& c : cases) {
        model::Document d = doc;
        d.selectedId = c.select;
        d.settings.unitSystem = c.imperial ? "imperial" : "metric";
        const Laid laid(d);
        EXPECT_EQ(exportFileName(laid.scene(), Scope::Selected, "svg"), c.name);
        EXPECT_EQ(exportFileName(laid.scene(), Scope::All, "svg"), "tw_gearset.svg");
    }
    doc.selectedId = rack;
    const Laid laid(doc);
    const std::string name = exportFileName(laid.scene(), Scope::Selected, "dxf");
    EXPECT_EQ(name.rfind("tw_rack L", 0), 0u);
    EXPECT_NE(name.find(" M2 PA20.dxf"), std::string::npos);
}

TEST(ExportCommand, WritesTheProposedNameAndReadsBack) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tw_export_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tool = TW_TOOL;
    const std::string in = std::string(TW_DESIGNS_DIR) + "/mixed-100.tw";
    auto run = [&](const std::string& args) {
        return std::system(("cd " + dir.string() + " && " + tool + " " + args + " 2>/dev/null").c_str());
    };
    ASSERT_EQ(run("new -o d.tw"), 0);
    EXPECT_EQ(run("export d.tw --select 1"), 0);
    EXPECT_TRUE(fs::exists(dir / "tw_gear N15 M2 PA20.svg"));
    EXPECT_EQ(run("export " + in + " -o all.dxf --time 3"), 0);
    EXPECT_EQ(run("export " + in + " -o all.svg"), 0);
    EXPECT_GT(fs::file_size(dir / "all.svg"), 10000u);
    EXPECT_EQ(std::system(("rsvg-convert -o " + (dir / "all.png").string() + " " +
                           (dir / "all.svg").string()).c_str()), 0);
    EXPECT_NE(run("export d.tw -o x.bmp"), 0);
    EXPECT_NE(run("export d.tw --select 9 -o y.svg"), 0);
    EXPECT_FALSE(fs::exists(dir / "y.svg"));
    fs::remove_all(dir);
}

TEST(Gather, RingGearsAndMeshesOfTheSelectedPart) {
    model::Document doc = model::defaultDocument();
    doc.objects.at(1) = model::createObject("internal", 1);
    doc.objects.at(1).N = 40;
    const auto pinion = *model::addChildObject(doc, 1, "gear");
    const auto chain = *model::addChildObject(doc, pinion, "chain");
    const Laid laid(doc, 1.0);
    const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].name, "Internal Gear 1");
    ASSERT_TRUE(shapes[0].solid);
    EXPECT_EQ(shapes[0].solid->teeth.size(), 1u);
    EXPECT_GE(shapes[0].solid->plain.size(), 1u);  // the rim circle
    EXPECT_GT(shapes[0].solid->groove->r.value(), 0);
    EXPECT_TRUE(shapes[2].sprocket);
    EXPECT_FALSE(shapes[2].solid);

    for (model::ObjectId id : {model::ObjectId{1}, pinion, chain}) {
        model::Document d = doc;
        d.selectedId = id;
        const Laid one(d, 1.0);
        const auto stl = buildExport(one.scene(), "stl", Scope::Selected);
        ASSERT_TRUE(stl) << id;
        EXPECT_EQ(stl->type, "model/stl");
        ASSERT_GT(stl->data.size(), 84u);
        std::uint32_t triangles = 0;
        std::memcpy(&triangles, stl->data.data() + 80, 4);
        EXPECT_EQ(stl->data.size(), 84u + 50u * triangles);
        const auto obj = buildExport(one.scene(), "obj", Scope::Selected);
        ASSERT_TRUE(obj);
        EXPECT_EQ(obj->name.substr(obj->name.size() - 4), ".obj");
    }
    // Meshes come in the rest pose, whatever the drive angles.
    model::Document d = doc;
    d.selectedId = pinion;
    EXPECT_EQ(buildExport(Laid(d, 0).scene(), "stl", Scope::Selected)->data,
              buildExport(Laid(d, 3.7).scene(), "stl", Scope::Selected)->data);
}

TEST(Gather, ObjReadsBackWithAssimp) {
    model::Document doc = model::defaultDocument();
    doc.selectedId = *model::addChildObject(doc, 1, "gear");
    const Laid laid(doc);
    const auto obj = buildExport(laid.scene(), "obj", Scope::Selected);
    ASSERT_TRUE(obj);
    const auto path = std::filesystem::temp_directory_path() /
                      ("tw_" + std::to_string(::getpid()) + "_part.obj");
    std::ofstream(path, std::ios::binary) << obj->data;
    FILE* p = ::popen(("assimp info " + path.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << "assimp-utils is installed by scripts/setup\n" << out;
    std::filesystem::remove(path);
    const size_t faces = count(obj->data, "\nf ");
    EXPECT_NE(out.find("Meshes:             1"), std::string::npos) << out;
    EXPECT_NE(out.find("Faces:              " + std::to_string(faces) + "\n"), std::string::npos);
    EXPECT_NE(out.find("(Spur_Gear_2): ["), std::string::npos);
}
