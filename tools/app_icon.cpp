// Draws the program's icon at build time: a twelve-tooth gear with a keyway
// bore, laid out and exported by the same code as any user's drawing, then
// filled (even-odd, so the bore stays open) and given a pixel size for the
// icon theme. The PNG sizes are rendered from this SVG by rsvg-convert.
#include <fmt/format.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/file_io.h"
#include "mechanics/kinematics.h"
#include "model/document.h"
#include "output/gather.h"

namespace {

using namespace tw;

constexpr const char* kBody = "#3d6fa8";
constexpr const char* kEdge = "#1b3556";

std::string gearDrawing() {
    model::Document doc = model::defaultDocument();
    model::DesignObject& gear = doc.objects.at(doc.rootId);
    gear.N = 12;
    gear.hole.type = model::BoreType::Keyway;
    gear.hole.d = 8;

    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    const output::Scene scene{doc, geo, kin, std::vector<double>(doc.drives.size(), 0.0)};
    const auto shapes = output::gatherShapes(scene, {}, output::PoseMode::Rest);
    output::DrawingOptions plain;
    plain.marks = plain.labels = plain.guides = false;
    return output::writeSvg(shapes, plain);
}

// Replaces the text between `key="` and the next quote within `line`; false when absent.
bool setAttribute(std::string& line, std::string_view key, std::string_view value) {
    const std::string open = " " + std::string(key) + "=\"";
    const auto at = line.find(open);
    if (at == std::string::npos) return false;
    const auto from = at + open.size();
    const auto to = line.find('"', from);
    if (to == std::string::npos) return false;
    line.replace(from, to - from, value);
    return true;
}

// The drawing restyled as an icon: 128 px square (the page, a few millimetres
// larger than the gear, is centred in it), the outline filled with a darker edge.
std::optional<std::string> iconFromDrawing(const std::string& drawing) {
    std::string out;
    bool root = false, parts = false;
    double pageWidth = 0;
    size_t from = 0;
    while (from < drawing.size()) {
        auto end = drawing.find('\n', from);
        if (end == std::string::npos) end = drawing.size();
        std::string line = drawing.substr(from, end - from);
        from = end + 1;
        if (line.starts_with("<svg ")) {
            const auto box = line.find(" viewBox=\"0 0 ");
            if (box == std::string::npos) return std::nullopt;
            pageWidth = std::stod(line.substr(box + 14));
            root = setAttribute(line, "width", "128") && setAttribute(line, "height", "128");
        } else if (line.starts_with("<g id=\"parts\"")) {
            // An edge about 1 px wide at 48 px.
            const std::string edge = fmt::format("{:.3f}", pageWidth / 48);
            parts = root && setAttribute(line, "fill", kBody) &&
                    setAttribute(line, "stroke", kEdge) && setAttribute(line, "stroke-width", edge);
            line.insert(line.size() - 1, " fill-rule=\"evenodd\" stroke-linejoin=\"round\"");
        }
        out += line;
        out += '\n';
    }
    if (!root || !parts) return std::nullopt;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: app_icon OUT.svg\n";
        return 2;
    }
    const auto icon = iconFromDrawing(gearDrawing());
    if (!icon) {
        std::cerr << "app_icon: the drawing does not have the expected page and parts group.\n";
        return 1;
    }
    if (auto err = tw::app::writeFileAtomic(argv[1], *icon)) {
        std::cerr << "app_icon: " << err->message << '\n';
        return 1;
    }
    return 0;
}
