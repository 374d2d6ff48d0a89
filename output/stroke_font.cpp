// The stroke font's glyphs and the layout of texts as strokes, straight or bent
// along a circle. The glyphs are kept in the compact form the font was drawn
// in: 44 grid points, each glyph a width digit and letters naming points, "/"
// starting a new stroke. They are decoded once, on first use.
#include "output/stroke_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "model/text_chars.h"

namespace tw::output {

namespace {

// The grid points glyphs are drawn through, two digits (x, y) each.
constexpr std::string_view kPoints =
    "0204284442324335464738181215080307480525452224683316263634174130100106373120004014232713";
// Point letters: A … Z are points 0 … 25, a … r points 26 … 43.
constexpr std::string_view kPointLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";

// One entry per character of kFontCharacters, in the same order.
// clang-format off
constexpr std::array<std::string_view, 73> kGlyphCodes = {
    // ABCDEFGHIJKLM
    "4ABCDE/BD", "4AFGDHIJKLM/NH/OL", "4GFMPQLKJ", "4AFGJKO/LM", "4EAOR/ST", "4AOR/ST", "4HUEMPQLR",
    "4ER/US/OA", "2VA/ML/CO", "4RGFMP", "4ENR/AO/NS", "4EAO", "4ERWOA",
    // NOPQRSTUVWXYZ
    "4REOA", "4UGFMPQLKJU", "4SHIJKOA", "4DVMPQLKJD", "4ENHIJKOA/NS", "4JKLQGFMP", "4RO/CV",
    "4RGFMPO", "6XFO", "6XEHVO", "4RA/EO", "4RTO/TV", "4EARO",
    // abcdefghijklm
    "4YVMPSZaHYE", "4OBabUGFVBA", "4EMPSZI", "4EDVMPSZaDR", "4FMPSZbUcB", "4MdCKJ/HS",
    "4EMPSZbUefgh", "4BabUE/AO", "0Ai/QO", "3Kj/bklgh", "4EWI/AO/WB", "1MPO", "4Ai/SZTbUE/WT",
    // nopqrstuvwxyz
    "4Ai/BabUE", "4GFMPSZbUG", "4mi/SZbUGFA", "4nI/EMPSZbU", "4Ai/BabU", "4IZSocGFA", "4GFpC/Ii",
    "4IE/DVMPi", "4IVi", "4IFaMi", "4IA/Ei", "4Igm/Vi", "4EAIi",
    // 0123456789
    "3YVMPQLCjY", "2QLM/VA", "4EABNHIJKLQ", "4QLKJIHDGFMP/TH", "4DBKF", "4ROibUGFMP", "4SHDGFMPiCK",
    "4ORV", "4NBPMFGDHNiQLKJIH", "4UNiQLKJDVM",
    // +-/=*;:,.<>
    "4pq/US", "4US", "4RA", "4Ii/DB", "4US/pq/JP/GQ", "1ZN/oMh", "1ZN/or", "1rMh", "0PA", "3KSF",
    "3OHA",
};
// clang-format on

GridPoint pointOfLetter(char letter) {
    const std::size_t i = kPointLetters.find(letter);
    if (i == std::string_view::npos) std::abort();  // the table above is wrong
    return {kPoints[2 * i] - '0', kPoints[2 * i + 1] - '0'};
}

Glyph decodeGlyph(std::string_view code) {
    Glyph g;
    g.width = code.front() - '0';
    g.strokes.emplace_back();
    for (const char c : code.substr(1)) {
        if (c == '/') {
            g.strokes.emplace_back();
        } else {
            g.strokes.back().push_back(pointOfLetter(c));
        }
    }
    return g;
}

// Glyphs indexed by byte; bytes of non-ASCII characters (≥ 0x80) have none.
struct Font {
    std::array<Glyph, 128> glyphs;
    std::array<bool, 128> present{};
};

const Font& font() {
    static const Font f = [] {
        static_assert(kFontCharacters.size() == kGlyphCodes.size());
        Font out;
        for (std::size_t i = 0; i < kFontCharacters.size(); ++i) {
            const auto c = static_cast<unsigned char>(kFontCharacters[i]);
            out.glyphs[c] = decodeGlyph(kGlyphCodes[i]);
            out.present[c] = true;
        }
        return out;
    }();
    return f;
}

// The heads-up display writes percentages, which the font lacks.
const Glyph& percentGlyph() {
    static const Glyph g{5,
                         {{{0, 7}, {1, 8}, {2, 7}, {1, 6}, {0, 7}},
                          {{3, 3}, {4, 4}, {5, 3}, {4, 2}, {3, 3}},
                          {{0, 2}, {5, 8}}}};
    return g;
}

}  // namespace

const Glyph* glyphFor(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128 || !font().present[u]) return nullptr;
    return &font().glyphs[u];
}

StrokeText strokeText(std::string_view text, double spacing) {
    StrokeText out;
    double cursor = 0;
    bool moved = false;
    for (const char c : text.substr(0, kMaxTextBytes)) {
        if (c == ' ') {
            cursor += kSpaceWidth + spacing;
            moved = true;
            continue;
        }
        const Glyph* g = glyphFor(c);
        if (!g) continue;
        for (const auto& stroke : g->strokes) {
            Polyline line;
            line.reserve(stroke.size());
            for (const GridPoint& p : stroke) line.push_back({p.x + cursor, double(p.y)});
            out.strokes.push_back(std::move(line));
        }
        cursor += g->width + spacing;
        moved = true;
    }
    out.width = moved ? cursor - 1 : 0;
    return out;
}

ScaledText scaledText(std::string_view text, double unit, double spacing) {
    StrokeText t = strokeText(text, spacing);
    ScaledText out;
    out.width = t.width * unit;
    out.height = kFontHeight * unit;
    out.lines = std::move(t.strokes);
    for (Polyline& line : out.lines) {
        for (Point& p : line) p = unit * p;
    }
    return out;
}

ArcText arcText(std::string_view text, double radius, double size, const ArcOptions& options) {
    ArcText out;
    const double A = options.maxAngle;
    if (!(radius > 0) || !(size > 0) || !(A > 0) || !std::isfinite(radius) ||
        !std::isfinite(size) || !std::isfinite(options.center)) {
        return out;
    }
    const StrokeText t = strokeText(text, options.chs);
    const double W = t.width;
    double n = size;
    const double ell = radius + 2 * n;  // the line y = 7, which a shrink keeps in place
    double s = n / ell;
    double alpha = W * s;
    if (alpha > A) {
        alpha = A;
        s = A / W;
        n = ell * s;
    }
    // Square glyphs on the line y = 5: the unit across the circle is the one along it there.
    const double rho = ell - 2 * n;
    n = rho * s;
    out.angularLength = alpha;
    out.radius = rho;
    out.unit = n;
    const double start = options.center + alpha / 2;
    const auto place = [&](double u, double v) {
        const double theta = start - u * s;
        const double r = rho + (v - 5) * n;
        return Point{r * std::cos(theta), r * std::sin(theta)};
    };
    out.lines.reserve(t.strokes.size());
    for (const Polyline& stroke : t.strokes) {
        Polyline line;
        line.push_back(place(stroke.front().x, stroke.front().y));
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            const Point a = stroke[i - 1];
            const Point b = stroke[i];
            // One step per grid unit across, so a stroke follows the circle.
            const int k = std::max(1, int(std::lround(std::fabs(b.x - a.x))));
            for (int j = 1; j <= k; ++j) {
                const double f = double(j) / k;
                line.push_back(place(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f));
            }
        }
        out.lines.push_back(std::move(line));
    }
    return out;
}

std::string hudText(std::string_view text) {
    constexpr std::string_view kDegree = "\xC2\xB0";
    constexpr std::string_view kMiddleDot = "\xC2\xB7";
    constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    const auto spaceAt = [&](std::size_t i) -> std::size_t {  // length of a white space at i
        if (i < text.size() && model::isSpace(text[i])) return 1;
        if (text.substr(i, 2) == kNoBreakSpace) return 2;
        return 0;
    };
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with(kDegree)) {
            out += " DEG";
            i += kDegree.size();
            continue;
        }
        // A run of white space is kept unless a middle dot follows it.
        std::size_t j = i;
        while (const std::size_t w = spaceAt(j)) j += w;
        if (text.substr(j).starts_with(kMiddleDot)) {
            j += kMiddleDot.size();
            while (const std::size_t w = spaceAt(j)) j += w;
            out += " - ";
            i = j;
            continue;
        }
        if (j > i) {
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        char c = text[i];
        if (c == '#') c = '*';
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        out += c;
        ++i;
    }
    return out;
}

HudLine hudLine(std::string_view text) {
    HudLine out;
    text = text.substr(0, kMaxTextBytes);
    out.text = hudText(text);
    for (const char c : text) {
        if (c != '"') out.label += c;
    }
    int t = 0;
    for (const char c : out.text) {
        const Glyph* g = nullptr;
        if (c == '%') {
            g = &percentGlyph();
        } else if (c == ' ') {
            t += kSpaceWidth + 2;
            continue;
        } else {
            g = glyphFor(c);
        }
        if (!g) continue;
        for (const auto& stroke : g->strokes) {
            Polyline line;
            line.reserve(stroke.size());
            for (const GridPoint& p : stroke) {
                line.push_back({p.x + t + 0.5, kFontHeight - p.y + 0.5});
            }
            out.strokes.push_back(std::move(line));
        }
        t += g->width + 2;
    }
    out.width = std::max(0, t - 1) + 1;
    out.height = kFontHeight + 1;
    return out;
}

}  // namespace tw::output
