// The SVG and DXF writers, checked line by line and read back by programs we
// did not write (rsvg-convert renders the SVG, ezdxf audits the DXF).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "geometry/external_gear.h"
#include "output/export_shape.h"

using namespace tw::output;
using namespace tw::geometry;

namespace {

// The default gear at (30, -10), turned a little, drawn as the exporter would.
ExportShape defaultGearShape(const std::string& name = "Spur Gear 1") {
    // The radii checked further down follow from these inputs: 15 teeth of module 2 give a pitch
    // radius of 15 mm, and with the 20 degree pressure angle a base radius of 15 * cos 20° =
    // 14.095 mm.
    ExternalInput in;
    in.N = 15;
    in.m = 2;
    in.alpha = kPi / 9;
    in.tol = 0.002;
    const ExternalProfile p = externalProfile(in);
    ExportShape s;
    s.id = 1;
    s.name = name;
    s.localLoops = p.loops;
    s.localLoops.push_back(circleSegments(2.5));
    const double x = 30, y = -10, rot = 0.1;
    // The bore has to be in localLoops by now, or world would lack it. Each loop is turned about
    // its own origin before it is moved; the other order would swing the gear away from (30, -10),
    // where the marks, labels and guides are centred.
    for (const auto& loop : s.localLoops)
        s.world.push_back(translatePath(rotatePath(loop, rot), x, y));
    // Half the length of a centre mark: 0.12 of the pitch radius, held between 1.6 and 4 mm. Here
    // 0.12 * 15 = 1.8, so the horizontal mark runs from x = 28.2 to 31.8.
    const double n = std::max(1.6, std::min(4.0, 0.12 * p.r));
    s.marks = {{{x - n, y}, {x + n, y}}, {{x, y - n}, {x, y + n}}};
    s.labels = {{{x, y + 14}, {x + 1, y + 15}, {x + 2, y + 14}},
                {{x + 3, y + 14}, {x + 4, y + 15}}};
    for (double r : {p.rf, p.rb, p.r, p.ra}) s.guides.push_back({x, y, r});
    return s;
}

// getline drops the newline and adds no empty entry after a final one, so back() is the last
// written line, and a missing final newline has to be looked for in the text itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The process number in the name keeps test processes running side by side apart, but a second
// call with the same name overwrites the first file. The stream is a temporary, so the file is
// closed before the path is returned. The caller removes it.
std::string tempFile(const std::string& name, const std::string& text) {
    const auto path =
        std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// std::system returns a wait status, not an exit code, so the code is unpacked here. A command
// ended by a signal gives -1, which no caller takes for success.
int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Svg, DefaultGearDrawing) {
    const ExportShape gear = defaultGearShape();
    const std::string svg = writeSvg({gear}, DrawingOptions{});
    const auto l = lines(svg);
    // Indexes up to 13 are read below, so a shorter file has to end the test here.
    ASSERT_GE(l.size(), 14u);
    EXPECT_EQ(l[0], R"(<?xml version="1.0" encoding="utf-8"?>)");
    EXPECT_EQ(l[1], "<!-- Generator: Toothwright 3 -->");
    EXPECT_EQ(l[3], R"(<g id="parts" fill="none" stroke="#000" stroke-width="0.1">)");
    EXPECT_EQ(l[4].rfind(R"(<path id="Spur_Gear_1" d="M)", 0), 0u);
    // One closing Z for the teeth and one for the bore: both loops are subpaths of a single path
    // element.
    EXPECT_EQ(std::count(l[4].begin(), l[4].end(), 'Z'), 2);
    EXPECT_EQ(l[5], "</g>");
    EXPECT_EQ(l[6], R"(<g id="center-marks" fill="none" stroke="#c00" stroke-width="0.1">)");
    EXPECT_EQ(l[9], "</g>");
    EXPECT_EQ(l[10].find(R"(<g id="labels")"), 0u);
    EXPECT_EQ(l[11].rfind(R"(<path d="M)", 0), 0u);
    EXPECT_EQ(
        l[13],
        R"(<g id="guides" fill="none" stroke="#888" stroke-width="0.1" stroke-dasharray="1 1">)");
    // One circle for each guide radius. The bore is drawn as part of the path, so it does not add
    // a fifth.
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](auto& s) { return s.rfind("<circle", 0) == 0; }),
              4);
    EXPECT_EQ(l.back(), "</svg>");
    EXPECT_EQ(svg.back(), '\n');

    // The page reaches 5 mm past the extreme control points on every side.
    const Bounds b = shapeBounds({&gear.world});
    std::smatch m;
    // The match has to succeed before the groups are used, because std::stod throws on an empty
    // string.
    ASSERT_TRUE(
        std::regex_search(svg, m, std::regex(R"(width="([0-9.]+)mm" height="([0-9.]+)mm")")));
    EXPECT_NEAR(std::stod(m[1]), b.x1 - b.x0 + 10, 1e-5);
    EXPECT_NEAR(std::stod(m[2]), b.y1 - b.y0 + 10, 1e-5);
    // A centre mark's start: 5 mm margin from the left, y flipped.
    const std::string first = "M" + coordText(gear.marks[0].from.x - (b.x0 - 5), 5) + " " +
                              coordText((b.y1 + 5) - gear.marks[0].from.y, 5) + "L";
    // With SVG's y axis pointing down, the page's top edge, b.y1 + 5, becomes y = 0. Index 7 is
    // the first line inside the centre mark group.
    EXPECT_EQ(l[7].rfind("<path d=\"" + first, 0), 0u) << l[7];
    EXPECT_EQ(svg.find("-0 "), std::string::npos);
    EXPECT_FALSE(std::regex_search(svg, std::regex("[0-9]e[-+0-9]")));  // no exponents
}

TEST(Svg, ImperialScaleAndOptionalGroups) {
    const ExportShape gear = defaultGearShape("Gear <A> & B");
    DrawingOptions o;
    o.imperial = true;
    const std::string svg = writeSvg({gear}, o);
    // Lengths are divided by 25.4 and rounded to five decimals: the 0.1 mm stroke becomes 0.00394
    // in and the 1 mm dash 0.03937 in.
    EXPECT_NE(svg.find(R"(stroke-width="0.00394")"), std::string::npos);
    EXPECT_NE(svg.find(R"(stroke-dasharray="0.03937 0.03937")"), std::string::npos);
    // A run of characters that can't stand in an id becomes one underscore: "> & " between A and B
    // leaves a single "_".
    EXPECT_NE(svg.find(R"(<path id="Gear_A_B" )"), std::string::npos);
    const Bounds b = shapeBounds({&gear.world});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"(width="([0-9.]+)in")")));
    EXPECT_NEAR(std::stod(m[1]), (b.x1 - b.x0 + 10) / 25.4, 1e-5);

    o = DrawingOptions{};
    o.marks = o.labels = o.guides = false;
    const auto l = lines(writeSvg({gear}, o));
    // What remains is the XML declaration, the generator comment, the opening svg tag, the three
    // lines of the parts group and the closing svg tag.
    EXPECT_EQ(l.size(), 7u);
    // A group that is on is written even with nothing in it.
    o.guides = true;
    ExportShape bare = gear;
    bare.guides.clear();
    const std::string empty = writeSvg({bare}, o);
    EXPECT_NE(empty.find("stroke-dasharray=\"1 1\">\n</g>\n</svg>\n"), std::string::npos);
}

TEST(Svg, RendersWithRsvg) {
    ASSERT_EQ(run("command -v rsvg-convert"), 0) << "scripts/setup installs librsvg2-bin";
    const std::string in = tempFile("gear.svg", writeSvg({defaultGearShape()}, DrawingOptions{}));
    const std::string out = in + ".png";
    EXPECT_EQ(run("rsvg-convert -o " + out + " " + in), 0);
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

TEST(Dxf, DefaultGearLayersAndEntities) {
    const std::string dxf = writeDxf({defaultGearShape()}, DrawingOptions{});
    const auto l = lines(dxf);
    // DXF text is a sequence of pairs, a group code on one line and its value on the next. The
    // loop below steps by two and relies on this.
    ASSERT_EQ(l.size() % 2, 0u);
    EXPECT_EQ(l[0], "0");
    EXPECT_EQ(l[1], "SECTION");
    EXPECT_EQ(l[l.size() - 1], "EOF");
    std::vector<std::pair<std::string, std::string>> layers;
    int polylines = 0, closed = 0, lineCount = 0, circles = 0;
    for (size_t i = 0; i + 1 < l.size(); i += 2) {
        // Offsets count from the pair that opens the record: i + 3 is the value of the first pair
        // after it, the layer's name, and i + 7 that of the third, its colour.
        if (l[i] == "0" && l[i + 1] == "LAYER") layers.emplace_back(l[i + 3], l[i + 7]);
        if (l[i] == "0" && l[i + 1] == "POLYLINE") {
            ++polylines;
            closed += l[i + 7] == "1";
        }
        lineCount += l[i] == "0" && l[i + 1] == "LINE";
        circles += l[i] == "0" && l[i + 1] == "CIRCLE";
    }
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(layers, (std::vector<P>{{"0", "7"},
                                      {"Spur_Gear_1", "7"},
                                      {"Spur_Gear_1_marks", "1"},
                                      {"Spur_Gear_1_guides", "5"},
                                      {"Spur_Gear_1_texts", "3"}}));
    // The count announced at the head of the layer table has to agree with the five records listed
    // above.
    EXPECT_NE(dxf.find("LAYER\n70\n5\n"), std::string::npos);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(polylines, 4);  // teeth, bore, two label strokes
    EXPECT_EQ(lineCount, 2);
    EXPECT_EQ(circles, 4);
    EXPECT_NE(dxf.find("$INSUNITS\n70\n4\n9\n$MEASUREMENT\n70\n1\n"), std::string::npos);
}

TEST(Dxf, ImperialToleranceFloorAndLongNames) {
    ExportShape gear = defaultGearShape();
    DrawingOptions o;
    o.imperial = true;
    const std::string dxf = writeDxf({gear}, o);
    EXPECT_NE(dxf.find("$INSUNITS\n70\n1\n9\n$MEASUREMENT\n70\n0\n"), std::string::npos);
    EXPECT_NE(dxf.find("CIRCLE\n8\nSpur_Gear_1_guides\n10\n" + coordText(30 / 25.4, 6) + "\n"),
              std::string::npos);

    // A tolerance below the floor flattens like the floor itself.
    o = DrawingOptions{};
    o.tolerance = 0.0001;
    DrawingOptions floor;
    floor.tolerance = 0.0005;
    EXPECT_EQ(writeDxf({gear}, o), writeDxf({gear}, floor));

    // 31 characters or more, twice: every outline, mark, guide and label layer
    // still gets a name of its own within the limit, and no mark lands on a cut layer.
    gear.name = std::string(35, 'x');
    const std::string longName = writeDxf({gear, gear}, DrawingOptions{});
    // Layer "0" and four layers for each of the two gears: 1 + 2 * 4 = 9. Two names cut to the
    // same text would lower the count.
    EXPECT_NE(longName.find("LAYER\n70\n9\n"), std::string::npos);
    // Cutting "_marks" off the end of a long name would leave 31 x's, the same text as a cut
    // outline name.
    EXPECT_EQ(longName.find("\n0\nLINE\n8\n" + std::string(31, 'x') + "\n"), std::string::npos);
    // The cut leaves room for the number: 29 characters and "_2" make 31.
    EXPECT_NE(longName.find("\n2\n" + std::string(29, 'x') + "_2\n"), std::string::npos);
}

TEST(Dxf, ReadsBackWithEzdxf) {
    ASSERT_EQ(run("/usr/bin/python3 -c 'import ezdxf'"), 0)
        << "scripts/setup installs python3-ezdxf";
    const std::string in = tempFile("gear.dxf", writeDxf({defaultGearShape()}, DrawingOptions{}));
    const std::string script = tempFile("check.py", R"(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
assert not auditor.has_errors, auditor.errors
msp = doc.modelspace()
polys = [e for e in msp if e.dxftype() == 'POLYLINE']
assert sum(1 for p in polys if p.is_closed) == 2
circles = sorted(round(e.dxf.radius, 3) for e in msp.query('CIRCLE'))
assert circles == [12.5, 14.095, 15.0, 17.0], circles
assert {l.dxf.name for l in doc.layers} >= {'Spur_Gear_1', 'Spur_Gear_1_marks'}
)");
    // A failed assert makes Python exit with a non-zero status, which is all that run() passes on,
    // since it discards the output.
    EXPECT_EQ(run("/usr/bin/python3 " + script + " " + in), 0);
    std::filesystem::remove(in);
    std::filesystem::remove(script);
}
