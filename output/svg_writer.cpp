// The SVG drawing: exact cubic outlines on a page 5 mm larger than the parts on
// every side, in millimetres or inches, with the page's y axis pointing down.
#include <algorithm>
#include <limits>

#include "geometry/path_data.h"
#include "output/export_shape.h"

namespace tw::output {

namespace {

// Folds only the ASCII letters A to Z, so the result does not depend on the locale and the bytes
// of UTF-8 characters pass through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// The box is taken over the control points, not the curves themselves. A cubic Bézier stays within
// the hull of its four points, so the box always holds the outline but may be somewhat larger than
// it.
Bounds shapeBounds(const std::vector<const CurvePath*>& paths) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Bounds b{inf, inf, -inf, -inf};
    for (const CurvePath* path : paths)
        for (const auto& loop : *path)
            for (const auto& s : loop)
                for (const Point& p : {s.p0, s.p1, s.p2, s.p3}) {
                    b.x0 = std::min(b.x0, p.x);
                    b.y0 = std::min(b.y0, p.y);
                    b.x1 = std::max(b.x1, p.x);
                    b.y1 = std::max(b.y1, p.y);
                }
    // With no segment at all the box is still inside out (x0 = +inf, x1 = -inf); an empty path
    // list must not pass infinities on to the page size.
    if (b.x0 > b.x1) return {};
    return b;
}

// The floor of 8 leaves room for a numbered suffix: claim() subtracts the suffix length from
// maxLength_, an unsigned value that would wrap if the suffix were longer.
UniqueNames::UniqueNames(std::size_t maxLength, std::vector<std::string> reserved)
    : maxLength_(std::max<std::size_t>(maxLength, 8)) {
    for (std::string& r : reserved) used_.push_back(lower(r));
}

// used_ holds lower-case names only, so "Gear" and "gear" count as the same name.
bool UniqueNames::taken(const std::string& name) const {
    return std::find(used_.begin(), used_.end(), lower(name)) != used_.end();
}

// The first claim keeps its name, cut to the limit; later ones count up from 2. With a limit of 8,
// claiming "sprocket" twice gives "sprocket" and then "sprock_2". Each try is cut from the wanted
// name again, so suffixes never pile up.
std::string UniqueNames::claim(const std::string& wanted) {
    std::string name = wanted.substr(0, maxLength_);
    for (int n = 2; taken(name); ++n) {
        const std::string suffix = "_" + std::to_string(n);
        name = wanted.substr(0, maxLength_ - suffix.size()) + suffix;
    }
    used_.push_back(lower(name));
    return name;
}

// A run of other bytes becomes a single underscore, so "Gear #1 (a)" gives "Gear_1_a_" and a
// multi-byte character leaves one mark, not several. Different names can come out equal, and an
// empty name stays empty; the caller has to handle both.
std::string safeName(const std::string& name) {
    std::string out;
    bool inRun = false;
    for (unsigned char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep) {
            out += static_cast<char>(c);
            inRun = false;
        } else if (!inRun) {
            out += '_';
            inRun = true;
        }
    }
    return out;
}

// Attribute values come from our own numbers and sanitised names, but a name
// could still carry characters XML treats specially.
std::string xmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        // One pass over the input, so the ampersand of an entity just written is not escaped
        // again. The apostrophe is left as it is, which is fine only inside double-quoted
        // attributes.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Maps drawing coordinates in mm, y up, to page units, y down. The point (x0, y1) lands on the
// page's origin, and k converts mm to the page's unit.
class Page {
  public:
    Page(double x0, double y1, double k) : x0_(x0), y1_(y1), k_(k) {}
    std::string num(double v) const { return geometry::coordText(v, 5); }
    std::string point(Point p) const {
        std::string out;
        appendPoint(out, p);
        return out;
    }
    // For sizes such as a radius: scaled, but neither shifted nor flipped.
    std::string length(double v) const { return num(v * k_); }

    // Outlines are most of the file: numbers go straight onto the end of the
    // text, each short enough to need no allocation of its own.
    void appendPoint(std::string& out, Point p) const {
        out += num((p.x - x0_) * k_);
        out += ' ';
        // Subtracting from the top edge turns the y axis over. For parts spanning x 0 to 40 and y
        // 0 to 20, the page has x0 = -5 and y1 = 25, so the corner (0, 20) is written as "5 5" in
        // mm.
        out += num((y1_ - p.y) * k_);
    }

    void appendOutline(std::string& d, const CurvePath& loops) const {
        geometry::appendPathData(d, loops,
                                 [this](std::string& out, Point p) { appendPoint(out, p); });
    }

    void appendStrokes(std::string& d, const std::vector<Polyline>& lines) const {
        geometry::appendPolylineData(d, lines,
                                     [this](std::string& out, Point p) { appendPoint(out, p); });
    }

  private:
    double x0_, y1_, k_;
};

}  // namespace

std::string writeSvg(const std::vector<ExportShape>& shapes, const DrawingOptions& o) {
    const double k = o.imperial ? 1 / 25.4 : 1;
    const char* unit = o.imperial ? "in" : "mm";
    std::vector<const CurvePath*> paths;
    // Only the part outlines set the page size; marks, labels and guides reaching beyond the
    // margin do not widen it.
    for (const auto& s : shapes) paths.push_back(&s.world);
    const Bounds b = shapeBounds(paths);
    const Page page(b.x0 - 5, b.y1 + 5, k);
    // The 10 is the 5 mm margin on both sides, added before scaling: parts 40 mm wide give 50 mm,
    // or 50 / 25.4 inches.
    const std::string w = page.num((b.x1 - b.x0 + 10) * k);
    const std::string h = page.num((b.y1 - b.y0 + 10) * k);
    const std::string sw = page.num(0.1 * k);
    const std::string dash = page.num(1 * k);

    std::string svg;
    auto line = [&](const std::string& text) {
        svg += text;
        svg += '\n';
    };
    line(R"(<?xml version="1.0" encoding="utf-8"?>)");
    line("<!-- Generator: Toothwright 3 -->");
    // The viewBox repeats the numbers of width and height, so one user unit is exactly one mm or
    // inch. Coordinates, stroke widths and dashes must therefore all be scaled by k.
    line(R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width=")" + w + unit +
         R"(" height=")" + h + unit + R"(" viewBox="0 0 )" + w + " " + h + R"(">)");
    line(R"(<g id="parts" fill="none" stroke="#000" stroke-width=")" + sw + R"(">)");
    // Ids are XML names, unique in the file: none starts with a digit or a
    // hyphen, and none repeats a group's id or another part's.
    UniqueNames ids(std::string::npos, {"parts", "center-marks", "labels", "guides"});
    for (const auto& s : shapes) {
        std::string id = safeName(s.name);
        // The prefix goes on before claim(), so the final id is the one checked for duplicates:
        // "3rd" becomes "part_3rd", while a part called "labels" becomes "labels_2".
        if (id.empty() || (id[0] >= '0' && id[0] <= '9') || id[0] == '-') id = "part_" + id;
        svg += R"(<path id=")" + xmlEscaped(ids.claim(id)) + R"(" d=")";
        page.appendOutline(svg, s.world);
        svg += "\"/>\n";
    }
    line("</g>");
    if (o.marks) {
        line(R"(<g id="center-marks" fill="none" stroke="#c00" stroke-width=")" + sw + R"(">)");
        for (const auto& s : shapes)
            for (const auto& m : s.marks)
                line(R"(<path d="M)" + page.point(m.from) + "L" + page.point(m.to) + R"("/>)");
        line("</g>");
    }
    if (o.labels) {
        line(R"(<g id="labels" fill="none" stroke="#06c" stroke-width=")" + sw +
             R"(" stroke-linecap="square">)");
        for (const auto& s : shapes)
            if (!s.labels.empty()) {
                svg += R"(<path d=")";
                // All label strokes of a part share one path element; a part without labels gets
                // none, rather than an empty path.
                page.appendStrokes(svg, s.labels);
                svg += "\"/>\n";
            }
        line("</g>");
    }
    if (o.guides) {
        line(R"(<g id="guides" fill="none" stroke="#888" stroke-width=")" + sw +
             R"(" stroke-dasharray=")" + dash + " " + dash + R"(">)");
        for (const auto& s : shapes)
            for (const auto& g : s.guides) {
                const std::string c = page.point({g.x, g.y});
                // Splits the "x y" text at its single space, so a circle's centre goes through the
                // same shift and flip as the outlines. Changing the separator in appendPoint()
                // would break this.
                const auto space = c.find(' ');
                line(R"(<circle cx=")" + c.substr(0, space) + R"(" cy=")" + c.substr(space + 1) +
                     R"(" r=")" + page.length(g.r) + R"("/>)");
            }
        line("</g>");
    }
    line("</svg>");
    return svg;
}

}  // namespace tw::output
