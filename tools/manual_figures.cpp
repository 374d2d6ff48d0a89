// Draws the manual's figures at build time with the program's own layout and
// SVG writer, so every picture in the manual is a drawing the program makes.
// Each figure is one or more small designs placed side by side; a few add
// the line of action and its contact points as marks. The drawings keep the
// writer's colours (black outlines, red marks, blue labels, grey guides); the
// manual's style sheet turns them light on the dark themes.
#include <fmt/format.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/file_io.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "model/editing.h"
#include "output/gather.h"

namespace {

using namespace tw;
using output::ExportShape;
using output::MarkLine;

struct Laid {
    model::Document doc;
    mechanics::GeometryCache cache;
    mechanics::Geo geo;
    mechanics::Kin kin;
};

// Lays the design out and places it at rest.
std::unique_ptr<Laid> layOut(model::Document doc) {
    auto laid = std::make_unique<Laid>();
    laid->doc = std::move(doc);
    laid->geo = mechanics::computeLayout(laid->doc, laid->cache);
    laid->kin = mechanics::placeObjects(laid->doc, laid->geo);
    return laid;
}

std::vector<ExportShape> shapesOf(const Laid& laid) {
    const output::Scene scene{laid.doc, laid.geo, laid.kin,
                              std::vector<double>(laid.doc.drives.size(), 0.0)};
    return output::gatherShapes(scene, {}, output::PoseMode::Rest);
}

model::Document single(model::ObjectType type, double x) {
    model::Document doc = model::defaultDocument();
    model::DesignObject& root = doc.objects.at(doc.rootId);
    root = model::createObject(type, root.id);
    root.x = x;
    return doc;
}

model::DesignObject& root(model::Document& doc) {
    return doc.objects.at(doc.rootId);
}

model::DesignObject& child(model::Document& doc, model::ObjectId parent, model::ObjectType type) {
    const auto id = model::addChildObject(doc, parent, type);
    if (!id) throw std::runtime_error(fmt::format("a {} cannot hang on #{}", type, parent));
    return doc.objects.at(*id);
}

void cross(ExportShape& shape, geometry::Point p, double size) {
    shape.marks.push_back(MarkLine{{p.x - size, p.y - size}, {p.x + size, p.y + size}});
    shape.marks.push_back(MarkLine{{p.x - size, p.y + size}, {p.x + size, p.y - size}});
}

std::string drawing(const std::vector<ExportShape>& shapes, bool labels = true) {
    output::DrawingOptions options;
    options.labels = labels;
    return output::writeSvg(shapes, options);
}

void append(std::vector<ExportShape>& to, std::vector<ExportShape> more) {
    for (auto& s : more) to.push_back(std::move(s));
}

// An unshifted ten-tooth gear beside the same gear shifted by +0.5 module.
std::string shiftFigure() {
    std::vector<ExportShape> shapes;
    for (auto [x, shift] : {std::pair{0.0, 0.0}, std::pair{30.0, 0.5}}) {
        model::Document doc = single(model::ObjectType::Gear, x);
        root(doc).N = 10;
        root(doc).shift = shift;
        append(shapes, shapesOf(*layOut(doc)));
    }
    return drawing(shapes);
}

// A seven-tooth gear without shift: the cutter has taken the roots of its flanks.
std::string undercutFigure() {
    model::Document doc = single(model::ObjectType::Gear, 0);
    root(doc).N = 7;
    root(doc).module = 4;
    return drawing(shapesOf(*layOut(doc)));
}

// Two gears in mesh with the line of action, its ends on the tip circles and
// the points where the teeth touch now.
std::string lineOfActionFigure() {
    model::Document doc = single(model::ObjectType::Gear, 0);
    root(doc).N = 18;
    model::DesignObject& mate = child(doc, doc.rootId, model::ObjectType::Gear);
    mate.N = 12;
    mate.connection = model::Connection::Mesh;
    mate.angle = 0;
    const auto laid = layOut(doc);
    auto shapes = shapesOf(*laid);
    const auto pair = laid->geo.pairs.find(mate.id);
    if (pair != laid->geo.pairs.end() && !shapes.empty()) {
        if (const auto* engine = std::get_if<mechanics::ExternalEngine>(&pair->second.engine)) {
            const mechanics::LineOfAction line = engine->lineOfAction();
            ExportShape& first = shapes.front();
            first.marks.push_back(MarkLine{line.T1, line.T2});
            cross(first, line.start, 0.8);
            cross(first, line.end, 0.8);
            for (const auto& c : engine->contacts(0.0)) cross(first, c.p, 0.5);
        }
    }
    return drawing(shapes);
}

// Three gears with backlash in a row: each mesh adds its free play.
std::string lostMotionFigure() {
    model::Document doc = single(model::ObjectType::Gear, 0);
    root(doc).N = 14;
    root(doc).backlash = 0.3;
    model::DesignObject& second = child(doc, doc.rootId, model::ObjectType::Gear);
    second.N = 20;
    second.connection = model::Connection::Mesh;
    second.angle = 0;
    second.backlash = 0.3;
    model::DesignObject& third = child(doc, second.id, model::ObjectType::Gear);
    third.N = 12;
    third.connection = model::Connection::Mesh;
    third.angle = 0;
    third.backlash = 0.3;
    return drawing(shapesOf(*layOut(doc)));
}

std::string planetaryFigure() {
    return drawing(shapesOf(*layOut(single(model::ObjectType::Planetary, 0))));
}

// A chain wheel set above a toothed belt set.
std::string chainBeltFigure() {
    std::vector<ExportShape> shapes;
    append(shapes, shapesOf(*layOut(single(model::ObjectType::Chain, 0))));
    model::Document belt = single(model::ObjectType::Belt, 0);
    root(belt).y = -60;
    append(shapes, shapesOf(*layOut(belt)));
    return drawing(shapes);
}

// One gear per bore type, left to right in the order of the panel's list.
std::string holesFigure() {
    std::vector<ExportShape> shapes;
    double x = 0;
    for (model::BoreType type : model::allOf<model::BoreType>()) {
        if (type == model::BoreType::None) continue;
        model::Document doc = single(model::ObjectType::Gear, x);
        model::DesignObject& gear = root(doc);
        gear.N = 20;
        gear.hole.type = type;
        gear.hole.d = 12;
        if (type == model::BoreType::Hex || type == model::BoreType::Square) gear.hole.af = 10;
        x += 46;
        append(shapes, shapesOf(*layOut(doc)));
    }
    return drawing(shapes, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tw_manual_figures FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::pair<const char*, std::string (*)()>> figures = {
        {"shift", shiftFigure},
        {"undercut", undercutFigure},
        {"line_of_action", lineOfActionFigure},
        {"lost_motion", lostMotionFigure},
        {"planetary", planetaryFigure},
        {"chain_belt", chainBeltFigure},
        {"holes", holesFigure},
    };
    try {
        for (const auto& [name, draw] : figures) {
            const std::string path = folder + "/" + name + ".svg";
            if (auto err = app::writeFileAtomic(path, draw())) {
                std::cerr << "tw_manual_figures: " << path << ": " << err->message << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "tw_manual_figures: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
