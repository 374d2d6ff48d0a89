// The window's stage on a HiDPI screen (GDK_SCALE=2 under a virtual display):
// drawn at device pixels, its hairlines one device pixel wide, as sharp as the
// off-screen picture at twice the size. The session is driven by
// tests/gui/hidpi_session.py, which saves the stage's pixels.
#include <gtest/gtest.h>

#include "command_output.h"
#include "ppm_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "model/document.h"
#include "views/cairo/cairo_canvas.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;

using tw::testing::readPpm;
using tw::testing::Rgb;

Rgb fromImage(const tw::views::Image& image) {
    Rgb img{image.width, image.height, {}};
    for (std::size_t k = 0; k + 3 < image.rgba.size(); k += 4)
        img.px.insert(img.px.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(k),
                      image.rgba.begin() + static_cast<std::ptrdiff_t>(k) + 3);
    return img;
}

// How much ink the strongest thin vertical line in the picture's top left
// corner holds (the grid's major lines: nothing else is drawn there): across
// each row, the summed difference from the background over each short run of
// pixels that differ from it. A line one pixel wide holds half what a line of
// two holds, wherever it falls between pixels.
int thinLineInk(const Rgb& img) {
    const int w = img.width / 6, h = img.height / 6;
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = img.at(x, y);
            ++counts[{p[0], p[1], p[2]}];
        }
    const auto bg = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                    })->first;
    auto diff = [&](int x, int y) {
        const unsigned char* p = img.at(x, y);
        return std::abs(p[0] - std::get<0>(bg)) + std::abs(p[1] - std::get<1>(bg)) +
               std::abs(p[2] - std::get<2>(bg));
    };
    int best = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            if (diff(x, y) <= 3) {
                ++x;
                continue;
            }
            int end = x, ink = 0;
            for (; end < w && diff(end, y) > 3; ++end) ink += diff(end, y);
            if (end - x <= 4) best = std::max(best, ink);
            x = end;
        }
    return best;
}

// The window's stage drawn by one backend, forced: "cpu" or "gl".
void stageAtScaleTwo(const std::string& backend) {
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("tw-hidpi-{}-{}", ::getpid(), backend);
    fs::create_directories(dir);
    const tw::model::Document doc = tw::model::defaultDocument();
    const fs::path file = dir / "gears.tw";
    std::ofstream(file) << tw::model::documentText(doc);

    const std::string command = fmt::format(
        "TOOTHWRIGHT_STAGE={} xvfb-run -a -s '-screen 0 2800x1800x24' dbus-run-session -- "
        "/usr/bin/python3 "
        "'{}/hidpi_session.py' '{}' '{}' 'gears.tw - Toothwright' '{}' 2>&1",
        backend, TW_GUI_DIR, TW_TOOL, file.string(), dir.string());
    const std::string out = tw::testing::run(command);
    SCOPED_TRACE(out);
    EXPECT_NE(out.find("exit 0"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    if (backend == "gl") {
        EXPECT_NE(out.find(") on screen"), std::string::npos);
    }
    EXPECT_EQ(tw::testing::run("pgrep -f '[t]oothwright-gui .*" + dir.string() + "'"), "");

    const Rgb stage = readPpm(dir / "stage.ppm");
    ASSERT_GT(stage.width, 1000) << "the stage of a 1280-pixel window at scale 2";
    // The same design rendered off-screen at the stage's device size.
    tw::views::RenderOptions options;
    options.width = stage.width;
    options.height = stage.height;
    const Rgb twice = fromImage(tw::views::renderImage(doc, options));
    // And at half that size, blown up to it pixel by pixel: what a stage
    // drawn at its logical size shows on a HiDPI screen.
    options.width /= 2;
    options.height /= 2;
    const Rgb half = fromImage(tw::views::renderImage(doc, options));
    Rgb blown{half.width * 2, half.height * 2, {}};
    for (int y = 0; y < blown.height; ++y)
        for (int x = 0; x < blown.width; ++x)
            blown.px.insert(blown.px.end(), half.at(x / 2, y / 2), half.at(x / 2, y / 2) + 3);
    const int seen = thinLineInk(stage), wanted = thinLineInk(twice), soft = thinLineInk(blown);
    ASSERT_GT(wanted, 0) << "a grid line in the rendered corner";
    // The measure tells the two apart: a blown-up line holds twice the ink.
    EXPECT_GT(soft * 3, wanted * 5) << soft << " against " << wanted;
    // One device pixel's ink, not two: within a third of the rendered line's.
    EXPECT_GT(seen * 3, wanted * 2) << seen << " against " << wanted;
    EXPECT_LT(seen * 3, wanted * 4) << seen << " against " << wanted;
    fs::remove_all(dir);
}

// Both ways of drawing the stage. On this machine's software renderer a GL
// frame at scale 2 takes longer than the refresh, which must still leave the
// program room to open the document and to quit when asked.
TEST(DesktopProgram, AtScaleTwoTheStageIsDrawnAtDevicePixels) {
    for (const char* backend : {"cpu", "gl"}) {
        SCOPED_TRACE(backend);
        stageAtScaleTwo(backend);
    }
}

}  // namespace

#endif
