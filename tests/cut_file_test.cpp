// The file a user cuts: meshing trains exported by the command-line tool at
// several moments, their outlines read back from the SVG's path data and
// compared. Meshing parts must touch without cutting into each other, in the
// pose the file was written at, however long the train has run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "drawing_read.h"
#include "model/document.h"
#include "train_fixtures.h"

using namespace tw;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

struct Train {
    std::string what;
    model::Document doc;
};

// Names the objects "p{id}" so each path of the drawing says which object it is.
model::Document named(model::Document doc) {
    for (auto& [id, o] : doc.objects) o.name = fmt::format("p{}", id);
    return doc;
}

std::vector<Train> trains() {
    std::vector<Train> out;
    {
        model::Document doc = trainWithRoot(model::ObjectType::Gear);
        doc.objects.at(1).N = 17;
        hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.4).N = 23;
        auto& third = hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, -1.1);
        third.N = 11;
        third.shift = 0.3;
        out.push_back({"external gears", named(doc)});
    }
    {
        model::Document doc = trainWithRoot(model::ObjectType::Internal);
        doc.objects.at(1).N = 48;
        hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.9).N = 19;
        out.push_back({"ring gear and pinion", named(doc)});
    }
    {
        model::Document doc = trainWithRoot(model::ObjectType::Gear);
        doc.objects.at(1).N = 21;
        doc.objects.at(1).module = 1.5;
        auto& rack = hang(doc, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.2);
        rack.module = 1.5;
        rack.display = model::RackEnds::Length;
        rack.teeth = 30;
        auto& more = hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 1.4);
        more.N = 13;
        more.module = 1.5;
        out.push_back({"rack and gears", named(doc)});
    }
    return out;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(CutFile, MeshingOutlinesReadBackFromTheSvgDoNotOverlap) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tw_cut_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Train& train : trains()) {
        std::ofstream(dir / "t.tw", std::ios::binary) << model::documentText(train.doc);
        for (double time : {0.0, 0.37, 2.9, 11.3}) {
            const fs::path svg = dir / "t.svg";
            const std::string command = fmt::format("{} export {} -o {} --time {} 2>&1", TW_TOOL,
                                                    (dir / "t.tw").string(), svg.string(), time);
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            std::map<std::string, test::Material> parts;
            for (const auto& part : test::readSvgParts(readFile(svg))) {
                ASSERT_FALSE(part.loops.empty()) << part.id;
                parts.emplace(part.id, test::materialOf(part.loops, 0.0002));
            }
            ASSERT_EQ(parts.size(), train.doc.objects.size()) << train.what;
            for (const auto& [id, o] : train.doc.objects) {
                if (o.connection != model::Connection::Mesh) continue;
                const auto& child = parts.at(o.name);
                const auto& parent = parts.at(fmt::format("p{}", *o.parentId));
                const double tol =
                    geometry::fitTolerance(train.doc.settings.curveTolerance, o.module);
                const test::Meeting m = test::meeting(parent, child);
                const std::string where =
                    fmt::format("{}: p{} on p{} at {} s", train.what, id, *o.parentId, time);
                // Both outlines are fitted within tol of the true flanks and
                // written to 0.00001 mm; beyond that the teeth would cut each other.
                EXPECT_LT(m.overlap, 3 * tol) << where;
                // Without backlash the loaded flanks touch.
                EXPECT_LT(m.gap, 3 * tol) << where;
            }
        }
    }
    fs::remove_all(dir);
}
