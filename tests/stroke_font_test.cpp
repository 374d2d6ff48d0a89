// The stroke font: its glyphs, texts laid out straight and along a circle,
// and the heads-up display line.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "output/stroke_font.h"

using namespace tw::output;

namespace {

constexpr double kPi = std::numbers::pi;

// The font as drawn, one glyph a line: character, width, strokes as "x,y"
// points with ";" between strokes. The program keeps the glyphs in a compact
// coded form; this table is the other form, and the two must agree.
constexpr const char* kGlyphTable = R"(A 4 0,2 0,4 2,8 4,4 4,2 ; 0,4 4,4
B 4 0,2 3,2 4,3 4,4 3,5 4,6 4,7 3,8 1,8 1,2 ; 1,5 3,5 ; 0,8 1,8
C 4 4,3 3,2 1,2 0,3 0,7 1,8 3,8 4,7
D 4 0,2 3,2 4,3 4,7 3,8 0,8 ; 1,8 1,2
E 4 4,2 0,2 0,8 4,8 ; 0,5 2,5
F 4 0,2 0,8 4,8 ; 0,5 2,5
G 4 3,5 4,5 4,2 1,2 0,3 0,7 1,8 4,8
H 4 4,2 4,8 ; 4,5 0,5 ; 0,8 0,2
I 2 2,2 0,2 ; 1,2 1,8 ; 2,8 0,8
J 4 4,8 4,3 3,2 1,2 0,3
K 4 4,2 1,5 4,8 ; 0,2 0,8 ; 1,5 0,5
L 4 4,2 0,2 0,8
M 4 4,2 4,8 2,4 0,8 0,2
N 4 4,8 4,2 0,8 0,2
O 4 4,5 4,3 3,2 1,2 0,3 0,7 1,8 3,8 4,7 4,5
P 4 0,5 3,5 4,6 4,7 3,8 0,8 0,2
Q 4 4,4 2,2 1,2 0,3 0,7 1,8 3,8 4,7 4,4
R 4 4,2 1,5 3,5 4,6 4,7 3,8 0,8 0,2 ; 1,5 0,5
S 4 4,7 3,8 1,8 0,7 4,3 3,2 1,2 0,3
T 4 4,8 0,8 ; 2,8 2,2
U 4 4,8 4,3 3,2 1,2 0,3 0,8
V 6 6,8 3,2 0,8
W 6 6,8 4,2 3,5 2,2 0,8
X 4 4,8 0,2 ; 4,2 0,8
Y 4 4,8 2,5 0,8 ; 2,5 2,2
Z 4 4,2 0,2 4,8 0,8
a 4 3,3 2,2 1,2 0,3 0,5 1,6 2,6 3,5 3,3 4,2
b 4 0,8 0,4 2,6 3,6 4,5 4,3 3,2 2,2 0,4 0,2
c 4 4,2 1,2 0,3 0,5 1,6 4,6
d 4 4,2 4,4 2,2 1,2 0,3 0,5 1,6 2,6 4,4 4,8
e 4 3,2 1,2 0,3 0,5 1,6 3,6 4,5 3,4 0,4
f 4 1,2 1,7 2,8 3,8 4,7 ; 3,5 0,5
g 4 4,2 1,2 0,3 0,5 1,6 3,6 4,5 4,1 3,0 1,0 0,1
h 4 0,4 2,6 3,6 4,5 4,2 ; 0,2 0,8
i 0 0,2 0,6 ; 0,7 0,8
j 3 3,8 3,7 ; 3,6 3,1 2,0 1,0 0,1
k 4 4,2 2,4 4,6 ; 0,2 0,8 ; 2,4 0,4
l 1 1,2 0,3 0,8
m 4 0,2 0,6 ; 0,5 1,6 2,5 3,6 4,5 4,2 ; 2,4 2,5
n 4 0,2 0,6 ; 0,4 2,6 3,6 4,5 4,2
o 4 4,3 3,2 1,2 0,3 0,5 1,6 3,6 4,5 4,3
p 4 0,0 0,6 ; 0,5 1,6 3,6 4,5 4,3 3,2 0,2
q 4 4,0 4,6 ; 4,2 1,2 0,3 0,5 1,6 3,6 4,5
r 4 0,2 0,6 ; 0,4 2,6 3,6 4,5
s 4 4,6 1,6 0,5 1,4 3,4 4,3 3,2 0,2
t 4 4,3 3,2 2,3 2,8 ; 4,6 0,6
u 4 4,6 4,2 ; 4,4 2,2 1,2 0,3 0,6
v 4 4,6 2,2 0,6
w 4 4,6 3,2 2,6 1,2 0,6
x 4 4,6 0,2 ; 4,2 0,6
y 4 4,6 1,0 0,0 ; 2,2 0,6
z 4 4,2 0,2 4,6 0,6
0 3 3,3 2,2 1,2 0,3 0,7 1,8 2,8 3,7 3,3
1 2 0,7 1,8 1,2 ; 2,2 0,2
2 4 4,2 0,2 0,4 1,5 3,5 4,6 4,7 3,8 1,8 0,7
3 4 0,7 1,8 3,8 4,7 4,6 3,5 4,4 4,3 3,2 1,2 0,3 ; 2,5 3,5
4 4 4,4 0,4 3,8 3,2
5 4 4,8 0,8 0,6 3,6 4,5 4,3 3,2 1,2 0,3
6 4 0,5 3,5 4,4 4,3 3,2 1,2 0,3 0,6 2,8 3,8
7 4 0,8 4,8 2,2
8 4 1,5 0,4 0,3 1,2 3,2 4,3 4,4 3,5 1,5 0,6 0,7 1,8 3,8 4,7 4,6 3,5
9 4 4,5 1,5 0,6 0,7 1,8 3,8 4,7 4,4 2,2 1,2
+ 4 2,3 2,7 ; 4,5 0,5
- 4 4,5 0,5
/ 4 4,8 0,2
= 4 4,6 0,6 ; 4,4 0,4
* 4 4,5 0,5 ; 2,3 2,7 ; 4,7 0,3 ; 4,3 0,7
; 1 1,6 1,5 ; 1,4 1,2 0,1
: 1 1,6 1,5 ; 1,4 1,3
, 1 1,3 1,2 0,1
. 0 0,3 0,2
< 3 3,8 0,5 3,2
> 3 0,8 3,5 0,2)";

struct TableGlyph {
    char c;
    Glyph glyph;
};

std::vector<TableGlyph> readTable() {
    std::vector<TableGlyph> out;
    std::istringstream lines(kGlyphTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line.substr(2));
        TableGlyph g{line[0], {}};
        in >> g.glyph.width;
        g.glyph.strokes.emplace_back();
        std::string token;
        while (in >> token) {
            if (token == ";") {
                g.glyph.strokes.emplace_back();
                continue;
            }
            const auto comma = token.find(',');
            g.glyph.strokes.back().push_back(
                {std::stoi(token.substr(0, comma)), std::stoi(token.substr(comma + 1))});
        }
        out.push_back(std::move(g));
    }
    return out;
}

double angleOf(Point p) {
    return std::atan2(p.y, p.x);
}
double radiusOf(Point p) {
    return std::hypot(p.x, p.y);
}

}  // namespace

TEST(StrokeFont, GlyphsAgreeWithTheDrawnTable) {
    const std::vector<TableGlyph> table = readTable();
    ASSERT_EQ(table.size(), 73u);
    ASSERT_EQ(kFontCharacters.size(), 73u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TableGlyph& t = table[i];
        SCOPED_TRACE(std::string("glyph '") + t.c + "'");
        EXPECT_EQ(kFontCharacters[i], t.c);
        const Glyph* g = glyphFor(t.c);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(*g, t.glyph);
        // Every glyph lies on the grid and its width is its largest x.
        int maxX = 0;
        for (const auto& stroke : g->strokes) {
            EXPECT_GE(stroke.size(), 2u);
            for (const GridPoint& p : stroke) {
                EXPECT_GE(p.x, 0);
                EXPECT_GE(p.y, 0);
                EXPECT_LE(p.y, kFontHeight);
                maxX = std::max(maxX, p.x);
            }
        }
        EXPECT_EQ(maxX, g->width);
    }
}

TEST(StrokeFont, OnlyTheFontsCharactersHaveGlyphs) {
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        EXPECT_EQ(glyphFor(c) != nullptr, kFontCharacters.find(c) != std::string_view::npos)
            << "byte " << b;
    }
}

TEST(StrokeText, LaysGlyphsOutLeftToRight) {
    struct Case {
        std::string text;
        double spacing;
        double width;
        std::size_t strokes;
    };
    const std::vector<Case> cases = {
        {"", 1, 0, 0},
        {"A", 1, 4, 2},
        {"AA", 2, 11, 4},  // with spacing 2 a text is one unit wider than its ink
        {" ", 1, 3, 0},
        {"i", 2, 1, 2},
        {"1 2", 1, 11, 3},
        // Characters the font lacks take no room at all.
        {"#", 1, 0, 0},
        {"A#\xC3\xA9\xC2\xB0%A", 2, 11, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const StrokeText t = strokeText(c.text, c.spacing);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.strokes.size(), c.strokes);
    }
    // The second A of "AA" starts at x = 6: a width of 4 and a spacing of 2.
    const StrokeText aa = strokeText("AA", 2);
    EXPECT_EQ(aa.strokes[2].front(), (Point{6, 2}));
    EXPECT_EQ(aa.strokes[3].back(), (Point{10, 4}));
    // After "1" (width 2) and a space (3), each followed by spacing 1, "2" starts at 7.
    EXPECT_EQ(strokeText("1 2", 1).strokes[2].front(), (Point{11, 2}));
    EXPECT_EQ(strokeText("A\xC3\xA9"
                         "B",
                         1)
                  .strokes,
              strokeText("AB", 1).strokes);
}

TEST(StrokeText, AHugeTextIsCutToTheLongestDrawn) {
    // A name of a megabyte in a stranger's document must not size the strokes.
    const std::string huge(1 << 20, 'W');
    const StrokeText t = strokeText(huge, 2);
    EXPECT_EQ(t.strokes.size(), kMaxTextBytes);
    EXPECT_EQ(t.width, strokeText(huge.substr(0, kMaxTextBytes), 2).width);
    EXPECT_EQ(hudLine(huge).strokes.size(), kMaxTextBytes);
}

TEST(ScaledText, MultipliesTheLayoutByTheUnit) {
    const ScaledText t = scaledText("AA", 0.5);
    EXPECT_EQ(t.width, 5.5);
    EXPECT_EQ(t.height, 4);
    ASSERT_EQ(t.lines.size(), 4u);
    EXPECT_EQ(t.lines[2].front(), (Point{3, 1}));
    EXPECT_EQ(t.lines[0][2], (Point{1, 4}));  // the apex of the first A, at (2, 8)
}

TEST(ArcText, MapsGridPointsOntoTheCircle) {
    // "T" is 4 wide, so with spacing 2 the text is W = 5 units; the line y = 7
    // lies at 20 + 2·1 = 22 and one grid unit along it is 1/22 rad.
    const ArcText t = arcText("T", 20, 1);
    const double s = 1.0 / 22;
    const double alpha = 5 * s;
    const double n = 20 * s;  // the unit across the circle equals the one along it at y = 5
    EXPECT_DOUBLE_EQ(t.angularLength, alpha);
    EXPECT_DOUBLE_EQ(t.radius, 20);
    EXPECT_DOUBLE_EQ(t.unit, n);
    // Each segment is cut into one step per grid unit across: the bar from x = 4 to 0
    // gives 5 points, the stem (one x) a single step.
    const std::vector<std::vector<Point>> grid = {
        {{4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}},
        {{2, 8}, {2, 2}},
    };
    ASSERT_EQ(t.lines.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        ASSERT_EQ(t.lines[i].size(), grid[i].size());
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const Point g = grid[i][j];
            const Point p = t.lines[i][j];
            const double theta = kPi / 2 + alpha / 2 - g.x * s;
            const double r = 20 + (g.y - 5) * n;
            EXPECT_NEAR(p.x, r * std::cos(theta), 1e-12);
            EXPECT_NEAR(p.y, r * std::sin(theta), 1e-12);
        }
    }
    // Upright from outside: the bar is outside the foot of the stem.
    EXPECT_GT(radiusOf(t.lines[1].front()), radiusOf(t.lines[1].back()));
}

TEST(ArcText, ReadsClockwiseCentredOnTheGivenAngle) {
    // Across the top the text reads left to right.
    const ArcText top = arcText("LT", 30, 1);
    EXPECT_LT(top.lines.front().front().x, top.lines.back().front().x);
    // Centred on the angle asked for: the ink of a symmetric text is symmetric about it.
    ArcOptions o;
    o.center = -kPi / 4;
    const ArcText v = arcText("V", 30, 1, o);
    ASSERT_EQ(v.lines.size(), 1u);
    // "V" spans x 0 … 6 in a width of 7, so its middle x = 3 sits 0.5 units before the centre.
    const Point apex = v.lines[0][3];
    EXPECT_NEAR(angleOf(apex), o.center + 0.5 * v.unit / v.radius, 1e-12);
}

TEST(ArcText, ShrinksATextThatWouldTakeMoreThanTheLargestAngle) {
    const std::string text = "Main drive shaft *1 M2 N=15 D=30mm PA=20";
    const double W = strokeText(text, 2).width;
    const double radius = 8, size = 1;
    const double ell = radius + 2 * size;
    ASSERT_GT(W * size / ell, 300 * kPi / 180);
    const ArcText t = arcText(text, radius, size);
    EXPECT_DOUBLE_EQ(t.angularLength, 300 * kPi / 180);
    // The line y = 7 keeps its radius: the text moves inward by twice the size it lost.
    const double s = t.angularLength / W;
    const double shrunk = ell * s;
    EXPECT_LT(shrunk, size);
    EXPECT_NEAR(t.radius + 2 * shrunk, ell, 1e-12);
    EXPECT_NEAR(t.unit, t.radius * s, 1e-12);
    // Every point still lies within the grid's height around the new radius.
    for (const auto& line : t.lines) {
        for (const Point& p : line) {
            EXPECT_GE(radiusOf(p), t.radius - 5 * t.unit - 1e-9);
            EXPECT_LE(radiusOf(p), t.radius + 3 * t.unit + 1e-9);
        }
    }
    // A text that fits keeps its size and radius.
    const ArcText fits = arcText("*1", radius, size);
    EXPECT_DOUBLE_EQ(fits.radius, radius);
    EXPECT_DOUBLE_EQ(fits.angularLength, strokeText("*1", 2).width * size / ell);
}

TEST(ArcText, DrawsNothingOnACircleThatIsNotThere) {
    const double nan = std::nan("");
    struct Case {
        double radius, size, maxAngle;
    };
    for (const Case c :
         {Case{0, 1, 5}, Case{-3, 1, 5}, Case{nan, 1, 5}, Case{10, 0, 5}, Case{10, -1, 5},
          Case{10, INFINITY, 5}, Case{10, 1, 0}, Case{10, 1, nan}}) {
        ArcOptions o;
        o.maxAngle = c.maxAngle;
        const ArcText t = arcText("*1 M2", c.radius, c.size, o);
        EXPECT_TRUE(t.lines.empty());
        EXPECT_EQ(t.angularLength, 0);
    }
    const ArcText empty = arcText("", 10, 1);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.angularLength, 0);
}

TEST(HudLine, NormalisesTheText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"20\xC2\xB0", "20 DEG"},
        {"#3 \xC2\xB7 10%", "*3 - 10%"},
        {"a\xC2\xB7"
         "b",
         "A - B"},
        {"rpm \t\xC2\xB7\xC2\xA0 x", "RPM - X"},
        {"Gear  1", "GEAR  1"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(hudText(in), out) << in;
}

TEST(HudLine, DrawsGlyphsAndTheAddedPercentInPixels) {
    // "1" (2 wide), "0" (3) and "%" (5), each followed by 2: T = 4 + 5 + 7 = 16.
    const HudLine h = hudLine("10%");
    EXPECT_EQ(h.text, "10%");
    EXPECT_EQ(h.width, 16);
    EXPECT_EQ(h.height, 9);
    ASSERT_EQ(h.strokes.size(), 2u + 1u + 3u);
    // The first point of "1", (0, 7), and of "%" (left edge 9), (0, 7), flipped and inset.
    EXPECT_EQ(h.strokes[0].front(), (Point{0.5, 1.5}));
    EXPECT_EQ(h.strokes[3].front(), (Point{9.5, 1.5}));
    EXPECT_EQ(h.strokes[5].back(), (Point{14.5, 0.5}));

    EXPECT_EQ(hudLine("").width, 1);
    EXPECT_TRUE(hudLine("").strokes.empty());
    EXPECT_EQ(hudLine("A B").width, 17);       // 6 + a space of 5 + 6
    EXPECT_EQ(hudLine("\xC3\xA9#").width, 6);  // é skipped, # drawn as *
    EXPECT_EQ(hudLine("20\xC2\xB0").text, "20 DEG");
    EXPECT_EQ(hudLine("Gear \"A\" 5%").label, "Gear A 5%");
}
