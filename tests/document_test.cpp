// The design document: key order, file layout, every type read back, defaults and completion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "model/document.h"
#include "model/json_text.h"

using namespace tw::model;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature. That second test sits
// in its own nested #if because a preprocessor without __has_feature could not parse the call in a
// combined condition.
#define TW_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_UNDER_ASAN 1
#endif
#endif

namespace {

// A failed read is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then goes on with a default Document, so further failures in the same test may
// only follow from this one.
Document read(const std::string& text) {
    auto r = readDocument(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Document{};
}

// `objects` goes inside the braces of "objects", while `rest` is spliced in after them and so must
// bring its own leading comma. The root id is fixed at 1, so `objects` has to hold an entry "1"
// for the read to succeed.
std::string minimal(const std::string& objects, const std::string& rest = "") {
    return R"({"rootId":1,"objects":{)" + objects + "}" + rest + "}";
}

}  // namespace

TEST(Document, NewDocumentHasItsKeysInOrder) {
    const std::string text = documentText(defaultDocument(), JsonLayout::Compact);
    // These pieces may leave gaps between them: the settings after unitSystem are not spelled out,
    // for example. The angle 0.3490658503988659 is 20 degrees in radians.
    const char* order[] = {"\"version\":1", "\"settings\":{\"unitSystem\":\"metric\"",
                           "\"drives\":[{\"id\":1,\"target\":{\"objectId\":1,\"member\":null},"
                           "\"rpm\":6,\"load\":{\"mode\":\"torque\",\"value\":1}}]",
                           "\"objects\":{\"1\":{\"id\":1,\"type\":\"gear\",\"name\":\"\","
                           "\"parentId\":null,\"connection\":null,\"angle\":0,\"loadShare\":null,"
                           "\"x\":0,\"y\":0,\"N\":15,\"module\":2,"
                           "\"pressureAngle\":0.3490658503988659,\"shift\":0,\"backlash\":0,"
                           "\"thickness\":6,\"hole\":{\"type\":\"round\",\"d\":5},"
                           "\"screws\":{\"count\":0,\"r\":0,\"d\":3,\"angle\":0},"
                           "\"helix\":{\"form\":\"spur\",\"angle\":0.3490658503988659,"
                           "\"hand\":\"right\",\"gap\":null}}}",
                           "\"rootId\":1,\"nextId\":2,\"nextDriveId\":2,\"selectedId\":1}"};
    size_t at = 0;
    for (const char* piece : order) {
        // Searching from the previous match is what checks the order: a piece that occurs only
        // earlier in the text is not found.
        const size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\nin " << text;
        at = found;
    }
    // A document with no saved view leaves the key out altogether instead of writing null.
    EXPECT_EQ(text.find("\"view\""), std::string::npos);
}

TEST(Document, FileLayoutIndentsOneSpacePerLevel) {
    const std::string text = documentText(defaultDocument());
    // The count must equal the length of the expected prefix, here 2 + 15 + 15 + 7 characters over
    // its four lines, so the two change together.
    EXPECT_EQ(text.substr(0, 39), "{\n \"version\": 1,\n \"settings\": {\n  \"unit");
    EXPECT_NE(text.find("\n  \"1\": {\n   \"id\": 1,"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(Document, EveryTypeSurvivesSaveAndRead) {
    Document doc = defaultDocument();
    ObjectId id = 2;
    // Ids follow the order of kObjectTypes and start at 2, since the default root gear holds 1.
    // The edits below rely on that order: 4 must be the rack, 5 a type with roles and 6 one with
    // wheels.
    for (auto type : kObjectTypes) {
        DesignObject o = createObject(type, id);
        o.parentId = 1;
        o.connection = Connection::Axle;
        // A quote, a newline, a control character and a non-ASCII letter each test the string
        // escaping. The hex escape ends before é only because that is no hex digit; a letter from
        // a to f there would become part of it.
        o.name = "n\"ame\n\x01é";
        // Keys the model does not know are carried in `extra`, on the object and on its helix
        // alike, and have to come back with their values and types.
        o.extra["future"] = JsonIn::array({1, 2.5, "x"});
        o.helix.extra["twist"] = true;
        doc.objects.emplace(id++, o);
    }
    doc.objects.at(4).connection = Connection::Mesh;  // a rack has no axle
    // A second input on the carrier is what calls for the second drive counted below.
    doc.objects.at(5).roles.carrier = Role::Input2;
    doc.objects.at(6).wheels[1].hub = Hub{tw::model::HubSide::Both, 12.5, 9, {}};
    doc.objects.at(2).hole.type = tw::model::BoreType::Keyway;
    doc.objects.at(2).hole.key = KeySize{4, 1.8};
    doc.objects.at(2).hole.angle = 0.1;
    // The reader raises nextId above the highest id in use, so leaving the default 2 here would
    // make the document read back differ from this one.
    doc.nextId = id;
    doc.view = SavedView{
        "3d", {1.5, -2}, 0.1234567, SavedView::View3{{1, 2, 3}, 0.5, -0.25, 300}, JsonIn{}};
    doc.extra["comment"] = "kept";
    // This has to follow the role edit. Reading completes the drives by itself, so without this
    // call the copy read back would hold a drive that `doc` lacks.
    normalizeDrives(doc);
    ASSERT_EQ(doc.drives.size(), 2u);

    for (auto layout : {JsonLayout::File, JsonLayout::Compact}) {
        const Document back = read(documentText(doc, layout));
        EXPECT_EQ(back, doc);
        // Writing the copy again also shows a difference in any field that the equality operator
        // might not compare.
        EXPECT_EQ(documentText(back, layout), documentText(doc, layout));
    }
}

TEST(Document, DrivesAndIdsAreCompleted) {
    // Missing or empty drives give one drive on the root.
    for (const char* drives : {"", R"(,"drives":[])", R"(,"drives":"x")"}) {
        const Document d = read(minimal(R"("1":{"type":"gear"})", drives));
        // ASSERT, not EXPECT, because the lines below index the first drive.
        ASSERT_EQ(d.drives.size(), 1u);
        EXPECT_EQ(d.drives[0].id, 1);
        EXPECT_EQ(d.drives[0].target.objectId, 1);
        EXPECT_EQ(d.drives[0].rpm, 6);
        EXPECT_EQ(d.drives[0].load.value, 1);
    }
    const std::string three = R"("1":{"type":"gear"},"2":{"type":"gear","parentId":1},)"
                              R"("7":{"type":"gear","parentId":2})";
    // The stored nextId is only a lower bound: with 7 the highest id, 3 is raised to 8, while 12
    // is already free and stays.
    EXPECT_EQ(read(minimal(three, R"(,"nextId":3)")).nextId, 8);
    EXPECT_EQ(read(minimal(three, R"(,"nextId":12)")).nextId, 12);
    // nextDriveId never falls to an id already taken.
    const Document d =
        read(minimal(R"("1":{"type":"gear"})", R"(,"drives":[{"id":9,"rpm":3}],"nextDriveId":2)"));
    EXPECT_EQ(d.nextDriveId, 10);
    EXPECT_EQ(d.drives[0].rpm, 3);
}

TEST(Document, SelectionVersionAndRackEnds) {
    // A selection that names no object falls back to the root, but an explicit null means nothing
    // is selected and is kept.
    EXPECT_EQ(read(minimal(R"("1":{"type":"gear"})", R"(,"selectedId":9)")).selectedId, 1);
    EXPECT_FALSE(read(minimal(R"("1":{"type":"gear"})", R"(,"selectedId":null)")).selectedId);
    EXPECT_EQ(read(minimal(R"("1":{"type":"gear"})", R"(,"version":5)")).version, 1);

    // "endless" decides the rack's ends only where "display" is absent or null: false gives
    // length, true gives fade. A stated display wins over it. The key is used up in reading, so it
    // neither lands in `extra` nor is written again.
    struct Case {
        const char* fields;
        const char* display;
    } cases[] = {{R"("endless":false)", "length"},
                 {R"("endless":true)", "fade"},
                 {R"("endless":false,"display":"cut")", "cut"},
                 {R"("endless":true,"display":null)", "fade"}};
    for (const auto& c : cases) {
        const Document d = read(minimal(std::string(R"("1":{"type":"rack",)") + c.fields + "}"));
        EXPECT_EQ(word(d.objects.at(1).display), c.display) << c.fields;
        EXPECT_FALSE(d.objects.at(1).extra.contains("endless"));
        EXPECT_EQ(documentText(d).find("endless"), std::string::npos);
    }
}

TEST(Document, SparseObjectsTakeTheirDefaults) {
    const Document d =
        read(minimal(R"("1":{"type":"chain","helix":{"form":"helical","angle":0.3,"hand":"left"}},)"
                     R"("2":{"type":"gear","N":42,"parentId":1,"connection":"axle"})"));
    const DesignObject& chain = d.objects.at(1);
    // A chain's form is forced to spur although the text says helical, yet the angle and hand
    // beside it are kept as given.
    EXPECT_EQ(chain.helix.form, tw::model::HelixForm::Spur);
    EXPECT_DOUBLE_EQ(chain.helix.angle, 0.3);
    EXPECT_EQ(chain.helix.hand, tw::model::Hand::Left);
    EXPECT_EQ(chain.wheels[0].N, 18);
    EXPECT_EQ(chain.wheels[1].hole.d, 4);

    // Comparing the whole object shows that each field the text omits equals what createObject
    // gives, not just the few a test would name.
    DesignObject expected = createObject(ObjectType::Gear, 2);
    expected.N = 42;
    expected.parentId = 1;
    expected.connection = Connection::Axle;
    EXPECT_EQ(d.objects.at(2), expected);
}

TEST(Document, PlanetaryDrivesFollowTheRoles) {
    const std::string planet =
        R"("1":{"type":"planetary","roles":{"sun":"input","carrier":"input2","ring":"input2"}})";
    Document d = read(minimal(planet));
    // One drive for the root comes first, then one for each member whose role is input2, the
    // carrier before the ring.
    ASSERT_EQ(d.drives.size(), 3u);
    EXPECT_EQ(d.drives[1].target.member, "carrier");
    EXPECT_EQ(d.drives[2].target.member, "ring");
    d.drives[1].rpm = 12;
    d.drives[1].load = DriveLoad{tw::model::LoadMode::Power, 30, JsonIn{}};
    // Copied before normalizeDrives changes the list, to show that removing the ring's drive
    // leaves the carrier's edited speed and load untouched.
    const Drive carrier = d.drives[1];
    d.objects.at(1).roles.ring = Role::Fixed;
    normalizeDrives(d);
    ASSERT_EQ(d.drives.size(), 2u);
    EXPECT_EQ(d.drives[1], carrier);

    const Document two =
        read(minimal(R"("1":{"type":"gear"},)"
                     R"("4":{"type":"planetary","parentId":1,"roles":{"ring":"input2"}},)"
                     R"("2":{"type":"planetary","parentId":1,"roles":{"sun":"input2"}})"));
    ASSERT_EQ(two.drives.size(), 3u);
    // The drives follow ascending object id, not the order in the text, where object 4 stands
    // before object 2.
    EXPECT_EQ(two.drives[1].target.objectId, 2);
    EXPECT_EQ(two.drives[2].target.objectId, 4);
}

TEST(Document, HostileValuesAreBroughtIntoRange) {
    const Document d = read(
        minimal(R"("1":{"type":"gear","N":1e9,"module":-3,"shift":"big","thickness":1e300,)"
                R"("backlash":-1,"hole":{"type":"nutTrap","count":1e12,"d":"x"},)"
                R"("screws":{"count":-5,"r":1e99,"d":null},"helix":[1,2],"x":1e308},)"
                R"("2":{"type":"belt","parentId":1,"wheels":[{"N":2}],"distanceTarget":1e200},)"
                R"("3":{"type":"planetary","parentId":1,"planets":1000,"sunN":3.6,"rim":0})",
                R"(,"settings":{"scale":-1,"curveTolerance":1e9,"grid":"yes","theme":7})"));
    // Numbers beyond a limit move to that limit, so N 1e9 becomes 400 and module -3 becomes 0.05.
    // Values of the wrong type take the default instead, so shift "big" becomes 0 and a null screw
    // diameter becomes 3.
    const DesignObject& g = d.objects.at(1);
    EXPECT_EQ(g.N, 400);
    EXPECT_DOUBLE_EQ(g.module, 0.05);
    EXPECT_EQ(g.shift, 0);
    EXPECT_EQ(g.thickness, 100000);
    EXPECT_EQ(g.backlash, 0);
    EXPECT_EQ(g.hole.count, 24);
    EXPECT_FALSE(g.hole.d);
    EXPECT_EQ(g.screws.count, 0);
    EXPECT_EQ(g.screws.r, 100000);
    EXPECT_EQ(g.screws.d, 3);
    EXPECT_EQ(g.helix, Helix{});
    EXPECT_EQ(g.x, 100000);
    const DesignObject& belt = d.objects.at(2);
    EXPECT_EQ(belt.wheels[0].N, 8);
    // The text lists a single wheel, so the second is filled in with the belt's default of 32
    // teeth.
    EXPECT_EQ(belt.wheels[1].N, 32);
    EXPECT_EQ(belt.distanceTarget, 100000);
    const DesignObject& p = d.objects.at(3);
    EXPECT_EQ(p.planets, 12);
    EXPECT_EQ(p.sunN, 4);
    EXPECT_EQ(p.rim, 6);  // 0 means "not set": the default, not the minimum
    EXPECT_EQ(d.settings.scale, 4);
    EXPECT_EQ(d.settings.curveTolerance, 1);
    EXPECT_TRUE(d.settings.grid);
    EXPECT_EQ(d.settings.theme, tw::model::Theme::Blueprint);
}

TEST(Document, ZeroSizesTakeTheirDefaults) {
    struct Case {
        const char* type;
        const char* key;
        // Only an exact zero counts as "not set" and gives 6. Other small values are raised to the
        // minimum, so 0.2 and even -2 become 0.5, and larger ones such as 9 pass unchanged.
        double given, kept;
    } cases[] = {{"internal", "rim", 0, 6},     {"internal", "rim", 0.2, 0.5},
                 {"internal", "rim", 9, 9},     {"planetary", "rim", 0, 6},
                 {"rack", "bodyHeight", 0, 6},  {"rack", "bodyHeight", -2, 0.5},
                 {"rack", "bodyHeight", 12, 12}};
    for (const Case& c : cases) {
        const Document d =
            read(minimal(fmt::format(R"("1":{{"type":"{}","{}":{}}})", c.type, c.key, c.given)));
        const DesignObject& o = d.objects.at(1);
        // The key is made a std::string because comparing two const char pointers would compare
        // addresses, not letters.
        EXPECT_EQ(std::string(c.key) == "rim" ? o.rim : o.bodyHeight, c.kept)
            << c.type << " " << c.given;
    }
}

TEST(Document, UnreachableObjectsAreDropped) {
    const Document d = read(
        minimal(R"("1":{"type":"gear","parentId":5,"connection":"mesh"},)"  // root with a parent
                R"("2":{"type":"gear","parentId":1},)"
                R"("3":{"type":"gear","parentId":99},)"  // orphan
                R"("4":{"type":"gear","parentId":3},)"   // its subtree
                R"("5":{"type":"gear","parentId":6},"6":{"type":"gear","parentId":5},)"  // loop
                R"("8":{"type":"unknown","parentId":1},"9":{"type":"gear","parentId":8},)"
                R"("x":{"type":"gear"},"0":{"type":"gear"},"-4":{"type":"gear"})"));
    std::vector<ObjectId> ids;
    for (const auto& [id, o] : d.objects) ids.push_back(id);
    // Only 2 has a chain of parents leading to the root. The unknown type of 8 takes its child 9
    // with it, and the keys x, 0 and -4 are not usable as ids.
    EXPECT_EQ(ids, (std::vector<ObjectId>{1, 2}));
    EXPECT_FALSE(d.objects.at(1).parentId);
    EXPECT_FALSE(d.objects.at(1).connection);
    EXPECT_EQ(d.objects.at(2).connection, Connection::Mesh);
}

TEST(Document, LongChainsAreReadWithoutRecursion) {
    std::string objects = R"("1":{"type":"gear"})";
    // Deep enough to overflow any recursive walk; the sanitizer build, many times
    // slower, still walks a tree far deeper than its stack would take.
#ifdef TW_UNDER_ASAN
    const int n = 30000;
#else
    // This is also the most objects a document may hold, so a larger number would make the read
    // fail instead of testing depth.
    const int n = 100000;
#endif
    for (int i = 2; i <= n; ++i)
        objects += ",\"" + std::to_string(i) + R"(":{"type":"gear","parentId":)" +
                   std::to_string(i - 1) + ",\"connection\":\"axle\"}";
    const Document d = read(minimal(objects));
    EXPECT_EQ(d.objects.size(), static_cast<size_t>(n));
    EXPECT_EQ(d.nextId, n + 1);
    EXPECT_EQ(childrenOf(d, n - 1), std::vector<ObjectId>{n});
}

TEST(Document, FailuresSayWhatAndWhere) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "The text is not valid JSON"},
        {"{\n  \"rootId\": 1,\n  \"objects\": {,}\n}", "at line 3, column 15"},
        {"[1,2]", "The text is not a design document."},
        {R"({"rootId":1})", "The document has no objects."},
        {R"({"objects":{}})", "The document names no root object."},
        {R"({"rootId":null,"objects":{}})", "The document names no root object."},
        {R"({"rootId":2,"objects":{"1":{"type":"gear"}}})", "root object is missing"},
        {R"({"rootId":1,"objects":{"1":{"type":"spring"}}})", "root object is missing"},
        {std::string(100000, '[') + std::string(100000, ']'), "deeper than 200 levels"},
        {[] {
             // Each entry ends in a comma, and the last comma is overwritten by the brace that
             // closes "objects". The values are plain zeros, so the limit counts entries whether
             // or not they describe an object.
             std::string t = R"({"rootId":1,"objects":{)";
             for (int i = 1; i <= 100001; ++i) t += "\"" + std::to_string(i) + "\":0,";
             t.back() = '}';
             return t + "}";
         }(),
         "more than 100000 objects"},
    };
    for (const auto& c : cases) {
        auto r = readDocument(c.text);
        // Only the start of the text is printed, since one case alone is 200000 brackets long.
        ASSERT_FALSE(r.ok()) << c.text.substr(0, 60);
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
}

TEST(Document, DerivedValues) {
    DesignObject g = createObject(ObjectType::Gear, 1);
    g.helix.form = tw::model::HelixForm::Helical;
    g.helix.angle = 30 * kPi / 180;
    g.shift = 0.5;
    const Transverse t = transverse(g);
    // Module 2 at a helix of 30 degrees gives about 2.309 across the transverse plane, the
    // pressure angle grows from 20 to about 22.8 degrees, and the shift of 0.5 shrinks to about
    // 0.433.
    EXPECT_NEAR(t.m, 2 / std::cos(kPi / 6), 1e-12);
    EXPECT_NEAR(t.alpha, std::atan(std::tan(kPi / 9) / std::cos(kPi / 6)), 1e-12);
    EXPECT_NEAR(t.x, 0.5 * std::cos(kPi / 6), 1e-12);
    DesignObject chain = createObject(ObjectType::Chain, 2);
    chain.helix.form = tw::model::HelixForm::Helical;
    EXPECT_EQ(transverse(chain).beta, 0);

    g.thickness = 8;
    EXPECT_DOUBLE_EQ(grooveWidth(g), 2);
    g.helix.gap = 100;
    // At thickness 8 a gap of 100 is held to 6.4, or 0.8 of the thickness, and a gap of 0 is
    // raised to 0.16, or 0.02 of it. Zero is a real value here; only null leaves the width to be
    // chosen.
    EXPECT_DOUBLE_EQ(grooveWidth(g), 6.4);
    g.helix.gap = 0;
    EXPECT_DOUBLE_EQ(grooveWidth(g), 0.16);

    DesignObject p = createObject(ObjectType::Planetary, 3);
    EXPECT_EQ(memberHand(p, "sun"), Hand::Right);
    // Gears meshing externally have opposite hands and an internal mesh has equal ones, so a
    // right-hand sun gives left-hand planets and a left-hand ring.
    EXPECT_EQ(memberHand(p, "ring"), Hand::Left);
    // Ring, planet and sun teeth, where the ring follows from the others: 12 + 2 * 9 = 30.
    EXPECT_EQ(teethTag(p), "N30-9-12");
    EXPECT_EQ(teethTag(createObject(ObjectType::Belt, 4)), "N20/32");
    EXPECT_EQ(teethTag(createObject(ObjectType::Rack, 5)), "L16");
    EXPECT_EQ(displayName(ObjectType::Chain), "Chain Wheel Set");
}

TEST(JsonText, NumbersInTheirShortestForm) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{0.1, "0.1"},    {1.0 / 3, "0.3333333333333333"},
                 {6, "6"},        {-2.5, "-2.5"},
                 {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000"},
                 {1e-7, "1e-7"},  {0.000001, "0.000001"},
                 {-0.0, "0"},     {5e-324, "5e-324"},
                 {NAN, "null"},   {1.7976931348623157e308, "1.7976931348623157e+308"}};
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.v), c.text);
        if (std::isfinite(c.v)) {
            // The text must read back to exactly the same double, with no tolerance. Negative zero
            // passes although its sign is dropped, because 0 equals -0.0; NaN is skipped as JSON
            // can only carry it as null.
            EXPECT_EQ(std::strtod(numberText(c.v).c_str(), nullptr), c.v);
        }
    }
}

// Every word of every closed set reads back as the value that wrote it, and a
// word outside its set leaves the field at its default, as the reader always did.
TEST(Document, ClosedWordsReadBackAndStrangersKeepTheDefault) {
    // `field` must return a reference, as it is both assigned through and read. Each value starts
    // from a fresh default document, so none inherits the one before.
    const auto roundTrip = [](auto field, auto values) {
        for (auto v : values) {
            Document d = defaultDocument();
            field(d) = v;
            // Not const, because the field selectors take a mutable Document.
            Document back = read(documentText(d));
            EXPECT_EQ(field(back), v) << word(v);
        }
    };
    roundTrip(
        [](Document & d) -> auto& { return d.settings.unitSystem; }, allOf<UnitSystem>());
    roundTrip(
        [](Document & d) -> auto& { return d.settings.theme; }, allOf<Theme>());
    roundTrip(
        [](Document & d) -> auto& { return d.settings.visibility; }, allOf<Visibility>());
    roundTrip(
        [](Document & d) -> auto& { return d.settings.projection; }, allOf<Projection>());
    roundTrip(
        [](Document & d) -> auto& { return d.drives[0].load.mode; }, allOf<LoadMode>());
    // Object 1 is a gear, which keeps its form; a chain would come back as spur whatever was
    // written.
    roundTrip(
        [](Document & d) -> auto& { return d.objects.at(1).helix.form; }, allOf<HelixForm>());
    roundTrip(
        [](Document & d) -> auto& { return d.objects.at(1).helix.hand; }, allOf<Hand>());
    roundTrip(
        [](Document & d) -> auto& { return d.objects.at(1).hole.type; }, allOf<BoreType>());

    const Document d =
        read(R"({"rootId":1,"settings":{"unitSystem":"furlongs","theme":"purple",)"
             R"("visibility":"some","projection":"fisheye"},)"
             R"("drives":[{"id":1,"target":{"objectId":1},"load":{"mode":"watts","value":2}}],)"
             R"("objects":{"1":{"type":"gear","helix":{"form":"corkscrew","hand":"up"},)"
             R"("hole":{"type":"spline"}},)"
             R"("2":{"type":"rack","parentId":1,"connection":"glue","display":"sideways"},)"
             R"("3":{"type":"planetary","parentId":1,"connection":"axle",)"
             R"("roles":{"sun":"spin","carrier":"fixed"}},)"
             R"("4":{"type":"chain","parentId":1,"connection":"axle",)"
             R"("wheels":[{"hub":{"side":"left"}}]}}})");
    // The expected values come from a default Settings, so this check follows the defaults if they
    // change, while the ones further down name theirs outright.
    const Settings fresh;
    EXPECT_EQ(d.settings.unitSystem, fresh.unitSystem);
    EXPECT_EQ(d.settings.theme, fresh.theme);
    EXPECT_EQ(d.settings.visibility, fresh.visibility);
    EXPECT_EQ(d.settings.projection, fresh.projection);
    EXPECT_EQ(d.drives[0].load.mode, LoadMode::Torque);
    EXPECT_EQ(d.objects.at(1).helix.form, HelixForm::Spur);
    EXPECT_EQ(d.objects.at(1).helix.hand, Hand::Right);
    EXPECT_EQ(d.objects.at(1).hole.type, BoreType::Round);
    EXPECT_EQ(d.objects.at(2).connection, Connection::Mesh);
    EXPECT_EQ(d.objects.at(2).display, RackEnds::Fade);
    EXPECT_EQ(d.objects.at(3).roles.sun, Role::Input);
    EXPECT_EQ(d.objects.at(3).roles.carrier, Role::Fixed);
    EXPECT_EQ(d.objects.at(4).wheels[0].hub.side, HubSide::None);
}
