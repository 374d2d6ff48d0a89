// Export shapes gathered from a laid-out design, their file names, and the
// export command end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "design_fixtures.h"
#include "drawing_read.h"
#include "mechanics/kinematics.h"
#include "model/editing.h"
#include "output/gather.h"

using namespace tw;
using namespace tw::output;

namespace {

using Laid = tw::testing::LaidDesign;

// Advances one character after a hit, so overlapping hits would count too. The callers pass markup
// fragments that cannot overlap themselves, which makes the result a plain tally.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Checks the same one-gear scene twice, first as gathered data and then as SVG text. The counts
// must agree across the two halves: two centre marks become two mark paths, and four guides become
// four circles.
TEST(Gather, DefaultGearDrawing) {
    const Laid laid(model::defaultDocument());
    const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    // This has to be an ASSERT: the lines below index the first shape, which would be out of
    // bounds if nothing had been gathered.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].name, "Spur Gear 1");
    EXPECT_EQ(shapes[0].world.size(), 2u);  // teeth and bore
    EXPECT_EQ(shapes[0].marks.size(), 2u);
    EXPECT_EQ(shapes[0].guides.size(), 4u);
    EXPECT_FALSE(shapes[0].labels.empty());
    ASSERT_TRUE(shapes[0].solid);
    // For module 2 and 15 teeth the root radius is 15 * 2 / 2 - 1.25 * 2 = 12.5. The groove of an
    // external gear lies half a unit inside that, at 12.0, on the material side of the root.
    EXPECT_NEAR(shapes[0].solid->groove->r.value(), 12.5 - 0.5, 1e-12);

    const auto result = buildExport(laid.scene(), "svg", Scope::All);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "tw_gearset.svg");
    EXPECT_EQ(result->type, "image/svg+xml");
    EXPECT_EQ(count(result->data, "<path id=\"Spur_Gear_1\""), 1u);
    // The two offsets cut the text into a marks section and a labels section, so paths can be
    // counted per section. This relies on the writer placing the centre marks before the labels;
    // in the other order the length passed to substr would wrap round.
    const auto marks = result->data.find("center-marks");
    const auto labels = result->data.find("id=\"labels\"");
    EXPECT_EQ(count(result->data.substr(marks, labels - marks), "<path"), 2u);
    EXPECT_EQ(count(result->data.substr(labels), "<path"), 1u);
    EXPECT_EQ(count(result->data, "<circle"), 4u);
}

// Current and Rest are two readings of one laid-out scene. The drive angle shows up only in the
// first, and a Rest pose has a rotation of exactly 0.
TEST(Gather, PoseModesAndLightShapes) {
    const Laid laid(model::defaultDocument(), 2.5);  // 6 rpm for 2.5 s: a quarter turn
    const auto now = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    const auto rest = gatherShapes(laid.scene(), Scope{}, PoseMode::Rest);
    // 6 rpm is 0.628 rad/s, so 2.5 s gives 1.571 rad. The remainder's period of 100 is far larger
    // than that, so it returns the angle unchanged.
    EXPECT_NEAR(now[0].pose.rot - rest[0].pose.rot,
                std::remainder(6 * 2 * model::kPi / 60 * 2.5, 100), 1e-9);
    EXPECT_EQ(rest[0].pose.rot, 0);
    // Light gathering drops the placed outlines and the label text, but keeps the outlines in the
    // part's own coordinates, so a caller can still place them with the pose.
    GatherOptions light;
    light.light = true;
    const auto bare = gatherShapes(laid.scene(), Scope{}, PoseMode::Current, light);
    EXPECT_TRUE(bare[0].world.empty());
    EXPECT_TRUE(bare[0].labels.empty());
    EXPECT_FALSE(bare[0].localLoops.empty());
    model::Document none = model::defaultDocument();
    // With no selection, gathering in Selected scope gives an empty list, and the export then
    // returns no result at all instead of a file without parts.
    none.selectedId.reset();
    const Laid unselected(none);
    EXPECT_TRUE(
        gatherShapes(unselected.scene(), Scope{Scope::Selected, {}}, PoseMode::Current).empty());
    EXPECT_FALSE(buildExport(unselected.scene(), "svg", Scope::Selected));
}

// A wheel set contributes one shape per wheel, so four objects become six shapes. The order is
// that of the objects, with wheel A before wheel B, and the indices used below depend on it.
TEST(Gather, WheelSetsAndRacks) {
    model::Document doc = model::defaultDocument();
    const auto chain = *model::addChildObject(doc, 1, model::ObjectType::Chain);
    // Only the first sprocket gets a hub. That is why sprocket A carries two guides below while
    // sprocket B has just its pitch circle.
    doc.objects.at(chain).wheels[0].hub = model::Hub{tw::model::HubSide::One, 30, 12, {}};
    model::addChildObject(doc, 1, model::ObjectType::Belt);
    model::addChildObject(doc, 1, model::ObjectType::Rack);
    const Laid laid(doc);
    const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    std::vector<std::string> names;
    for (const auto& s : shapes) names.push_back(s.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Spur Gear 1", "Chain Wheel Set 2 sprocket A",
                                        "Chain Wheel Set 2 sprocket B", "Belt Wheel Set 3 pulley A",
                                        "Belt Wheel Set 3 pulley B", "Rack Gear 4"}));
    EXPECT_EQ(shapes[1].guides.size(), 2u);  // pitch circle and hub
    EXPECT_EQ(shapes[2].guides.size(), 1u);
    EXPECT_TRUE(shapes[5].pose.rack);
    EXPECT_TRUE(shapes[5].guides.empty());
    EXPECT_TRUE(shapes[5].solid->rack);
    const auto dxf = buildExport(laid.scene(), "dxf", Scope::All);
    ASSERT_TRUE(dxf);
    // The text searched for is exactly 31 characters, the length limit that the layer table test
    // applies. The part name alone takes 28 once its spaces are underscores, so just three are
    // left for the suffix.
    EXPECT_NE(dxf->data.find("Chain_Wheel_Set_2_sprocket_A_gu"), std::string::npos);
}

// Names for a selected object are built from its own data, while Scope::All gives the fixed set
// name whatever is selected. Both are asked of the same scene in each case.
TEST(Gather, FileNames) {
    model::Document doc = model::defaultDocument();
    const auto chain = *model::addChildObject(doc, 1, model::ObjectType::Chain);
    // An unknown chain name does not stop the layout. The file name must show the chain that was
    // really used, 08A, and not the text stored in the document.
    doc.objects.at(chain).chain = "nonsense";
    const auto belt = *model::addChildObject(doc, 1, model::ObjectType::Belt);
    const auto rack = *model::addChildObject(doc, 1, model::ObjectType::Rack);
    // In the imperial case module 2 is written as a diametral pitch, 25.4 / 2 = 12.7, hence P12.7
    // in place of M2. Tooth count and pressure angle read the same in both systems.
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
        // Each case edits its own copy, so the selection and units of one case cannot reach the
        // next, nor the rack check after the loop.
        model::Document d = doc;
        d.selectedId = c.select;
        d.settings.unitSystem =
            c.imperial ? tw::model::UnitSystem::Imperial : tw::model::UnitSystem::Metric;
        const Laid laid(d);
        EXPECT_EQ(exportFileName(laid.scene(), Scope::Selected, "svg"), c.name);
        EXPECT_EQ(exportFileName(laid.scene(), Scope::All, "svg"), "tw_gearset.svg");
    }
    doc.selectedId = rack;
    const Laid laid(doc);
    const std::string name = exportFileName(laid.scene(), Scope::Selected, "dxf");
    // The rack's length is not pinned here: rfind with position 0 tests the start of the name, and
    // the next check tests its end.
    EXPECT_EQ(name.rfind("tw_rack L", 0), 0u);
    EXPECT_NE(name.find(" M2 PA20.dxf"), std::string::npos);
}

// Runs the real tool as a separate process, so argument handling, exit status and files on disk
// are all covered, not just the library calls behind them.
TEST(ExportCommand, WritesTheProposedNameAndReadsBack) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tw_export_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tool = TW_TOOL;
    const std::string in = std::string(TW_DESIGNS_DIR) + "/mixed-100.tw";
    // The tool runs inside the temporary directory, so relative output names land there, and the
    // && keeps it from running if the directory cannot be entered. A result of 0 means that the
    // whole command succeeded. Error text is dropped because some of the runs below are meant to
    // fail.
    auto run = [&](const std::string& args) {
        return std::system(
            ("cd " + dir.string() + " && " + tool + " " + args + " 2>/dev/null").c_str());
    };
    ASSERT_EQ(run("new -o d.tw"), 0);
    // Without -o the tool picks the name itself and writes into the current directory. It must
    // match the name expected from exportFileName for a metric default gear.
    EXPECT_EQ(run("export d.tw --select 1"), 0);
    EXPECT_TRUE(fs::exists(dir / "tw_gear N15 M2 PA20.svg"));
    EXPECT_EQ(run("export " + in + " -o all.dxf --time 3"), 0);
    EXPECT_EQ(run("export " + in + " -o all.svg"), 0);
    EXPECT_GT(fs::file_size(dir / "all.svg"), 10000u);
    // A separate SVG reader has to accept the file, which catches malformed markup that a text
    // search would miss. It needs rsvg-convert on the search path.
    EXPECT_EQ(std::system(("rsvg-convert -o " + (dir / "all.png").string() + " " +
                           (dir / "all.svg").string())
                              .c_str()),
              0);
    EXPECT_NE(run("export d.tw -o x.bmp"), 0);
    // A selection that matches nothing must fail and also leave no file behind, so the output may
    // not be created before the selection has been resolved.
    EXPECT_NE(run("export d.tw --select 9 -o y.svg"), 0);
    EXPECT_FALSE(fs::exists(dir / "y.svg"));
    fs::remove_all(dir);
}

// Builds ring, pinion and chain in a line, then exports each alone as a mesh. The four shapes are
// the ring, the pinion and two sprockets, so index 2 is the first sprocket.
TEST(Gather, RingGearsAndMeshesOfTheSelectedPart) {
    model::Document doc = model::defaultDocument();
    // The default gear is replaced under the same id, so the children added below can still name
    // object 1 as their parent.
    doc.objects.at(1) = model::createObject(model::ObjectType::Internal, 1);
    doc.objects.at(1).N = 40;
    const auto pinion = *model::addChildObject(doc, 1, model::ObjectType::Gear);
    const auto chain = *model::addChildObject(doc, pinion, model::ObjectType::Chain);
    const Laid laid(doc, 1.0);
    const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].name, "Internal Gear 1");
    ASSERT_TRUE(shapes[0].solid);
    EXPECT_EQ(shapes[0].solid->teeth.size(), 1u);
    EXPECT_GE(shapes[0].solid->plain.size(), 1u);  // the rim circle
    EXPECT_GT(shapes[0].solid->groove->r.value(), 0);
    // A sprocket carries its own record in place of the gear solid, so code that reads solid has
    // to test it first. Mesh export must handle both kinds, as the loop below checks.
    EXPECT_TRUE(shapes[2].sprocket);
    EXPECT_FALSE(shapes[2].solid);

    for (model::ObjectId id : {model::ObjectId{1}, pinion, chain}) {
        model::Document d = doc;
        d.selectedId = id;
        const Laid one(d, 1.0);
        const auto stl = buildExport(one.scene(), "stl", Scope::Selected);
        ASSERT_TRUE(stl) << id;
        EXPECT_EQ(stl->type, "model/stl");
        // The size check must come before the copy, which reads bytes 80 to 83. A binary STL has
        // an 80-byte header, a 4-byte triangle count and 50 bytes per triangle, so 12 triangles
        // would give 84 + 600 = 684 bytes.
        ASSERT_GT(stl->data.size(), 84u);
        std::uint32_t triangles = 0;
        // memcpy reads the count without any demand on alignment. The bytes are taken in the
        // host's order, which matches the file on a little-endian machine.
        std::memcpy(&triangles, stl->data.data() + 80, 4);
        EXPECT_EQ(stl->data.size(), 84u + 50u * triangles);
        const auto obj = buildExport(one.scene(), "obj", Scope::Selected);
        ASSERT_TRUE(obj);
        EXPECT_EQ(obj->name.substr(obj->name.size() - 4), ".obj");
    }
    // Meshes come in the rest pose, whatever the drive angles.
    model::Document d = doc;
    d.selectedId = pinion;
    // Both Laid temporaries last until the end of the full expression, so the scenes taken from
    // them stay valid while the exports run. Comparing whole files means that not even the last
    // digit may depend on time.
    EXPECT_EQ(buildExport(Laid(d, 0).scene(), "stl", Scope::Selected)->data,
              buildExport(Laid(d, 3.7).scene(), "stl", Scope::Selected)->data);
}

// Lets an independent importer count what the writer produced: one mesh, the same number of faces
// as there are face lines, and the part's name with underscores for spaces.
TEST(Gather, ObjReadsBackWithAssimp) {
    model::Document doc = model::defaultDocument();
    doc.selectedId = *model::addChildObject(doc, 1, model::ObjectType::Gear);
    const Laid laid(doc);
    const auto obj = buildExport(laid.scene(), "obj", Scope::Selected);
    ASSERT_TRUE(obj);
    const auto path =
        std::filesystem::temp_directory_path() / ("tw_" + std::to_string(::getpid()) + "_part.obj");
    // The stream is a temporary and closes at the end of this statement, so the data is on disk
    // before assimp opens the file.
    std::ofstream(path, std::ios::binary) << obj->data;
    FILE* p = ::popen(("assimp info " + path.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    // Reads until the end of the pipe before pclose. Closing early could cut the child off while
    // it is still writing and turn a good run into a failed status.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << "assimp-utils is installed by scripts/setup\n" << out;
    std::filesystem::remove(path);
    // The leading newline ties the match to the start of a line, so an f inside a name or another
    // record is not counted.
    const size_t faces = count(obj->data, "\nf ");
    EXPECT_NE(out.find("Meshes:             1"), std::string::npos) << out;
    EXPECT_NE(out.find("Faces:              " + std::to_string(faces) + "\n"), std::string::npos);
    EXPECT_NE(out.find("(Spur_Gear_2): ["), std::string::npos);
}

namespace {

// Whole pitches between a pin at `pin` and the seats of a wheel at `c` turned by `rot`.
double seatOffset(Point pin, const Pose& wheel, double N) {
    // The pin's angle as seen from the wheel, less the wheel's own turn, measured in pitches of 2
    // pi / N. With N = 18 a pitch is 20 degrees: a pin at 50 degrees on a wheel turned by 10 gives
    // k = 2 and offset 0, while a pin at 60 gives 2.5 and offset 0.5, the largest possible. A
    // full-turn jump in atan2 shifts k by N, a whole number, and so does no harm.
    const double k =
        (std::atan2(pin.y - wheel.y, pin.x - wheel.x) - wheel.rot) * N / (2 * model::kPi);
    return std::abs(k - std::round(k));
}

}  // namespace

// The 3D view's gathering: the chain's links ride in the seats of the very
// wheels gathered with them, the belt runs with its pulleys' teeth, and the
// racks and wheels carry what the view draws around them.
TEST(Gather, LinksBeltsAndDecorationsForTheThreeDView) {
    model::Document doc = model::defaultDocument();
    const auto chain = *model::addChildObject(doc, 1, model::ObjectType::Chain);
    const auto belt = *model::addChildObject(doc, 1, model::ObjectType::Belt);
    const auto rack = *model::addChildObject(doc, 1, model::ObjectType::Rack);
    doc.objects.at(rack).display = model::RackEnds::Length;
    GatherOptions all;
    all.light = all.belts = all.decor = true;
    // Hold the belt position and pulley angle of the previous time step. They are empty on the
    // first pass, so the comparison starts with the second.
    std::optional<double> beltRun, wheelTurn;
    for (double time : {0.0, 1.3, 4.1}) {
        const Laid laid(doc, time);
        const auto& g = laid.geo.objects.at(chain);
        const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current, all);
        // gear, 2 sprockets, the links, 2 pulleys, the belt, the rack
        ASSERT_EQ(shapes.size(), 1u + 2u + static_cast<size_t>(g.count) + 2u + 1u + 1u);
        // From here the order of the shapes is used as an index: 0 is the gear, 1 and 2 the
        // sprockets, and the links start at 3. The size check above guards all of these accesses.
        const ExportShape &a = shapes[1], &b = shapes[2];
        const double RA = g.sprockets[0]->R, RB = g.sprockets[1]->R;
        int onA = 0, onB = 0;
        for (int i = 0; i < g.count; ++i) {
            const ExportShape& link = shapes[3 + static_cast<size_t>(i)];
            EXPECT_EQ(link.name, "Chain Wheel Set 2 link " + std::to_string(i + 1));
            ASSERT_TRUE(link.link);
            // Links alternate, beginning with an outer one at index 0. The key holds just the
            // chain and the kind, so all links of one kind share a key and differ only in pose.
            EXPECT_EQ(link.link->kind, i % 2 ? "inner" : "outer");
            EXPECT_EQ(link.key, "link|04C|" + link.link->kind);
            const Point pin{link.pose.x, link.pose.y};
            // A pin whose distance from the wheel centre equals R lies on the wrapped part of the
            // chain, and only there must it sit in a seat. Pins on the free runs fail both
            // distance tests and are skipped.
            if (std::abs(geometry::length(pin - Point{a.pose.x, a.pose.y}) - RA) < 1e-7) {
                EXPECT_LT(seatOffset(pin, a.pose, 18), 1e-6) << "link " << i << " at " << time;
                ++onA;
            }
            if (std::abs(geometry::length(pin - Point{b.pose.x, b.pose.y}) - RB) < 1e-7) {
                EXPECT_LT(seatOffset(pin, b.pose, 12), 1e-6) << "link " << i << " at " << time;
                ++onB;
            }
        }
        // Without these lower limits the test would pass if no pin lay on either wheel, since the
        // seat checks would never run. The smaller wheel has fewer seats, hence the lower number.
        EXPECT_GE(onA, 7);
        EXPECT_GE(onB, 4);

        // The belt set follows the last link: its pulleys are at this index and the next, and the
        // belt itself comes after them.
        const size_t at = 3 + static_cast<size_t>(g.count);
        EXPECT_EQ(shapes[at].name, "Belt Wheel Set 3 pulley A");
        const ExportShape& strip = shapes[at + 2];
        EXPECT_EQ(strip.name, "Belt Wheel Set 3 belt");
        ASSERT_TRUE(strip.belt && strip.pose.bend);
        EXPECT_EQ(strip.belt->count, laid.geo.objects.at(belt).count);
        // The belt moves one tooth for every tooth the first pulley turns.
        const double NA = laid.geo.objects.at(belt).NA;
        if (beltRun) {
            // s0 counts in teeth, so a pulley turn of 2 pi must move it by NA. Half a turn of a
            // 20-tooth pulley would be 10 teeth. Differences between time steps are compared, so
            // the starting offset drops out, and the absolute values leave the sign convention
            // open.
            EXPECT_NEAR(std::abs(strip.pose.bend->s0 - *beltRun),
                        std::abs(shapes[at].pose.rot - *wheelTurn) * NA / (2 * model::kPi), 1e-9);
        }
        beltRun = strip.pose.bend->s0;
        wheelTurn = shapes[at].pose.rot;

        const ExportShape& r = shapes.back();
        ASSERT_TRUE(r.rackDecor);
        const double m = 2;
        // Guide heights are measured from the reference line: with module 2 the tip is at +2 and
        // the root at -2.5. The length checked below is sixteen pitches of pi * m, about 100.5.
        EXPECT_EQ(r.rackDecor->guides,
                  (std::vector<NamedGuide>{{"ref", 0}, {"tip", m}, {"root", -1.25 * m}}));
        EXPECT_TRUE(r.rackDecor->slides);
        EXPECT_NEAR(r.rackDecor->x1 - r.rackDecor->x0, 16 * model::kPi * m, 1e-9);
        // Just the gear and the four wheels are checked for this decoration; the rack carries its
        // own kind, tested above.
        for (size_t i : {size_t{0}, size_t{1}, size_t{2}, at, at + 1}) {
            ASSERT_TRUE(shapes[i].decor) << shapes[i].name;
            EXPECT_EQ(shapes[i].decor->member, shapes[i].member);
            EXPECT_TRUE(shapes[i].world.empty());  // light
        }
        EXPECT_TRUE(shapes[0].decor->label);
        EXPECT_FALSE(shapes[at].decor->label);  // belt wheels carry no text
    }
    // Drawings take none of it: no links, no belt, no rack decoration.
    const Laid laid(doc);
    const auto drawn = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
    // The same design without the extra options: the gear, two sprockets, two pulleys and the
    // rack.
    EXPECT_EQ(drawn.size(), 6u);
    EXPECT_FALSE(drawn.back().rackDecor);
}

// Solids are cached by key: a key names the stored profile and hole records by
// the serial each got when it was stored, never by where it lies in memory.
TEST(Gather, SolidKeysFollowTheStoredRecords) {
    model::Document doc = model::defaultDocument();
    const auto twin = *model::addChildObject(doc, 1, model::ObjectType::Gear);  // the same 15 teeth
    const auto other = *model::addChildObject(doc, twin, model::ObjectType::Gear);
    doc.objects.at(other).N = 24;
    model::addChildObject(doc, 1, model::ObjectType::Chain);
    model::addChildObject(doc, 1, model::ObjectType::Rack);
    doc.objects.at(twin).helix.hand = doc.objects.at(1).helix.hand;  // meshing took the other
    // One cache must serve every call below. The serials in the keys belong to the records it
    // stores, so keys from separate caches could not be compared.
    mechanics::GeometryCache cache;
    // The layout and poses are locals that the scene is built from, and only the key strings leave
    // the lambda, so nothing returned depends on them afterwards.
    auto keys = [&](const model::Document& d) {
        const mechanics::Geo geo = mechanics::computeLayout(d, cache);
        const mechanics::Kin kin = mechanics::placeObjects(d, geo);
        std::vector<std::string> out;
        for (const auto& s : gatherShapes(Scene{d, geo, kin, {}}, Scope{}, PoseMode::Current))
            out.push_back(s.key);
        return out;
    };
    const auto first = keys(doc);
    ASSERT_EQ(first.size(), 6u);    // gear, twin, other, sprockets A and B, rack
    EXPECT_EQ(keys(doc), first);    // exported twice: the same keys
    EXPECT_EQ(first[0], first[1]);  // equal gears are one solid
    // Skips the first key because the twin repeats it; the remaining five must all differ.
    std::set<std::string> distinct(first.begin() + 1, first.end());
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_NE(first[3].find("|sprocket|"), std::string::npos);
    EXPECT_EQ(first[5].rfind("rack|", 0), 0u);
    // The text before the first bar names the tooth profile. It is kept to show below that a
    // thicker gear changes its key but not this part.
    const auto gearProfile = first[0].substr(0, first[0].find('|'));
    EXPECT_NE(gearProfile, "0");

    // A different face width or helix is a different solid of the same profile.
    model::Document thick = doc;
    thick.objects.at(twin).thickness = 9;
    thick.objects.at(other).helix.form = model::HelixForm::Helical;
    thick.objects.at(other).helix.angle = 0.3;
    const auto edited = keys(thick);
    // The first gear was not edited, so its key must survive a change to its twin, although both
    // started out with the same one.
    EXPECT_EQ(edited[0], first[0]);
    EXPECT_NE(edited[1], first[1]);
    EXPECT_EQ(edited[1].substr(0, edited[1].find('|')), gearProfile);
    EXPECT_NE(edited[2], first[2]);

    // A profile dropped from the cache and built again is a new record with a
    // new number, wherever it lands in memory.
    model::Document changed = doc;
    changed.objects.at(other).N = 25;
    // Called for its effect on the cache, not for its result: laying out 25 teeth pushes out the
    // 24-tooth profile of this gear. The 15-tooth profile is in use in both documents, so its
    // record and key remain.
    keys(changed);
    const auto rebuilt = keys(doc);
    EXPECT_EQ(rebuilt[0], first[0]);
    EXPECT_NE(rebuilt[2], first[2]);
}

// A planetary set is drawn member by member: ring, sun, then the planets on
// their orbit angles, each meshing with sun and ring in the pose of the moment.
TEST(Gather, PlanetarySetMembersMeshInTheDrawing) {
    model::Document doc = model::defaultDocument();
    doc.objects.at(1) = model::createObject(model::ObjectType::Planetary, 1);
    for (double time : {0.0, 1.7, 6.4}) {
        const Laid laid(doc, time);
        const auto shapes = gatherShapes(laid.scene(), Scope{}, PoseMode::Current);
        ASSERT_EQ(shapes.size(), 5u);
        const std::string set = "Planetary Gear Set 1";
        const std::vector<std::pair<std::string, std::string>> want = {
            {set + " ring", "ring"},
            {set + " sun", "sun"},
            {set + " planet 1", "planet:0"},
            {set + " planet 2", "planet:1"},
            {set + " planet 3", "planet:2"}};
        const auto& g = laid.geo.objects.at(1);
        for (size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i].name, want[i].first);
            EXPECT_EQ(shapes[i].member, want[i].second);
            ASSERT_EQ(shapes[i].guides.size(), 1u);  // the reference circle alone
            ASSERT_TRUE(shapes[i].solid);
            if (i >= 2) {
                // The set is centred on the origin, so a planet's distance from it is the centre
                // distance a. The first two shapes are ring and sun, which is why this starts at
                // index 2.
                EXPECT_NEAR(geometry::length(Point{shapes[i].pose.x, shapes[i].pose.y}), g.a, 1e-9);
                EXPECT_EQ(shapes[i].key, shapes[2].key);  // one planet solid for all
            }
        }
        EXPECT_NEAR(shapes[0].guides[0].r, g.set->ring->r, 1e-12);
        EXPECT_NEAR(geometry::length(shapes[0].marks[0].to - shapes[0].marks[0].from), 6, 1e-9);
        EXPECT_NE(shapes[0].key, shapes[1].key);
        EXPECT_NE(shapes[1].key, shapes[2].key);
        EXPECT_EQ(shapes[1].solid->helix.hand, model::memberHand(doc.objects.at(1), "sun"));
        EXPECT_EQ(shapes[2].solid->helix.hand, model::memberHand(doc.objects.at(1), "planet"));
        // The groove is half a unit outside the root circle here, whereas on an external gear it
        // is inside, because a ring has its material beyond the root.
        EXPECT_NEAR(*shapes[0].solid->groove->r, g.set->ring->rf + 0.5, 1e-12);

        const double tol = geometry::fitTolerance(doc.settings.curveTolerance, 2);
        // The placed outlines already include the pose of this moment, so the regions can be
        // compared directly. Ring and sun are built once per time step and reused for all three
        // planets.
        const auto ring = test::materialOf(shapes[0].world, 0.0002);
        const auto sun = test::materialOf(shapes[1].world, 0.0002);
        for (size_t k = 2; k < 5; ++k) {
            const auto planet = test::materialOf(shapes[k].world, 0.0002);
            const test::Meeting withSun = test::meeting(sun, planet);
            const test::Meeting withRing = test::meeting(planet, ring);
            // The two limits work together: the overlap limit catches teeth that cut into each
            // other, and the gap limit catches teeth that miss. Either alone would let a wrongly
            // turned or wrongly sized planet through. Shape index k is planet k - 1, so index 2
            // reports as planet 1.
            EXPECT_LT(withSun.overlap, 3 * tol) << "planet " << k - 1 << " at " << time;
            EXPECT_LT(withRing.overlap, 3 * tol) << "planet " << k - 1 << " at " << time;
            EXPECT_LT(withSun.gap, 0.05) << "planet " << k - 1 << " at " << time;
            EXPECT_LT(withRing.gap, 0.05) << "planet " << k - 1 << " at " << time;
        }
    }
    const Laid laid(doc);
    const auto dxf = buildExport(laid.scene(), "dxf", Scope::All);
    ASSERT_TRUE(dxf);
    // In a DXF layer record the name is followed by group 70, the flags, and group 62, the colour.
    // Including the line after the name proves that the name ends there and was not merely found
    // as the start of a longer one.
    for (const char* layer : {"Planetary_Gear_Set_1_ring\n70\n0\n62\n7",
                              "Planetary_Gear_Set_1_sun\n70", "Planetary_Gear_Set_1_planet_3\n70"})
        EXPECT_NE(dxf->data.find(layer), std::string::npos) << layer;
}

// Names that clash once cut to fit: every layer and id stays unique, labels and
// guides never take the cut colour, and a part named "0" keeps out of layer "0".
TEST(Drawing, LayerNamesAndIdsAreUnique) {
    // The long name has 42 characters, so both of its variants are identical in the first 31 and
    // differ only in what a cut removes. The two Gear entries clash without any cut, and the names
    // starting with a digit test the rule for ids.
    const std::string longSet = "A rather long name for one chain wheel set";
    const std::string names[] = {"0",     "Gear",         "Gear",        "3rd gear",
                                 "parts", longSet + " A", longSet + " B"};
    std::vector<ExportShape> shapes;
    for (const std::string& name : names) {
        ExportShape s;
        s.name = name;
        // Every part gets an outline, marks, guides and labels, so each one needs all four of its
        // layers and the totals below can be exact.
        s.world = {geometry::circleSegments(5, {10.0 * shapes.size(), 0})};
        s.marks = {{{-1, 0}, {1, 0}}};
        s.guides = {{0, 0, 4}};
        s.labels = {{{0, 0}, {1, 1}}};
        shapes.push_back(std::move(s));
    }
    const DrawingOptions o;
    const std::string dxf = writeDxf(shapes, o);
    // The layer table: each name once, within 31 characters, with its colour.
    std::set<std::string> layers;
    std::map<std::string, int> colours;
    // Only the layer table is searched. Entities further on name their layers again, and those
    // repeats would look like duplicates.
    const std::string table =
        dxf.substr(dxf.find("LAYER"), dxf.find("ENDTAB", dxf.find("LAYER")) - dxf.find("LAYER"));
    for (size_t at = table.find("0\nLAYER\n2\n"); at != std::string::npos;
         at = table.find("0\nLAYER\n2\n", at + 1)) {
        // The pattern is 10 characters long, so the name starts right after it and runs to the end
        // of its line.
        const size_t start = at + 10, end = table.find('\n', start);
        const std::string name = table.substr(start, end - start);
        EXPECT_LE(name.size(), 31u) << name;
        EXPECT_TRUE(layers.insert(name).second) << "layer " << name << " twice";
        const size_t c = table.find("\n62\n", end);
        colours[name] = std::stoi(table.substr(c + 4));
    }
    // Layer 0 plus four for each of the seven parts makes 29. A part called 0 that fell into the
    // standard layer would lower this number.
    EXPECT_EQ(layers.size(), 1 + 4 * std::size(names));
    for (const auto& [name, colour] : colours) {
        if (name.ends_with("_texts") || name.ends_with("_guides") || name.ends_with("_marks")) {
            EXPECT_NE(colour, 7) << name;
        }
    }
    const std::string svg = writeSvg(shapes, o);
    std::set<std::string> ids;
    // The leading space keeps attributes whose names merely end in id from matching. The pattern
    // has 5 characters, so the value starts at that offset.
    for (size_t at = svg.find(" id=\""); at != std::string::npos; at = svg.find(" id=\"", at + 1)) {
        const size_t start = at + 5, end = svg.find('"', start);
        const std::string id = svg.substr(start, end - start);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
        // An XML id may not begin with a digit or a hyphen, so names such as 0 and 3rd gear cannot
        // be used as they are.
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(id[0])) || id[0] == '-') << id;
    }
    // One id per part plus four more in the drawing, 11 in all. An exact total also catches an id
    // that was left out, which the uniqueness check cannot see.
    EXPECT_EQ(ids.size(), 4 + std::size(names));
}
