// The legacy decoder. The old format's own symbol order and check formulas are
// not known, so the forms are exercised with this file's own stand-ins plugged
// into the decoder's one slot for them; the conversion rules are tested on
// records built here. Real legacy links must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/legacy_link.h"

using namespace tw;
using namespace tw::app;

namespace {

// Legacy records hold angles in degrees while the document holds radians, so expected angles are
// written as degrees times this factor.
constexpr double kDeg = model::kPi / 180;

// Stand-ins for the old format's constants.
constexpr std::string_view kTestAlphabet =
    "QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm0123456789._";

// Rolling hash, h * 31 + byte, starting at 7 and cut to 16 bits at each step, so the order of the
// bytes matters. No bytes give 7; the single byte 1 gives 7 * 31 + 1 = 218. The cut also keeps the
// next product well inside 32 bits.
std::uint16_t testPackedCheck(std::span<const std::uint8_t> bytes) {
    std::uint32_t h = 7;
    for (std::uint8_t b : bytes) h = (h * 31 + b) & 0xFFFF;
    return static_cast<std::uint16_t>(h);
}

// Adds each field's length plus one for its comma, which equals the length of the text in front of
// the check value. The fields "96" and "48" give 3 + 3 = 6. Swapping one digit for another leaves
// the sum unchanged, so a test that wants a mismatch has to alter the check itself.
std::string testCommaCheck(std::span<const std::string_view> fields) {
    size_t n = 0;
    for (auto f : fields) n += f.size() + 1;
    return std::to_string(n);
}

LegacyFormat testFormat() {
    LegacyFormat f;
    f.alphabet = kTestAlphabet;
    f.packedCheck = testPackedCheck;
    // The check arrives as text and is compared as text, so "06" would not match a sum of 6.
    f.commaCheck = [](std::span<const std::string_view> fields, std::string_view check) {
        return testCommaCheck(fields) == check;
    };
    return f;
}

// A comma link: the fields, then the check value.
std::string commaLink(const std::vector<std::string>& fields) {
    // The views point into the caller's strings, which outlive this call, so nothing is copied for
    // the check.
    std::vector<std::string_view> views(fields.begin(), fields.end());
    std::string out;
    for (const auto& f : fields) out += f + ",";
    return out + testCommaCheck(views);
}

// Recipe for one packed link. The defaults give a link with the version and check the decoder
// accepts; a test changes a single member to break one rule at a time.
struct Packed {
    std::vector<std::string> names;  // Latin-1 bytes
    std::string symbols;             // the field text in nibble symbols ("#" runs, "E" end)
    std::uint8_t version = 1;
    bool goodCheck = true;
    // When set, these bytes follow the version directly, which lets a test write name tables whose
    // counts and lengths do not agree with the data.
    std::optional<std::vector<std::uint8_t>> raw;  // in place of names and symbols
};

// A packed link laid out the way the decoder reads one.
std::string packedLink(const Packed& p) {
    // A symbol's position here is its nibble value: digits are 0 to 9, the comma 10, "E" 14.
    // Packed::symbols may hold only these sixteen characters, because find() gives no usable
    // nibble for others.
    constexpr std::string_view kNibbles = "0123456789,.-#EP";
    // Bytes 1 and 2 are held free for the check, which can be computed only once the rest is in
    // place. The version sits at index 3, where the checked range begins.
    std::vector<std::uint8_t> b = {0x5A, 0, 0, p.version};
    // Tests whether raw is set, not whether it holds bytes: an empty vector still takes this
    // branch and leaves nothing after the version.
    if (p.raw) {
        b.insert(b.end(), p.raw->begin(), p.raw->end());
    } else {
        // The count and each name's length take one byte, so a test may use at most 255 names of
        // at most 255 bytes.
        b.push_back(static_cast<std::uint8_t>(p.names.size()));
        for (const auto& name : p.names) {
            b.push_back(static_cast<std::uint8_t>(name.size()));
            for (char c : name) b.push_back(static_cast<std::uint8_t>(c));
        }
        std::string sym = p.symbols;
        // Two symbols share a byte, so an odd count needs a filler. "E" ends the field text and
        // therefore adds nothing to the last field.
        if (sym.size() % 2) sym += 'E';
        // The first symbol of a pair goes into the high nibble: "9," becomes 0x9A.
        for (size_t i = 0; i < sym.size(); i += 2)
            b.push_back(
                static_cast<std::uint8_t>(kNibbles.find(sym[i]) << 4 | kNibbles.find(sym[i + 1])));
    }
    // Taken over the plain bytes from the version on, so it has to come before the chaining below
    // changes them.
    const std::uint16_t check = testPackedCheck(std::span(b).subspan(3));
    // The low byte is stored first. A bad check is made by flipping its lowest bit, which is sure
    // to differ from the right value.
    b[1] = static_cast<std::uint8_t>(check & 0xFF) ^ (p.goodCheck ? 0 : 1);
    b[2] = static_cast<std::uint8_t>(check >> 8);
    // Each byte is XORed with the already chained byte before it, so going forward is essential:
    // 0x5A, 0x01 becomes 0x5A, 0x5B. A reader recovers a byte by XORing it with its chained
    // predecessor. Byte 0 stays as it is.
    for (size_t i = 1; i < b.size(); ++i) b[i] ^= b[i - 1];  // chained as written
    std::string out;
    // Three bytes become four symbols of six bits, lowest bits first. A first byte of 0x5A gives
    // symbol 0x5A & 63 = 26, and its top two bits, 1, become the low bits of the second symbol.
    for (size_t i = 0; i < b.size(); i += 3) {
        const unsigned b0 = b[i], b1 = i + 1 < b.size() ? b[i + 1] : 0,
                       b2 = i + 2 < b.size() ? b[i + 2] : 0;
        // Bytes left, counting this group. One leftover byte gives two symbols and two give three,
        // so a length of 4k + 1 cannot come out of here.
        const size_t n = b.size() - i;
        out += kTestAlphabet[b0 & 63];
        out += kTestAlphabet[(b0 >> 6) | (b1 & 15) << 2];
        if (n > 1) out += kTestAlphabet[(b1 >> 4) | (b2 & 3) << 4];
        if (n > 2) out += kTestAlphabet[b2 >> 2];
    }
    return out;
}

// Fields not passed here keep LegacyObject's defaults. As the tests below use them, types 1 to 6
// are gear, internal gear, rack, belt, chain and planetary; parent -1 marks the root; connection
// type 1 is mesh and 2 is axle.
LegacyObject object(double type, double id, double parent, double connectionType = 1) {
    LegacyObject o;
    o.type = type;
    o.id = id;
    o.parentId = parent;
    o.connectionType = connectionType;
    return o;
}

// A refused record fails the test without stopping it, and an empty document is returned so that
// the caller still has something to inspect.
model::Document convert(const LegacyRecord& r) {
    auto doc = convertLegacy(r);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error());
    return doc.ok() ? *doc : model::Document{};
}

}  // namespace

TEST(LegacyConvert, HeaderBecomesSettingsAndTheFirstDrive) {
    // The first row carries usable values. The others show the fallbacks: a dpi of 0 or -5 gives
    // scale 4, an rpm of 0 gives 6, and visibility 7 gives "all". A negative rpm is a direction,
    // not an error, so -3 stays.
    struct Case {
        double unit, dpi, visibility, rpm;
        std::string unitSystem;
        double scale;
        std::string shownVisibility;
        double driveRpm;
    } cases[] = {
        {1, 96, 1, 12, "imperial", 96 / 25.4, "level", 12},
        {0, 0, 2, 0, "metric", 4, "object", 6},
        {2, -5, 7, -3, "metric", 4, "all", -3},
    };
    for (const auto& c : cases) {
        LegacyRecord r;
        r.unit = c.unit;
        r.dpi = c.dpi;
        r.visibility = c.visibility;
        r.rpm = c.rpm;
        // A lone root gear is the least a record needs, since one without objects is refused.
        r.objects = {object(1, 0, -1)};
        const auto doc = convert(r);
        EXPECT_EQ(tw::model::word(doc.settings.unitSystem), c.unitSystem);
        EXPECT_DOUBLE_EQ(doc.settings.scale, c.scale);
        EXPECT_EQ(tw::model::word(doc.settings.visibility), c.shownVisibility);
        // Stops here if the count is wrong, because the next lines index the first drive.
        ASSERT_EQ(doc.drives.size(), 1u);
        EXPECT_EQ(doc.drives[0].rpm, c.driveRpm);
        EXPECT_EQ(doc.drives[0].target.objectId, doc.rootId);
    }
}

TEST(LegacyConvert, EachTypeTakesItsFields) {
    // Legacy ids 5 to 11 become document ids 1 to 7 in list order, which is how the objects are
    // looked up below.
    LegacyRecord r;
    LegacyObject gear = object(1, 5, -1);
    gear.name = "Driver";
    gear.N = 20, gear.PA = 25, gear.P = 0.25, gear.hole = 6, gear.connectionAngle = 33;
    LegacyObject bare = object(1, 6, 5, 2);  // axle, no pitch, no hole
    bare.N = 9000, bare.PA = 20, bare.connectionAngle = 90;
    // These racks set no P of their own and mesh with the gear, so module and pressure angle have
    // to come from it. Their N values probe the tooth count: 0 gives 16, 2 is raised to 4, and 40
    // stays.
    LegacyObject rack0 = object(3, 7, 5), rack2 = object(3, 8, 5), rack40 = object(3, 9, 5);
    rack0.N = 0, rack2.N = 2, rack40.N = 40;
    // Sits on an axle, so it keeps its own module, 1 / 1 = 1, rather than the 2 of the gear it
    // hangs on.
    LegacyObject internal = object(2, 10, 6, 2);
    internal.N = 50, internal.PA = 20, internal.P = 1;
    LegacyObject belt = object(4, 11, 6, 2);
    belt.PD = 40, belt.SD = 60, belt.distance = 120, belt.connectionAngle = 45;
    r.objects = {gear, bare, rack0, rack2, rack40, internal, belt};
    const auto doc = convert(r);
    ASSERT_EQ(doc.objects.size(), 7u);

    const auto& g = doc.objects.at(1);
    EXPECT_EQ(g.name, "Driver");
    EXPECT_EQ(g.N, 20);
    // Module is the reciprocal of P: 1 / 0.25 = 4.
    EXPECT_DOUBLE_EQ(g.module, 4);
    EXPECT_DOUBLE_EQ(g.pressureAngle, 25 * kDeg);
    EXPECT_EQ(g.hole.type, model::BoreType::Round);
    EXPECT_EQ(g.hole.d, 6);
    EXPECT_EQ(g.angle, 0);  // the root's angle goes
    EXPECT_FALSE(g.connection);

    const auto& b = doc.objects.at(2);
    EXPECT_EQ(b.N, 400);            // brought within the limits
    EXPECT_DOUBLE_EQ(b.module, 2);  // no pitch: module 2
    EXPECT_EQ(b.hole.type, model::BoreType::None);
    EXPECT_EQ(b.connection, model::Connection::Axle);
    EXPECT_DOUBLE_EQ(b.angle, 90 * kDeg);

    EXPECT_EQ(doc.objects.at(3).teeth, 16);
    EXPECT_EQ(doc.objects.at(4).teeth, 4);
    EXPECT_EQ(doc.objects.at(5).teeth, 40);
    EXPECT_DOUBLE_EQ(doc.objects.at(3).module, 4);  // meshing with the gear: its module
    EXPECT_DOUBLE_EQ(doc.objects.at(3).pressureAngle, 25 * kDeg);

    const auto& in = doc.objects.at(6);
    EXPECT_EQ(in.type, model::ObjectType::Internal);
    EXPECT_EQ(in.N, 50);
    EXPECT_DOUBLE_EQ(in.module, 1);

    const auto& belt2 = doc.objects.at(7);
    EXPECT_EQ(belt2.belt, "FLAT");
    EXPECT_EQ(belt2.wheels[0].D, 40);
    EXPECT_EQ(belt2.wheels[1].D, 60);
    EXPECT_EQ(belt2.distanceTarget, 120);
    EXPECT_DOUBLE_EQ(belt2.angle, 45 * kDeg);
}

// A pitch of 7 lies 0.65 from 04C (6.35 mm) and 1 from 05B (8 mm), so it becomes 04C; 9 lies
// nearer to 06B (9.525 mm). A pitch of 0 ends at the short end, and 40 at 16A.
TEST(LegacyConvert, ChainTakesTheNearestStandardPitch) {
    const std::pair<double, const char*> cases[] = {
        {12, "08A"}, {7, "04C"},  {6.35, "04C"}, {0, "04C"},  {9, "06B"},
        {8, "05B"},  {16, "10A"}, {19, "12A"},   {40, "16A"},
    };
    for (const auto& [pitch, key] : cases) {
        LegacyRecord r;
        LegacyObject chain = object(5, 1, -1);
        chain.PN = 30, chain.SN = 11, chain.P = pitch, chain.distance = 150,
        chain.connectionAngle = 20;
        r.objects = {chain};
        const auto doc = convert(r);
        const auto& c = doc.objects.at(1);
        EXPECT_EQ(c.chain, key) << pitch;
        EXPECT_EQ(c.wheels[0].N, 30);
        EXPECT_EQ(c.wheels[1].N, 11);
        EXPECT_EQ(c.distanceTarget, 150);
        EXPECT_DOUBLE_EQ(c.angle, 20 * kDeg);  // a chain root keeps its angle
    }
}

// The numbers 0, 1 and 2 name sun, carrier and ring. A member that is not named is an output. The
// input is set first, then the fixed member, then the output, so fixed beats input, as in the
// second row, and output beats fixed, as in the last, where the ring is named as both.
TEST(LegacyConvert, PlanetaryRolesLaterAssignmentsWin) {
    struct Case {
        double fixed, parentConnected, childsConnected;
        const char *sun, *carrier, *ring;
    } cases[] = {
        {0, 1, 2, "fixed", "input", "output"},
        {1, 1, 2, "output", "fixed", "output"},  // driven and fixed: fixed
        {5, 7, -1, "fixed", "input", "output"},  // out of range: sun, carrier, ring
        {2, 0, 2, "input", "output", "output"},
    };
    for (const auto& c : cases) {
        LegacyRecord r;
        LegacyObject p = object(6, 1, -1);
        // The counts fit together: 15 + 2 * 12 = 39.
        p.SN = 15, p.PN = 12, p.RN = 39, p.P = 0.5, p.PA = 20;
        p.fixed = c.fixed, p.parentConnected = c.parentConnected,
        p.childsConnected = c.childsConnected;
        r.objects = {p};
        const auto doc = convert(r);
        const auto& o = doc.objects.at(1);
        EXPECT_EQ(tw::model::word(o.roles.sun), c.sun) << c.fixed << c.parentConnected;
        EXPECT_EQ(tw::model::word(o.roles.carrier), c.carrier) << c.fixed << c.parentConnected;
        EXPECT_EQ(tw::model::word(o.roles.ring), c.ring) << c.fixed << c.parentConnected;
        EXPECT_EQ(o.sunN, 15);
        EXPECT_EQ(o.planetN, 12);
        EXPECT_EQ(o.ringN, 39);
        // The legacy record sets neither the number of planets nor the shift, so these are the
        // converter's own values.
        EXPECT_EQ(o.planets, 3);
        EXPECT_FALSE(o.autoShift);
        EXPECT_DOUBLE_EQ(o.module, 2);
    }
}

// Ids are given by position before objects are dropped: 10 becomes 1 and 70 becomes 7. Losing the
// third and fourth objects therefore leaves a gap, and nextId is still 8.
TEST(LegacyConvert, TreeKeepsOnlyAllowedConnections) {
    LegacyRecord r;
    r.selected = 40;
    LegacyObject root = object(1, 10, -1);
    root.P = 0.5, root.PA = 20, root.N = 30;
    LegacyObject rack = object(3, 20, 10);
    // Deliberately unlike the parent's values: meshing has to replace module 1 and 14.5 degrees
    // with the root's 2 and 20.
    rack.P = 1, rack.PA = 14.5;
    LegacyObject planetary = object(6, 30, 20);  // nothing hangs on a rack but gears
    LegacyObject orphan = object(1, 40, 30);     // its parent is dropped
    LegacyObject ring = object(2, 50, 10);
    ring.P = 1, ring.N = 60;
    LegacyObject ring2 = object(2, 60, 50);  // two internal gears only share an axle
    // Its own module is 1 / 0.2 = 5. It asks to mesh but ends up on an axle, so that value must
    // survive instead of the parent's 2.
    ring2.P = 0.2, ring2.N = 50;
    LegacyObject chain = object(5, 70, 10);  // asks to mesh, gets the axle
    r.objects = {root, rack, planetary, orphan, ring, ring2, chain};
    const auto doc = convert(r);

    std::vector<model::ObjectId> ids;
    for (const auto& [id, o] : doc.objects) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<model::ObjectId>{1, 2, 5, 6, 7}));
    EXPECT_EQ(doc.rootId, 1);
    EXPECT_EQ(doc.nextId, 8);
    // With no surviving object to select, the selection falls back to the root.
    EXPECT_EQ(doc.selectedId, 1);  // the selected object was dropped
    EXPECT_EQ(doc.objects.at(2).connection, model::Connection::Mesh);
    EXPECT_DOUBLE_EQ(doc.objects.at(2).module, 2);
    EXPECT_DOUBLE_EQ(doc.objects.at(2).pressureAngle, 20 * kDeg);
    EXPECT_EQ(doc.objects.at(5).connection, model::Connection::Mesh);
    EXPECT_DOUBLE_EQ(doc.objects.at(5).module, 2);
    EXPECT_EQ(doc.objects.at(6).connection, model::Connection::Axle);
    EXPECT_DOUBLE_EQ(doc.objects.at(6).module, 5);
    EXPECT_EQ(doc.objects.at(6).parentId, 5);
    EXPECT_EQ(doc.objects.at(7).connection, model::Connection::Axle);

    // Same record, now selecting an object that survives: legacy id 60 is sixth in the list.
    r.selected = 60;
    EXPECT_EQ(convert(r).selectedId, 6);
}

TEST(LegacyConvert, RefusesRecordsWithoutADesign) {
    LegacyRecord none;
    EXPECT_FALSE(convertLegacy(none).ok());
    LegacyRecord loop;  // every object has a parent: no root
    loop.objects = {object(1, 1, 2), object(1, 2, 1)};
    EXPECT_FALSE(convertLegacy(loop).ok());
    LegacyRecord unknown;
    // The only object has a type the converter does not know, so no root is left.
    unknown.objects = {object(9, 1, -1)};
    EXPECT_FALSE(convertLegacy(unknown).ok());
}

TEST(LegacyCommaForm, ReadsBothVersions) {
    // Version 2: drive at (96, 48) px at 96 dpi, two meshing gears; 12.7 teeth per inch is
    // module 2.
    const std::string v2 = commaLink({"96", "48", "96", "0",    "1",    "1",    "0",  "2",  //
                                      "0",  "24", "5",  "12.7", "20",   "0",                //
                                      "0",  "0",  "12", "5",    "25.4", "14.5", "45",       //
                                      "2"});
    auto r = readLegacyCommaForm(v2, testFormat());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->unit, 1);
    // Comma links give the drive position in pixels: 96 px / 96 dpi * 25.4 = 25.4 mm, and 48 px is
    // half of that.
    EXPECT_DOUBLE_EQ(r->motorX, 25.4);
    EXPECT_DOUBLE_EQ(r->motorY, 12.7);
    ASSERT_EQ(r->objects.size(), 2u);
    EXPECT_EQ(r->objects[0].parentId, -1);
    // 25.4 per inch in the link becomes 1 per mm in the record.
    EXPECT_DOUBLE_EQ(r->objects[1].P, 1);

    // Surrounding blanks, a leading "#" and the trailing newline must not disturb decoding or the
    // check.
    auto doc = decodeLegacy("  #" + v2 + "\n", testFormat());
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->settings.unitSystem, model::UnitSystem::Imperial);
    // The link carries 0, which the conversion turns into 6.
    EXPECT_EQ(doc->drives[0].rpm, 6);
    // The link names the selected object by its index, 1, which is the second object and so id 2.
    EXPECT_EQ(doc->selectedId, 2);
    const auto& child = doc->objects.at(2);
    EXPECT_EQ(child.connection, model::Connection::Mesh);
    EXPECT_EQ(child.N, 12);
    EXPECT_DOUBLE_EQ(child.module, 2);  // the parent's, not its own 1
    EXPECT_DOUBLE_EQ(child.pressureAngle, 20 * kDeg);
    EXPECT_DOUBLE_EQ(child.angle, 45 * kDeg);

    // Older links carry four more fields per object; the first marks an internal gear.
    const std::string v1 = commaLink({"0", "0",  "72", "10",   "0",  "0", "0", "2",  //
                                      "0", "40", "0",  "25.4", "20", "0", "1", "0", "0", "0", "0",
                                      "1", "15", "0",  "25.4", "20", "0", "0", "0", "0", "0"});
    auto old = decodeLegacy(v1, testFormat());
    // The root's fields omit a parent index; the second object's start with one, the 0 that closes
    // the first object's row above.
    ASSERT_TRUE(old.ok()) << old.error();
    EXPECT_EQ(old->objects.at(1).type, model::ObjectType::Internal);
    EXPECT_EQ(old->objects.at(1).N, 40);
    EXPECT_EQ(old->objects.at(2).type, model::ObjectType::Gear);
    EXPECT_EQ(old->objects.at(2).connection, model::Connection::Axle);  // flag 1: axle
    EXPECT_EQ(old->drives[0].rpm, 10);
}

TEST(LegacyCommaForm, RefusesBrokenLinks) {
    // The eighth field is the object count and the last one the version. This link must decode, so
    // that the failures below can be blamed on the single change made to it.
    const std::vector<std::string> good = {"96", "48", "96", "0",    "1",  "1", "0", "1",
                                           "0",  "24", "5",  "12.7", "20", "0", "2"};
    ASSERT_TRUE(decodeLegacy(commaLink(good), testFormat()).ok());
    std::string tampered = commaLink(good);
    // Picks a digit that differs from the present one whatever that is, so the check is sure to be
    // wrong.
    tampered.back() = tampered.back() == '9' ? '8' : '9';
    auto tooMany = good;
    // Promises three objects where the fields hold one. commaLink recomputes the check for this
    // and the next two cases, so they get past it and fail for their own reason.
    tooMany[7] = "3";
    auto notANumber = good;
    notANumber[9] = "2x";
    auto infinite = good;
    // Written like a number but too large for a double, so it must be refused rather than become
    // infinity.
    infinite[9] = "1e999";
    const std::pair<std::string, std::string> cases[] = {
        {"1,2,3,4,5,6,7,8,9,10,11", "too few"}, {tampered, "check"},
        {commaLink(tooMany), "ends"},           {commaLink(notANumber), "not a number"},
        {commaLink(infinite), "not a number"},
    };
    for (const auto& [link, says] : cases) {
        auto doc = decodeLegacy(link, testFormat());
        ASSERT_FALSE(doc.ok()) << link;
        EXPECT_NE(doc.error().find(says), std::string::npos) << doc.error();
    }
    // Without the old format's own check formula nothing is read.
    EXPECT_FALSE(decodeLegacy(commaLink(good)).ok());
}

TEST(LegacyPackedForm, ReadsNamesFieldsAndRuns) {
    Packed p;
    // The last byte is Latin-1 for a-umlaut. The document holds UTF-8, so two bytes, c3 a4, are
    // expected below.
    p.names = {"Driver", "Kette \xe4"};
    // Header; a gear (id 7, root); a chain (id 9) on its axle whose distance
    // "#50" stands for "5555"; bytes after "E" are not read.
    p.symbols =
        "9,96,1,10.5,-3,0,12,1,1,"
        "1,7,-1,1,0,20,20,.5,6,0,0,0,"
        "5,9,7,2,90,18,12,12,#50E123";
    const std::string link = packedLink(p);
    auto r = readLegacyPackedForm(link, testFormat());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dpi, 96);
    // Unlike the comma form, the position is taken as it stands: 10.5 stays 10.5 even though the
    // dpi is 96.
    EXPECT_EQ(r->motorX, 10.5);
    EXPECT_EQ(r->motorY, -3);
    ASSERT_EQ(r->objects.size(), 2u);
    // In "#50" the 5 is the repeated symbol and the 0 asks for four of them.
    EXPECT_EQ(r->objects[1].distance, 5555);

    auto doc = decodeLegacy(link, testFormat());
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->settings.unitSystem, model::UnitSystem::Imperial);
    EXPECT_EQ(doc->settings.visibility, model::Visibility::Level);
    EXPECT_EQ(doc->drives[0].rpm, 12);
    // The packed header names the selected object by its legacy id, 9, not by index.
    EXPECT_EQ(doc->selectedId, 2);
    const auto& gear = doc->objects.at(1);
    EXPECT_EQ(gear.name, "Driver");
    EXPECT_EQ(gear.N, 20);
    EXPECT_DOUBLE_EQ(gear.module, 2);
    EXPECT_EQ(gear.hole.d, 6);
    const auto& chain = doc->objects.at(2);
    EXPECT_EQ(chain.name, "Kette \xc3\xa4");
    EXPECT_EQ(chain.connection, model::Connection::Axle);
    // The nearest standard pitch to 12 is 12.7 mm.
    EXPECT_EQ(chain.chain, "08A");
    EXPECT_EQ(chain.wheels[0].N, 18);
    EXPECT_EQ(chain.distanceTarget, 5555);

    // Names run out before objects do: the rest are unnamed.
    p.names = {};
    auto unnamed = decodeLegacy(packedLink(p), testFormat());
    ASSERT_TRUE(unnamed.ok());
    EXPECT_EQ(unnamed->objects.at(1).name, "");
}

TEST(LegacyPackedForm, RefusesBrokenLinks) {
    const std::string header = "0,0,0,0,0,0,0,0,0,";
    const std::string gear = "1,1,-1,1,0,20,20,.5,0,0,0,0";
    // Builds a link whose other parts are valid, so that the one argument changed decides which
    // error comes back.
    auto link = [&](std::string symbols, std::uint8_t version = 1, bool goodCheck = true,
                    std::vector<std::string> names = {}) {
        Packed p;
        p.symbols = std::move(symbols);
        p.version = version;
        p.goodCheck = goodCheck;
        p.names = std::move(names);
        return packedLink(p);
    };
    ASSERT_TRUE(decodeLegacy(link(header + gear), testFormat()).ok());
    std::string stranger = link(header + gear);
    // "!" is not one of the 64 symbols in kTestAlphabet.
    stranger[5] = '!';
    std::string brokenGroup = link(header + gear);
    // Leaves a last group of one symbol, whose six bits cannot fill a byte. This link has 28 bytes
    // and so 38 symbols; 38 / 4 * 4 + 1 = 37.
    brokenGroup.resize(brokenGroup.size() / 4 * 4 + 1);
    const std::pair<std::string, std::string> cases[] = {
        {"", "too short"},
        {"QWER", "too short"},
        {link(header + gear, 2), "version"},
        {link(header + gear, 1, false), "check"},
        {stranger, "alphabet"},
        {brokenGroup, "broken group"},
        {link("0,0,0,0,0,0,0,0,#1"), "repeat"},
        {link(header + "7,1,-1,1,0,1,1"), "unknown type"},
        {link(header + "1,1,-1,1,0,20,20"), "middle"},
        {link("0,0,0,0,0,0,0,0"), "middle"},
        {link(header + "1,1,-1,1,0,20,20,.,0,0,0,0"), "not a number"},
        {link(header + "1,1,-1,1,0,2-0,20,1,0,0,0,0"), "not a number"},
        {link(header + gear + ","), "middle"},  // a last comma starts a record that never ends
    };
    // The expected words tie each link to its own reason, so a refusal for some other cause fails
    // the test.
    for (const auto& [text, says] : cases) {
        auto doc = decodeLegacy(text, testFormat());
        ASSERT_FALSE(doc.ok()) << text;
        EXPECT_NE(doc.error().find(says), std::string::npos) << says << ": " << doc.error();
    }
}

// packedLink gives these bytes a correct check and version, so it is the bounds tests on the name
// table that must refuse them.
TEST(LegacyPackedForm, ReadsNoByteBeyondTheEnd) {
    const std::vector<std::uint8_t> cases[] = {
        {},                   // no count of names
        {1},                  // a name without its length
        {1, 200, 'a', 'b'},   // a name longer than the data
        {3, 1, 'a', 1, 'b'},  // fewer names than counted
    };
    for (const auto& raw : cases) {
        Packed p;
        p.raw = raw;
        auto r = readLegacyPackedForm(packedLink(p), testFormat());
        ASSERT_FALSE(r.ok()) << raw.size();
        // Which limit is met first depends on where the bytes end, so either message will do.
        EXPECT_TRUE(r.error().find("short") != std::string::npos ||
                    r.error().find("name") != std::string::npos)
            << r.error();
    }
    Packed named;  // names that fill the data exactly, then no fields: the header is missing
    named.raw = std::vector<std::uint8_t>{1, 2, 'a', 'b'};
    auto r = readLegacyPackedForm(packedLink(named), testFormat());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("middle of a record"), std::string::npos) << r.error();
}

TEST(LegacyLinks, WithoutTheOldFormatNothingIsRead) {
    // One link of each form, decoded with no format given: both must be refused for that reason,
    // before their content matters.
    for (const char* link : {"QWERTYUIOPASDFGH", "#12,4,96,6,1,0,0,1,0,1,20,0,5,20,0,2,77"}) {
        auto doc = decodeLegacy(link);
        ASSERT_FALSE(doc.ok()) << link;
        EXPECT_NE(doc.error().find("not known"), std::string::npos) << doc.error();
    }
}

TEST(LegacyLinks, ObjectCountIsBounded) {
    // No comma at the end, because each record added below brings its own in front. A closing
    // comma would start one more record.
    std::string symbols = "0,0,0,0,0,0,0,0,0";
    // The <= adds one record more than the limit. Each is a rack, a short record, with its last
    // three fields left empty to keep the link small.
    for (size_t i = 0; i <= kMaxLegacyObjects; ++i) symbols += ",3,1,-1,1,0,,,";
    Packed p;
    p.symbols = symbols;
    auto doc = decodeLegacy(packedLink(p), testFormat());
    ASSERT_FALSE(doc.ok());
    EXPECT_NE(doc.error().find("too many"), std::string::npos) << doc.error();
}
