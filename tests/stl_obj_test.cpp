// The STL and OBJ writers: bodies side by side along x standing on z = 0, the
// byte layout of binary STL read back here and checked by admesh, and the OBJ
// text's names, numbers and indices.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "geometry/rack.h"
#include "geometry/sprocket.h"
#include "mesh_checks.h"
#include "output/stl_obj.h"
#include "solid_shapes.h"

using namespace tw::output;
using namespace tw::geometry;

namespace {

using tw::test::gearShape;
using tw::test::rackShape;

// Fixes the name that the OBJ test later expects as "Planetary_Set_1_ring", so a change here must
// be made there too.
ExportShape ringShape(int N, const std::string& form) {
    return tw::test::ringShape("Planetary Set 1 ring", N, form);
}

// An 18-tooth sprocket, with a hub unless side is "none". Any other side is handed on to the hub
// unchanged.
ExportShape sprocketShape(const std::string& side) {
    const SprocketProfile p = sprocketProfile(18, 6.35, 3.3);
    ExportShape s;
    s.name = "Chain Set 4 sprocket A";
    SprocketPlan sp;
    sp.outline = p.loops[0];
    // One central hole of radius 3 and two of radius 1 centred at x = 12 and x = -12, so the
    // closed-mesh check also meets inner walls away from the axis.
    sp.holes = {circleSegments(3), circleSegments(1, {12, 0}), circleSegments(1, {-12, 0})};
    sp.body = chainBodyWidth(chainRow("04C"));
    sp.chamfer = 10 * kPi / 180;
    sp.rStart = p.rFlank;
    if (side != "none") sp.hub = ChainHubShape{8, 10, side};
    s.sprocket = sp;
    // With a hub the thickness is 10, the same figure given to ChainHubShape above; keep the two
    // in step. Without one it is the body width, still readable because sp was copied into s.
    s.thickness = side != "none" ? 10 : *sp.body;
    return s;
}

// The default planetary set: ring, sun and three planets, in that order.
std::vector<ExportShape> planetarySet() {
    // The order counts: the tests compare placed bodies with this list by index, and the OBJ
    // object names by position.
    std::vector<ExportShape> set{ringShape(30, "spur"), gearShape("Planetary Set 1 sun", 12, 8)};
    for (int k = 1; k <= 3; ++k)
        set.push_back(gearShape("Planetary Set 1 planet " + std::to_string(k), 9, 8));
    return set;
}

// One 50-byte record of a binary STL: 12 bytes of normal, 36 of corners. The two attribute bytes
// that end a record are not kept.
struct StlFacet {
    Vec3 n;
    std::array<Vec3, 3> v;
};

// Needs four bytes from `at` on; readStl sees to that before it calls.
float readFloat(const std::string& s, size_t at) {
    std::uint32_t u = 0;
    // Built up by shifts, lowest byte first, so the result does not depend on the byte order of
    // the machine. The cast to unsigned char keeps bytes of 0x80 and above from being
    // sign-extended into the higher ones.
    for (int k = 0; k < 4; ++k)
        u |= std::uint32_t(static_cast<unsigned char>(s[at + k])) << (8 * k);
    float f;
    // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

// Needs at least the 84 bytes of header and count. It trusts the count only as far as the data
// reaches, so a file cut short yields fewer facets than it declares, which the callers' size
// comparisons show up.
std::vector<StlFacet> readStl(const std::string& s) {
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
        n |= std::uint32_t(static_cast<unsigned char>(s[80 + k])) << (8 * k);
    std::vector<StlFacet> out;
    // A facet is read only when its whole record is there: two facets need 84 + 100 = 184 bytes,
    // and with 183 only the first is returned.
    for (std::uint32_t k = 0; k < n && 84 + 50 * (k + 1) <= s.size(); ++k) {
        const size_t at = 84 + 50 * size_t(k);
        StlFacet f;
        f.n = {readFloat(s, at), readFloat(s, at + 4), readFloat(s, at + 8)};
        // Corners start at offsets 12, 24 and 36 of the record, each with y and z 4 and 8 bytes
        // further on; the last ends at byte 47.
        for (int v = 0; v < 3; ++v)
            f.v[v] = {readFloat(s, at + 12 + 12 * v), readFloat(s, at + 16 + 12 * v),
                      readFloat(s, at + 20 + 12 * v)};
        out.push_back(f);
    }
    return out;
}

// The process id keeps test programs running at the same time off each other's files. Within one
// process the same name gives the same path.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name))
        .string();
}

// admesh's report on an STL file, as "field" → original count.
std::map<std::string, std::string> admesh(const std::string& stl) {
    const std::string path = tempPath("mesh.stl"), report = tempPath("admesh.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before admesh opens it.
    std::ofstream(path, std::ios::binary) << stl;
    const int status = std::system(("admesh '" + path + "' >'" + report + "' 2>&1").c_str());
    std::map<std::string, std::string> out;
    // An empty map means that the command failed, so callers test for that or use at(), which
    // throws on a missing field.
    if (status != 0) return out;
    std::ifstream in(report);
    // "Number of parts       :     1        Volume   :  7882.247070" holds two fields.
    const std::regex field(R"(([A-Za-z][A-Za-z0-9 ]*?)\s*:\s*(\S+))");
    // Searching repeatedly within a line picks up both fields of a two-field line. The value is a
    // single run of non-blanks, so where a field has several numbers only the first is kept.
    for (std::string line; std::getline(in, line);)
        for (std::sregex_iterator m(line.begin(), line.end(), field), end; m != end; ++m)
            out[(*m)[1]] = (*m)[2];
    std::filesystem::remove(path);
    std::filesystem::remove(report);
    return out;
}

// The OBJ number form: at most five decimals, no exponent, no trailing zeros, no "-0".
bool objNumber(const std::string& n) {
    // Skips a leading minus sign, so "-12.5" has start 1, dot 3 and the whole part "12".
    const size_t start = n.rfind('-', 0) == 0 ? 1 : 0;
    const size_t dot = n.find('.');
    const std::string whole =
        n.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A whole part is required, so ".5" is refused; the digit test also refuses "1e5" and a second
    // sign.
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos) return false;
    // Refuses padding such as "007" while letting a lone "0" through, as in "0.25".
    if (whole.size() > 1 && whole[0] == '0') return false;
    if (dot != std::string::npos) {
        const std::string frac = n.substr(dot + 1);
        // Refuses "1." for its empty fraction, "2.50" for its trailing zero and "0.123456" for its
        // six decimals.
        if (frac.empty() || frac.size() > 5 || frac.back() == '0' ||
            frac.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    // "-0.0" has already failed on its trailing zero, so "-0" is the one negative zero that gets
    // this far; "-0.5" passes.
    return n != "-0";
}

// The newline that ends the text adds no empty last element, but an empty line in the middle is
// kept, and the OBJ test then reports it as unexpected.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST(MeshExport, AdmeshFindsEverySolidClosed) {
    // Checked first, so that a missing tool is not mistaken for a broken mesh.
    ASSERT_EQ(std::system("command -v admesh >/dev/null 2>&1"), 0) << "admesh is not installed";
    struct Case {
        std::string name;
        std::vector<ExportShape> shapes;
    };
    const std::vector<Case> cases = {
        {"spur gear", {gearShape("Spur Gear 1", 15, 6)}},
        {"helical gear", {gearShape("Spur Gear 1", 15, 6, "helical")}},
        {"herringbone gear", {gearShape("Spur Gear 1", 30, 12, "herringbone")}},
        {"double-helical gear", {gearShape("Spur Gear 1", 15, 10, "double")}},
        {"double-helical ring", {ringShape(30, "double")}},
        {"double-helical rack", {rackShape("double")}},
        {"helical rack", {rackShape("helical")}},
        {"sprocket, hub both sides", {sprocketShape("both")}},
        {"sprocket, hub one side", {sprocketShape("one")}},
        {"planetary set", planetarySet()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stl = writeStl(c.shapes);
        ASSERT_TRUE(stl.ok());
        const auto r = admesh(*stl);
        ASSERT_FALSE(r.empty()) << "admesh failed";
        // Parts are counted by connection, so each body must be in one piece and touch no other: 5
        // for the planetary set, 1 for the rest.
        EXPECT_EQ(r.at("Number of parts"), std::to_string(c.shapes.size()));
        // Each of these counts something admesh found wrong or had to repair; a mesh closed as
        // written leaves them all at 0.
        for (const char* field :
             {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed",
              "Facets added", "Facets reversed", "Backwards edges", "Normals fixed"})
            EXPECT_EQ(r.at(field), "0") << field;
        // The header holds more words, but the report parser stops at the first blank.
        EXPECT_EQ(r.at("Header"), "Toothwright");
        EXPECT_GT(std::stod(r.at("Volume")), 0);
    }
    // The check can fail: a gear with one facet missing is open.
    std::string open = *writeStl({gearShape("Spur Gear 1", 15, 6)});
    // The count after the removal, worked out while the string still has its full length: 5084
    // bytes hold 100 facets, so n is 99. Taken after the resize it would be one too low.
    const std::uint32_t n = static_cast<std::uint32_t>((open.size() - 84) / 50 - 1);
    open.resize(open.size() - 50);
    // The declared count is lowered along with the data, so the file stays well formed and the
    // hole in the surface is all there is to find.
    for (int k = 0; k < 4; ++k) open[80 + k] = static_cast<char>((n >> (8 * k)) & 0xff);
    EXPECT_NE(admesh(open).at("Total disconnected facets"), "0");
}

TEST(MeshExport, StlBytesAndPlacement) {
    const ExportShape gear = gearShape("Spur Gear 1", 15, 6);
    const auto stl = writeStl({gear});
    ASSERT_TRUE(stl.ok());
    const std::string& s = *stl;
    EXPECT_EQ(s.substr(0, 17), "Toothwright 3 STL");
    // The 17 characters of the title and 63 zero bytes fill the 80-byte header exactly; the facet
    // count follows it.
    EXPECT_EQ(s.substr(17, 63), std::string(63, '\0'));
    // The tolerance must be the one writeStl uses when given none, or the curves would be cut
    // differently and the triangle counts would not agree.
    const auto bodies = placeBodies({gear}, exportTolerance(std::nullopt));
    ASSERT_EQ(bodies.size(), 1u);
    const auto facets = readStl(s);
    ASSERT_EQ(facets.size(), bodies[0].triangles.size());
    // Nothing may follow the last record.
    EXPECT_EQ(s.size(), 84 + 50 * facets.size());
    // The body starts at x = 0 and spans z 0 … 6 with its axis at y = 0.
    float x0 = INFINITY, y0 = INFINITY, y1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
    for (const auto& f : facets) {
        for (const Vec3& v : f.v) {
            x0 = std::min<float>(x0, v.x);
            y0 = std::min<float>(y0, v.y);
            y1 = std::max<float>(y1, v.y);
            z0 = std::min<float>(z0, v.z);
            z1 = std::max<float>(z1, v.z);
        }
        // Each normal is the unit normal of its facet's own corners.
        const Vec3 n = facetNormal(f.v[0], f.v[1], f.v[2]);
        // The corners were rounded to floats when written, so a normal worked out from them
        // differs slightly from the stored one; on small facets the rounding shows most. The
        // stored length is held to a much tighter bound.
        EXPECT_NEAR(f.n.x, n.x, 1e-3);
        EXPECT_NEAR(f.n.y, n.y, 1e-3);
        EXPECT_NEAR(f.n.z, n.z, 1e-3);
        EXPECT_NEAR(std::hypot(f.n.x, f.n.y, f.n.z), 1, 1e-6);
    }
    // Exact comparison is sound here: 0 and 6 are both represented exactly as floats.
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(z0, 0);
    EXPECT_EQ(z1, 6);
    // The lowest and highest y cancel when the body is centred on y = 0, whatever its size.
    EXPECT_NEAR(y0 + y1, 0, 0.01);
    EXPECT_EQ(s.substr(s.size() - 2), std::string(2, '\0'));  // the attribute count
}

TEST(MeshExport, BodiesLieFiveMillimetresApartInOrder) {
    const auto set = planetarySet();
    const auto bodies = placeBodies(set, exportTolerance(0.002));
    ASSERT_EQ(bodies.size(), 5u);
    // Not a number until a body has been measured, so a comparison made too early would fail
    // instead of passing by chance.
    double previousEnd = NAN;
    for (size_t k = 0; k < bodies.size(); ++k) {
        EXPECT_EQ(bodies[k].name, set[k].name);
        double x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY;
        for (const Vec3& v : bodies[k].positions) {
            x0 = std::min(x0, v.x);
            x1 = std::max(x1, v.x);
            z0 = std::min(z0, v.z);
        }
        EXPECT_EQ(z0, 0);
        if (k == 0) {
            EXPECT_EQ(x0, 0);
        } else {
            // The gap is measured between the bodies' extreme points along x, not between their
            // axes.
            EXPECT_NEAR(x0 - previousEnd, 5, 1e-9);
        }
        previousEnd = x1;
        EXPECT_EQ(tw::test::closedMeshFault(bodies[k].positions, bodies[k].triangles), "");
    }
    // The STL holds exactly the bodies' triangles.
    size_t total = 0;
    for (const Body& b : bodies) total += b.triangles.size();
    // The raw 0.002 is passed here but exportTolerance(0.002) above, which is 0.005. The totals
    // agree only if the writer applies the same lower limit.
    EXPECT_EQ(readStl(*writeStl(set, {false, 0.002})).size(), total);
}

TEST(MeshExport, ObjTextNamesNumbersAndIndices) {
    const auto set = planetarySet();
    const auto obj = writeObj(set);
    ASSERT_TRUE(obj.ok());
    ASSERT_EQ(obj->back(), '\n');
    const auto l = lines(*obj);
    EXPECT_EQ(l[0], "# Toothwright 3 OBJ (millimetres)");
    std::vector<std::string> objects;
    std::vector<Vec3> v;
    size_t vn = 0, f = 0;
    // Starts after the title line, which has been checked above; any line other than o, v, vn or f
    // fails the test.
    for (size_t i = 1; i < l.size(); ++i) {
        std::istringstream in(l[i]);
        std::string tag;
        in >> tag;
        if (tag == "o") {
            objects.push_back(l[i].substr(2));
        } else if (tag == "v" || tag == "vn") {
            std::string a, b, c;
            in >> a >> b >> c;
            // The form is checked on the text itself, since converting to a number would hide
            // trailing zeros and exponents.
            for (const auto* n : {&a, &b, &c})
                if (!objNumber(*n)) ADD_FAILURE() << l[i];
            if (tag == "v") v.push_back({std::stod(a), std::stod(b), std::stod(c)});
            if (tag == "vn") {
                ++vn;
                // Each component may be off by 0.000005 after rounding to five decimals, which
                // moves the length by less than 0.00001; the limit leaves room for that.
                if (std::fabs(std::hypot(std::stod(a), std::stod(b), std::stod(c)) - 1) > 2e-5)
                    ADD_FAILURE() << l[i];
            }
        } else if (tag == "f") {
            // Counted before the corners are read, because OBJ indices start at 1: the first face
            // must name normal 1 at each of its corners.
            ++f;
            int corners = 0;
            for (std::string c; in >> c; ++corners) {
                size_t pi = 0, ni = 0;
                char tail = 0;
                // Exactly 2 means both numbers were read and nothing came after them. Trailing
                // text would fill `tail` and give 3, and a form such as "1/2/3" stops at 1.
                ASSERT_EQ(std::sscanf(c.c_str(), "%zu//%zu%c", &pi, &ni, &tail), 2) << l[i];
                // Only positions already given, of this or an earlier body; one normal per face, in
                // order.
                if (pi < 1 || pi > v.size() || ni != f) ADD_FAILURE() << l[i];
            }
            EXPECT_EQ(corners, 3);
        } else {
            ADD_FAILURE() << "unexpected line " << l[i];
        }
    }
    // With the index check above, this gives each face a normal of its own and leaves none unused.
    EXPECT_EQ(vn, f);
    EXPECT_EQ(objects,
              (std::vector<std::string>{"Planetary_Set_1_ring", "Planetary_Set_1_sun",
                                        "Planetary_Set_1_planet_1", "Planetary_Set_1_planet_2",
                                        "Planetary_Set_1_planet_3"}));
    // The OBJ holds the same bodies as the STL, at the same places.
    const auto facets = readStl(*writeStl(set));
    EXPECT_EQ(facets.size(), f);
    size_t total = 0;
    for (const Body& b : placeBodies(set, exportTolerance(std::nullopt)))
        total += b.positions.size();
    // Positions are written once per body and shared by its faces, not repeated for each corner as
    // in the STL.
    EXPECT_EQ(v.size(), total);

    // Two spaces and a tab: each run of blanks becomes a single underscore, so the name stays one
    // word.
    const auto one = lines(*writeObj({gearShape("Spur  Gear\t1", 15, 6)}));
    EXPECT_EQ(one[1], "o Spur_Gear_1");
}

TEST(MeshExport, ImperialUnitsScaleCoordinatesNotNormals) {
    // A disc of 25.4 mm diameter is one inch across.
    ExportShape disc;
    disc.name = "Disc";
    disc.thickness = 5;
    disc.localLoops = {circleSegments(12.7)};
    const auto stl = writeStl({disc}, {true, std::nullopt});
    // Starting from 0 is enough, because bodies are placed from x = 0 and z = 0 upwards.
    double x1 = 0, z1 = 0;
    for (const auto& f : readStl(*stl)) {
        for (const Vec3& v : f.v) {
            x1 = std::max(x1, v.x);
            z1 = std::max(z1, v.z);
        }
        // Dividing the normals by 25.4 along with the coordinates would leave them about 0.04
        // long.
        EXPECT_NEAR(std::hypot(f.n.x, f.n.y, f.n.z), 1, 1e-6);
    }
    EXPECT_NEAR(x1, 1, 1e-6);
    EXPECT_NEAR(z1, 5 / 25.4, 1e-6);
    const auto obj = lines(*writeObj({disc}, {true, std::nullopt}));
    EXPECT_EQ(obj[0], "# Toothwright 3 OBJ (inches)");
}

TEST(MeshExport, EmptyShapesAreLeftOutAndNothingIsAnOutcome) {
    ExportShape empty;
    empty.name = "Nothing";
    empty.thickness = 6;  // but no loops
    // Put on either side of the empty shape below, to show that it takes no room: the gap stays 5,
    // not 10.
    const ExportShape a = gearShape("A", 15, 6), b = gearShape("B", 15, 6);
    const auto bodies = placeBodies({a, empty, b}, exportTolerance(std::nullopt));
    ASSERT_EQ(bodies.size(), 2u);
    double aEnd = -INFINITY, bStart = INFINITY;
    for (const Vec3& v : bodies[0].positions) aEnd = std::max(aEnd, v.x);
    for (const Vec3& v : bodies[1].positions) bStart = std::min(bStart, v.x);
    EXPECT_NEAR(bStart - aEnd, 5, 1e-9);
    // Equal line counts show that the empty shape does not even leave an object line behind.
    EXPECT_EQ(lines(*writeObj({a, empty, b})).size(), lines(*writeObj({a, b})).size());

    // No shapes at all and only empty shapes must end in the same error, from both writers.
    for (const auto& shapes : {std::vector<ExportShape>{}, std::vector<ExportShape>{empty}}) {
        const auto stl = writeStl(shapes);
        ASSERT_FALSE(stl.ok());
        EXPECT_EQ(stl.error(), "Nothing to export.");
        const auto obj = writeObj(shapes);
        ASSERT_FALSE(obj.ok());
        EXPECT_EQ(obj.error(), "Nothing to export.");
    }

    // A shape without a face width is built 6 mm wide, the document's default.
    ExportShape noWidth = gearShape("C", 15, NAN);
    double z1 = 0;
    for (const auto& f : readStl(*writeStl({noWidth})))
        for (const Vec3& v : f.v) z1 = std::max(z1, v.z);
    EXPECT_EQ(z1, 6);
}

// The four cases: 0.002 is raised to the lower limit of 0.005, no value gives 0.01, a usable value
// passes unchanged, and not-a-number is treated as no value.
TEST(MeshExport, ExportTolerance) {
    EXPECT_EQ(exportTolerance(0.002), 0.005);
    EXPECT_EQ(exportTolerance(std::nullopt), 0.01);
    EXPECT_EQ(exportTolerance(0.02), 0.02);
    EXPECT_EQ(exportTolerance(NAN), 0.01);
}
