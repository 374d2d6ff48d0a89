// Small, well-formed documents that ask for enormous work, run through every
// subcommand as a stranger would, under 1.5 GB of address space and 20 s of
// CPU: each ends with a result or one sentence and exit 0 or 1, never a signal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Limited {
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string err;
};

// Runs the tool under the limits; standard output is thrown away.
Limited limited(const std::string& args, const fs::path& dir) {
    const fs::path errFile = dir / "stderr.txt";
    const std::string cmd =
        fmt::format("ulimit -v 1500000; ulimit -t 20; exec {} {} >/dev/null 2>'{}'", TW_TOOL, args,
                    errFile.string());
    const int st = std::system(("/bin/sh -c \"" + cmd + "\"").c_str());
    Limited r;
    // The shell reports a child killed by a signal as 128 + its number.
    if (WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
        r.exited = r.status < 128;
        if (!r.exited) r.signal = r.status - 128;
    } else if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    }
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

json object(int id, const char* type, std::optional<int> parent, const char* connection) {
    json o{{"id", id}, {"type", type}};
    if (parent) {
        o["parentId"] = *parent;
        o["connection"] = connection;
    }
    return o;
}

json document(const std::vector<json>& objects) {
    json objs = json::object();
    for (const json& o : objects) objs[std::to_string(o.at("id").get<int>())] = o;
    return {{"version", 1}, {"rootId", 1}, {"objects", objs}};
}

// A gear carrying `n` copies of `child` on its axle (or meshing, for racks).
json many(int n, const json& child, const char* connection, json root = {{"N", 20}}) {
    std::vector<json> objs;
    json r = object(1, "gear", std::nullopt, nullptr);
    r.update(root);
    objs.push_back(r);
    for (int i = 0; i < n; ++i) {
        json c = child;
        c.update(object(i + 2, child.at("type").get<std::string>().c_str(), 1, connection));
        objs.push_back(c);
    }
    return document(objs);
}

struct Hostile {
    const char* name;
    json doc;
    int select;  // the object the mesh exports take
};

std::vector<Hostile> hostileDocuments() {
    std::vector<Hostile> out;
    const json longChain{{"type", "chain"},
                         {"chain", "04C"},
                         {"wheels", {{{"N", 200}}, {{"N", 200}}}},
                         {"distanceTarget", 100000}};
    out.push_back({"long-chains", many(100, longChain, "axle"), 2});
    const json longBelt{{"type", "belt"},
                        {"belt", "HTD5M"},
                        {"wheels", {{{"N", 300}}, {{"N", 300}}}},
                        {"distanceTarget", 100000}};
    out.push_back({"long-belts", many(100, longBelt, "axle"), 2});
    const json bigPlanetary{{"type", "planetary"}, {"sunN", 300},   {"planetN", 300},
                            {"ringN", 400},        {"planets", 12}, {"module", 100}};
    out.push_back({"planetary-sets", many(200, bigPlanetary, "axle"), 2});
    const json cutRack{
        {"type", "rack"}, {"module", 100}, {"display", "cut"}, {"endMargin", 100000}};
    out.push_back({"cut-racks", many(200, cutRack, "mesh", {{"N", 400}, {"module", 100}}), 2});
    const json fineRack{
        {"type", "rack"}, {"module", 0.05}, {"display", "fade"}, {"endMargin", 100000}};
    out.push_back({"two-fine-racks", many(2, fineRack, "mesh", {{"N", 400}, {"module", 0.05}}), 2});
    out.push_back({"thick-helical",
                   document({{{"id", 1},
                              {"type", "gear"},
                              {"N", 400},
                              {"module", 100},
                              {"thickness", 1000},
                              {"helix", {{"form", "herringbone"}, {"angle", 0.78}}}}}),
                   1});
    out.push_back({"mismatched-planetary",
                   document({{{"id", 1},
                              {"type", "planetary"},
                              {"sunN", 4},
                              {"planetN", 4},
                              {"ringN", 400},
                              {"module", 20}}}),
                   1});
    // Deep: a train 10 000 meshes long; wide: 100 000 objects on one axle.
    std::vector<json> deep{{{"id", 1}, {"type", "gear"}, {"N", 12}, {"module", 0.05}}};
    for (int i = 1; i < 10000; ++i)
        deep.push_back({{"id", i + 1},
                        {"type", "gear"},
                        {"parentId", i},
                        {"connection", i % 2 ? "mesh" : "axle"},
                        {"N", 12},
                        {"module", 0.05}});
    out.push_back({"deep-train", document(deep), 2});
    std::vector<json> wide{{{"id", 1}, {"type", "gear"}, {"N", 12}}};
    for (int i = 1; i < 100000; ++i)
        wide.push_back(
            {{"id", i + 1}, {"type", "gear"}, {"parentId", 1}, {"connection", "axle"}, {"N", 400}});
    out.push_back({"wide-tree", document(wide), 2});
    return out;
}

}  // namespace

TEST(HostileDocuments, EveryCommandEndsWithAResultOrOneSentence) {
#ifdef TW_SANITIZED
    // AddressSanitizer reserves terabytes of address space for its shadow, so
    // a tool built with it cannot start under an address-space limit at all.
    GTEST_SKIP() << "the limits apply to the normal build's tool";
#endif
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-hostile-{}", ::getpid());
    fs::create_directories(dir);
    std::string angles = "0";
    for (int i = 1; i < 12000; ++i) angles += fmt::format(",{}", i * 0.001);
    for (const Hostile& h : hostileDocuments()) {
        const fs::path file = dir / (std::string(h.name) + ".tw");
        std::ofstream(file) << h.doc.dump();
        const std::string f = "'" + file.string() + "'";
        const std::string out = "'" + (dir / "out").string();
        const std::vector<std::string> commands = {
            "check " + f,
            "report " + f,
            "report --json " + f,
            fmt::format("report --select {} {}", h.select, f),
            "report --sweep " + angles + " " + f,
            "share " + f,
            "export " + f + " -o " + out + ".svg'",
            "export " + f + " -o " + out + ".dxf'",
            fmt::format("export {} --select {} -o {}.stl'", f, h.select, out),
            fmt::format("export {} --select {} -o {}.obj'", f, h.select, out),
            "render " + f + " -o " + out + ".png'",
        };
        for (const std::string& c : commands) {
            SCOPED_TRACE(c.substr(0, 200));
            const Limited r = limited(c, dir);
            EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << ": " << r.err.substr(0, 300);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
            if (r.status == 1) {
                // One sentence on one line, starting with the program's name.
                EXPECT_EQ(r.err.rfind("toothwright: ", 0), 0u) << r.err.substr(0, 300);
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 300);
                EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 300);
            }
        }
    }
    // The largest picture asked for: refused by its size before any drawing.
    const Limited big = limited("render '" + (dir / "thick-helical.tw").string() +
                                    "' --size 16384x16384 -o '" + (dir / "big.png").string() + "'",
                                dir);
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("This picture would have 268 million pixels; the limit is 40 million."),
              std::string::npos)
        << big.err;
    EXPECT_FALSE(fs::exists(dir / "big.png"));
    fs::remove_all(dir);
}

namespace {

// Pixels of a PNG that stand out from its commonest colour by more than a grid
// line can (the grid is drawn at a fifth of its colour's strength).
long standingOut(const fs::path& png) {
    cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return -1;
    }
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    const int stride = cairo_image_surface_get_stride(img);
    const unsigned char* data = cairo_image_surface_get_data(img);
    auto at = [&](int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + 4 * x, 4);
        return v;
    };
    std::map<std::uint32_t, long> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ++counts[at(x, y)];
    const std::uint32_t ground =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->first;
    long out = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = at(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((v >> shift) & 255) -
                             static_cast<int>((ground >> shift) & 255)) > 60) {
                    ++out;
                    break;
                }
        }
    cairo_surface_destroy(img);
    return out;
}

}  // namespace

TEST(HostileDocuments, DrawingsDrawAtTheDetailThePictureShows) {
#ifdef TW_SANITIZED
    GTEST_SKIP() << "the limits apply to the normal build's tool";
#endif
    // Chains and belts hundreds of metres long, hundreds of stacked planetary
    // sets and cut racks, racks of a million teeth: each gives a picture with
    // something drawn on it, in bounded time and memory, not a refusal.
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-hostile-draw-{}", ::getpid());
    fs::create_directories(dir);
    const std::vector<std::string> drawn = {"long-chains", "long-belts",          "planetary-sets",
                                            "cut-racks",   "two-fine-racks",      "thick-helical",
                                            "deep-train",  "mismatched-planetary"};
    for (const Hostile& h : hostileDocuments()) {
        if (std::find(drawn.begin(), drawn.end(), h.name) == drawn.end()) continue;
        SCOPED_TRACE(h.name);
        const fs::path file = dir / (std::string(h.name) + ".tw");
        const fs::path png = dir / (std::string(h.name) + ".png");
        std::ofstream(file) << h.doc.dump();
        const Limited r = limited("render '" + file.string() + "' -o '" + png.string() + "'", dir);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
        EXPECT_GT(standingOut(png), 500);
    }
    fs::remove_all(dir);
}
