// Golden drawings: a few small documents (one of each object type and a mixed
// train) exported as SVG and DXF and compared with the files in tests/golden
// after every number is rounded to four decimals, so a change in what we write
// shows up as a diff a reviewer can read. After a deliberate change, accept the
// new output with
//     TW_ACCEPT=1 ./build/tw_engine_tests --gtest_filter='Golden*'
// Each drawing is also read back: rsvg-convert must paint it, ezdxf must audit
// the DXF clean, and the numbers read from either file must be our outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "design_fixtures.h"
#include "drawing_read.h"
#include "mechanics/kinematics.h"
#include "output/gather.h"
#include "train_fixtures.h"

using namespace tw;
using tw::testing::hang;
using tw::testing::trainWithRoot;
namespace fs = std::filesystem;

namespace {

struct GoldenDoc {
    std::string name;
    model::Document doc;
    double time = 0.7;
};

model::Document coarse(model::Document doc) {
    doc.settings.curveTolerance = 0.01;  // keeps the golden files small
    return doc;
}

std::vector<GoldenDoc> goldenDocs() {
    std::vector<GoldenDoc> out;
    out.push_back({"gear", coarse(model::defaultDocument())});
    {
        model::Document d = trainWithRoot(model::ObjectType::Internal);
        d.objects.at(1).N = 36;
        out.push_back({"internal", coarse(d)});
    }
    {
        model::Document d = trainWithRoot(model::ObjectType::Rack);
        d.objects.at(1).teeth = 8;
        d.objects.at(1).display = model::RackEnds::Length;  // alone, a fading rack shows two teeth
        out.push_back({"rack", coarse(d)});
    }
    out.push_back({"planetary", coarse(trainWithRoot(model::ObjectType::Planetary))});
    out.push_back({"chain", coarse(trainWithRoot(model::ObjectType::Chain))});
    out.push_back({"belt", coarse(trainWithRoot(model::ObjectType::Belt))});
    {
        model::Document d = trainWithRoot(model::ObjectType::Belt);
        d.objects.at(1).belt = "FLAT";
        out.push_back({"flat-belt", coarse(d)});
    }
    {
        model::Document d = trainWithRoot(model::ObjectType::Gear);
        d.settings.unitSystem = model::UnitSystem::Imperial;
        hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.5).N = 20;
        hang(d, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.5).teeth = 10;
        hang(d, model::ObjectType::Chain, 2, model::Connection::Axle);
        auto& belt = hang(d, model::ObjectType::Belt, 1, model::Connection::Axle, 2.6);
        belt.wheels[0].N = 18;
        belt.wheels[1].N = 24;
        auto& ring = hang(d, model::ObjectType::Internal, 2, model::Connection::Mesh, 1.2);
        ring.N = 44;
        out.push_back({"mixed", coarse(d)});
    }
    return out;
}

using Laid = tw::testing::LaidDesign;

// Every number rounded to four decimals, so the last digits of a platform's
// arithmetic do not count as a change.
std::string normalised(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const bool minus = text[i] == '-' && i + 1 < text.size() &&
                           std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (!minus && !std::isdigit(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.'))
            ++j;
        const double v = std::round(std::strtod(text.c_str() + i, nullptr) * 1e4) / 1e4;
        std::string n = fmt::format("{:.4f}", v == 0 ? 0.0 : v);
        n.erase(n.find_last_not_of('0') + 1);
        if (n.back() == '.') n.pop_back();
        out += n;
        i = j;
    }
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path goldenDir() {
    return fs::path(__FILE__).parent_path() / "golden";
}

fs::path tempPath(const std::string& name) {
    return fs::temp_directory_path() / (std::to_string(::getpid()) + "_golden_" + name);
}

// Whether the PNG has any painted pixel: rows of transparent black filter to
// zero bytes whatever the row filter, so any other data byte is ink.
constexpr const char* kPngInk = R"(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
i, idat, width = 8, b'', 0
while i < len(data):
    n, kind = struct.unpack('>I4s', data[i:i + 8])
    if kind == b'IHDR': width, depth, colour = struct.unpack('>IIB', data[i + 8:i + 17])[0], data[i + 16], data[i + 17]
    if kind == b'IDAT': idat += data[i + 8:i + 8 + n]
    i += 12 + n
raw = zlib.decompress(idat)
row = 1 + 4 * width
assert colour == 6 and depth == 8, (colour, depth)
print(sum(1 for k in range(0, len(raw), row) if any(raw[k + 1:k + row])))
)";

// Audits the DXF and prints each polyline: "P layer closed count", then its points.
constexpr const char* kDxfDump = R"(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print('ERRORS', len(auditor.errors))
for e in doc.modelspace():
    if e.dxftype() == 'POLYLINE':
        pts = [v.dxf.location for v in e.vertices]
        print('P', e.dxf.layer, int(e.is_closed), len(pts))
        for p in pts: print(repr(p[0]), repr(p[1]))
)";

// Standard output of a command, and whether it exited with 0.
std::pair<std::string, bool> capture(const std::string& command) {
    // The scripts go to python through the environment, where no quoting can break them.
    ::setenv("TW_PNG_INK", kPngInk, 1);
    ::setenv("TW_DXF_DUMP", kDxfDump, 1);
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {"", false};
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return {out, ::pclose(p) == 0};
}

// Distances from points to a dense polyline, through a grid of its segments.
class NearIndex {
  public:
    NearIndex(const geometry::Polyline& pts, double cell) : pts_(pts), cell_(cell) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const geometry::Point a = pts[i], b = pts[(i + 1) % pts.size()];
            for (long x = key(std::min(a.x, b.x)); x <= key(std::max(a.x, b.x)); ++x)
                for (long y = key(std::min(a.y, b.y)); y <= key(std::max(a.y, b.y)); ++y)
                    cells_[cellKey(x, y)].push_back(i);
        }
    }
    /// Distance to the nearest segment within one cell; infinite when none is that close.
    double distance(geometry::Point p) const {
        double best = INFINITY;
        for (long x = key(p.x) - 1; x <= key(p.x) + 1; ++x)
            for (long y = key(p.y) - 1; y <= key(p.y) + 1; ++y) {
                const auto it = cells_.find(cellKey(x, y));
                if (it == cells_.end()) continue;
                for (size_t i : it->second) {
                    const geometry::Point a = pts_[i], d = pts_[(i + 1) % pts_.size()] - a;
                    const double l2 = geometry::dot(d, d);
                    const double u =
                        l2 > 0 ? std::clamp(geometry::dot(p - a, d) / l2, 0.0, 1.0) : 0;
                    best = std::min(best, geometry::length(p - (a + u * d)));
                }
            }
        return best;
    }

  private:
    long key(double v) const { return static_cast<long>(std::floor(v / cell_)); }
    static long cellKey(long x, long y) { return x * 1000003 + y; }
    const geometry::Polyline& pts_;
    double cell_;
    std::unordered_map<long, std::vector<size_t>> cells_;
};

void compareWithGolden(const std::string& file, const std::string& text) {
    const fs::path golden = goldenDir() / file;
    if (const char* accept = std::getenv("TW_ACCEPT"); accept && std::string(accept) == "1") {
        fs::create_directories(goldenDir());
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; write it with TW_ACCEPT=1";
    const std::string want = normalised(readFile(golden)), got = normalised(text);
    if (want == got) return;
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    const size_t from = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
    ADD_FAILURE() << file << " differs from the golden file from character " << at
                  << ":\n  golden: " << want.substr(from, 120)
                  << "\n  now:    " << got.substr(from, 120)
                  << "\nIf the change is meant, accept it with TW_ACCEPT=1.";
}

}  // namespace

TEST(Golden, DrawingsMatchTheGoldenFiles) {
    for (const GoldenDoc& g : goldenDocs()) {
        const Laid laid(g.doc, g.time);
        for (const char* format : {"svg", "dxf"}) {
            const auto result = output::buildExport(laid.scene(), format, output::Scope::All);
            ASSERT_TRUE(result) << g.name;
            compareWithGolden(g.name + "." + std::string(format), result->data);
        }
    }
}

// What rsvg-convert paints and what our parser reads from the path data are
// the shapes' world outlines, moved to the page and scaled.
TEST(Golden, SvgReadsBackAsTheOutlines) {
    for (const GoldenDoc& g : goldenDocs()) {
        const Laid laid(g.doc, g.time);
        const auto result = output::buildExport(laid.scene(), "svg", output::Scope::All);
        ASSERT_TRUE(result) << g.name;
        const fs::path svg = tempPath(g.name + ".svg"), png = tempPath(g.name + ".png");
        std::ofstream(svg, std::ios::binary) << result->data;
        ASSERT_EQ(std::system(("rsvg-convert -o " + png.string() + " " + svg.string()).c_str()), 0)
            << g.name;
        const auto [ink, ok] = capture("/usr/bin/python3 -c \"$TW_PNG_INK\" " + png.string());
        ASSERT_TRUE(ok) << g.name;
        EXPECT_GT(std::atoi(ink.c_str()), 20) << g.name << ": painted rows";
        fs::remove(svg);
        fs::remove(png);

        const auto shapes = output::gatherShapes(laid.scene(), {}, output::PoseMode::Current);
        std::vector<const geometry::CurvePath*> worlds;
        for (const auto& s : shapes) worlds.push_back(&s.world);
        const output::Bounds b = output::shapeBounds(worlds);
        const double k = g.doc.settings.unitSystem == model::UnitSystem::Imperial ? 1 / 25.4 : 1;
        const auto parts = test::readSvgParts(result->data);
        ASSERT_EQ(parts.size(), shapes.size()) << g.name;
        for (size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(parts[i].id, output::safeName(shapes[i].name));
            ASSERT_EQ(parts[i].loops.size(), shapes[i].world.size()) << g.name << " " << i;
            double worst = 0;
            for (size_t l = 0; l < parts[i].loops.size(); ++l) {
                const auto& read = parts[i].loops[l];
                const auto& ours = shapes[i].world[l];
                ASSERT_EQ(read.size(), ours.size()) << g.name << " " << i;
                for (size_t s = 0; s < ours.size(); ++s) {
                    const geometry::Segment& r = read[s];
                    const geometry::Segment& o = ours[s];
                    for (auto [rp, op] :
                         {std::pair{r.p0, o.p0}, {r.p3, o.p3}, {r.p1, o.p1}, {r.p2, o.p2}}) {
                        // A straight segment is written as "L": its handles are not in the file.
                        if (geometry::isStraight(o) && !(rp == r.p0 || rp == r.p3)) continue;
                        const geometry::Point world{rp.x / k + b.x0 - 5, b.y1 + 5 - rp.y / k};
                        worst = std::max(worst, geometry::length(world - op));
                    }
                }
            }
            // Five decimals of the page unit, in each coordinate.
            EXPECT_LT(worst, 0.5e-5 / k * 1.5) << g.name << " " << shapes[i].name;
        }
    }
}

// ezdxf opens every drawing, its audit finds nothing, and every closed
// polyline it reads lies within the flattening tolerance of our outline and
// follows all of it.
TEST(Golden, DxfReadsBackWithinTheFlatteningTolerance) {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null"), 0)
        << "scripts/setup installs python3-ezdxf";
    for (const GoldenDoc& g : goldenDocs()) {
        const Laid laid(g.doc, g.time);
        const auto result = output::buildExport(laid.scene(), "dxf", output::Scope::All);
        ASSERT_TRUE(result) << g.name;
        const fs::path dxf = tempPath(g.name + ".dxf");
        std::ofstream(dxf, std::ios::binary) << result->data;
        const auto [dump, ok] = capture("/usr/bin/python3 -c \"$TW_DXF_DUMP\" " + dxf.string());
        fs::remove(dxf);
        ASSERT_TRUE(ok) << g.name << "\n" << dump;
        std::istringstream in(dump);
        std::string word;
        int errors = -1;
        in >> word >> errors;
        EXPECT_EQ(word, "ERRORS");
        EXPECT_EQ(errors, 0) << g.name;
        std::vector<geometry::Polyline> closed;
        while (in >> word) {
            ASSERT_EQ(word, "P");
            std::string layer;
            int isClosed = 0;
            size_t n = 0;
            in >> layer >> isClosed >> n;
            geometry::Polyline pts(n);
            for (auto& p : pts) in >> p.x >> p.y;
            if (isClosed) closed.push_back(std::move(pts));
        }

        const double k = g.doc.settings.unitSystem == model::UnitSystem::Imperial ? 1 / 25.4 : 1;
        const double eps = std::max(0.0005, g.doc.settings.curveTolerance);
        const auto shapes = output::gatherShapes(laid.scene(), {}, output::PoseMode::Current);
        std::vector<const geometry::Loop*> loops;
        for (const auto& s : shapes)
            for (const auto& loop : s.world) loops.push_back(&loop);
        ASSERT_EQ(closed.size(), loops.size()) << g.name;
        for (size_t i = 0; i < loops.size(); ++i) {
            geometry::Polyline read = closed[i];
            for (auto& p : read) p = (1 / k) * p;
            const geometry::Polyline dense = geometry::flattenLoop(*loops[i], 0.0001);
            const NearIndex toCurve(dense, 0.5), toPolyline(read, 0.5);
            double out = 0, back = 0;
            for (size_t j = 0; j < read.size(); ++j) {
                const geometry::Point a = read[j], c = read[(j + 1) % read.size()];
                out = std::max({out, toCurve.distance(a), toCurve.distance(0.5 * (a + c))});
            }
            for (const auto& p : dense) back = std::max(back, toPolyline.distance(p));
            // Six decimals of the unit, plus the dense curve's own 0.0001 mm.
            const double slack = 1e-6 / k + 0.0001;
            EXPECT_LT(out, eps + slack) << g.name << " polyline " << i;
            EXPECT_LT(back, eps + slack) << g.name << " polyline " << i;
        }
    }
}
