// The window's stage drawn by GL (forced, so on this machine's software
// renderer) against `toothwright render` of the same view: the same picture
// within what multisampled edges differ by, for each kind of drawing in each
// theme; the same when GL comes into the shown window, as on a GPU; and where
// GL cannot be had, the scan converter's picture instead.
// The session is driven by tests/gui/stage_shots.py, one window after another
// under one virtual display.
#include <gtest/gtest.h>

#include "command_output.h"
#include "ppm_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "model/document.h"
#include "model/view_flags.h"
#include "train_fixtures.h"
#include "views/cairo/cairo_canvas.h"

#ifdef TW_GUI_BUILT

namespace {

namespace fs = std::filesystem;
using namespace tw;

using tw::testing::readPpm;
using tw::testing::Rgb;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mean channel difference of the picture laid at (ox, oy) of the shot,
// below `top` rows of it (where the view's buttons float), and the share of
// its pixels off by more than 64 in a channel; every `step`-th pixel.
std::pair<double, double> difference(const Rgb& shot, const views::Image& pic, int ox, int oy,
                                     int top, int step) {
    double sum = 0;
    long n = 0, far = 0;
    for (int y = top; y < pic.height; y += step)
        for (int x = 0; x < pic.width; x += step) {
            if (x + ox >= shot.width || y + oy >= shot.height) continue;
            const unsigned char* s = shot.at(x + ox, y + oy);
            const unsigned char* p =
                pic.rgba.data() + (static_cast<std::size_t>(y) * pic.width + x) * 4;
            int worst = 0;
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(s[k] - p[k]);
                sum += d;
                worst = std::max(worst, d);
            }
            far += worst > 64;
            ++n;
        }
    return {n ? sum / (3.0 * n) : 255, n ? static_cast<double>(far) / n : 1};
}

// How far the stage in the shot is from `pic`: the mean channel difference and
// the share of far-off pixels where the picture fits best (a few pixels right
// of the panel's edge and under the menu bar), and where that is.
struct Fit {
    double mean = 255, far = 1;
    int x = 0, y = 0;
};
Fit bestFit(const Rgb& shot, const views::Image& pic) {
    double best = std::numeric_limits<double>::infinity();
    Fit fit;
    for (int oy = 0; oy <= 48; ++oy)
        for (int ox = 0; ox <= 16; ++ox) {
            const double d = difference(shot, pic, ox, oy, 60, 7).first;
            if (d < best) best = d, fit.x = ox, fit.y = oy;
        }
    std::tie(fit.mean, fit.far) = difference(shot, pic, fit.x, fit.y, 60, 1);
    return fit;
}

model::Document still(model::Document d, const char* theme) {
    for (auto& drive : d.drives)
        drive.rpm = 0;  // the window stands at the rest pose `render` draws
    d.settings.theme = model::themeFromName(theme);
    return d;
}

model::Document rack(model::RackEnds display) {
    model::Document d = tw::testing::trainWithRoot(model::ObjectType::Gear);
    auto& r = tw::testing::hang(d, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.5707963);
    r.display = display;
    r.teeth = 12;
    return d;
}

TEST(DesktopProgram, TheGlStageShowsWhatRenderDraws) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-gl-stage-{}", ::getpid());
    fs::create_directories(dir);
    const std::pair<std::string, model::Document> designs[] = {
        {"gear", model::defaultDocument()},
        {"rack-fade", rack(model::RackEnds::Fade)},
        {"rack-cut", rack(model::RackEnds::Cut)},
        {"rack-length", rack(model::RackEnds::Length)},
        {"planetary", tw::testing::trainWithRoot(model::ObjectType::Planetary)},
        {"chain", tw::testing::trainWithRoot(model::ObjectType::Chain)},
        {"belt", tw::testing::trainWithRoot(model::ObjectType::Belt)},
    };
    std::map<std::string, model::Document> docs;
    std::string files;
    for (const auto& [name, design] : designs)
        for (const char* theme : {"light", "blueprint", "dark"}) {
            const std::string key = fmt::format("{}-{}", name, theme);
            docs.emplace(key, still(design, theme));
            const fs::path file = dir / (key + ".tw");
            std::ofstream(file) << model::documentText(docs.at(key));
            files += " '" + file.string() + "'";
        }
    const std::string out = tw::testing::run(
        fmt::format("TOOTHWRIGHT_STAGE=gl xvfb-run -a -s '-screen 0 1400x900x24' "
                    "dbus-run-session -- /usr/bin/python3 '{}/stage_shots.py' '{}' '{}'{} 2>&1",
                    TW_GUI_DIR, TW_TOOL, dir.string(), files));
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    std::map<std::string, views::Image> pictures;
    for (const auto& [key, doc] : docs) {
        SCOPED_TRACE(key);
        EXPECT_NE(out.find("exit " + key + " 0"), std::string::npos);
        const std::string err = slurp(dir / (key + ".err"));
        int w = 0, h = 0;
        const auto at = err.find("stage: ");
        // In the window's GL area, not read back from a context of its own.
        ASSERT_NE(err.find("drawn by GL ("), std::string::npos) << err;
        ASSERT_NE(err.find(") on screen"), std::string::npos) << err;
        ASSERT_EQ(std::sscanf(err.c_str() + err.find("stage: ", at + 1), "stage: %dx%d", &w, &h), 2)
            << err;
        const Rgb shot = readPpm(dir / (key + ".ppm"));
        ASSERT_GT(shot.width, w);
        views::RenderOptions options;
        options.width = w;
        options.height = h;
        pictures.emplace(key, views::renderImage(doc, options));
        const Fit fit = bestFit(shot, pictures.at(key));
        EXPECT_LT(fit.mean, 1.5) << "at " << fit.x << ", " << fit.y;
        EXPECT_LT(fit.far, 0.004) << "at " << fit.x << ", " << fit.y;
    }

    // The way a machine with a GPU goes (the probe after the first frame,
    // taking GL here whatever the renderer): the GL area comes into the shown
    // window and draws the same picture. And where the window cannot have GL
    // (GDK's switched off), the forced GL stage says so once and the scan
    // converter draws it.
    ASSERT_TRUE(pictures.count("gear-light"));
    const std::pair<const char*, const char*> starts[] = {
        {"probe", "TOOTHWRIGHT_STAGE=probe"},
        {"fallback", "GDK_GL=disable TOOTHWRIGHT_STAGE=gl"},
    };
    for (const auto& [name, setting] : starts) {
        SCOPED_TRACE(name);
        const fs::path sub = dir / name;
        fs::create_directories(sub);
        fs::copy_file(dir / "gear-light.tw", sub / "gear-light.tw");
        const std::string session = tw::testing::run(fmt::format(
            "{} xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 "
            "'{}/stage_shots.py' '{}' '{}' '{}' 2>&1",
            setting, TW_GUI_DIR, TW_TOOL, sub.string(), (sub / "gear-light.tw").string()));
        SCOPED_TRACE(session);
        EXPECT_NE(session.find("exit gear-light 0"), std::string::npos);
        EXPECT_EQ(session.find("killed"), std::string::npos);
        const std::string err = slurp(sub / "gear-light.err");
        if (std::string(name) == "probe") {
            EXPECT_NE(err.find(") on screen\n"), std::string::npos) << err;
        } else {
            const auto said = err.find("stage: no GL (");
            ASSERT_NE(said, std::string::npos) << err;
            EXPECT_NE(err.find("), drawn by the scan converter\n", said), std::string::npos) << err;
            EXPECT_EQ(err.find("stage: ", said + 1), std::string::npos) << err;
        }
        const Fit fit = bestFit(readPpm(sub / "gear-light.ppm"), pictures.at("gear-light"));
        EXPECT_LT(fit.mean, 1.5) << "at " << fit.x << ", " << fit.y;
        EXPECT_LT(fit.far, 0.004) << "at " << fit.x << ", " << fit.y;
    }
    if (!HasFailure()) fs::remove_all(dir);
}

// GDK's GL set-up loads the GL driver when the display opens, which a start
// without a GPU pays for in time and memory; the window leaves it off unless
// the stage may be drawn by GL. With the scan converter forced, no driver is
// mapped by the first frame; with GL forced, it is (so the check sees one).
TEST(DesktopProgram, OnlyAStageThatMayUseGlLoadsTheGlDriver) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-gl-driver-{}", ::getpid());
    fs::create_directories(dir);
    const fs::path file = dir / "gears.tw";
    std::ofstream(file) << model::documentText(model::defaultDocument());
    const std::string out = tw::testing::run(
        fmt::format("xvfb-run -a dbus-run-session -- /usr/bin/python3 '{}/gl_driver.py' '{}' "
                    "'{}' '{}' cpu gl 2>&1",
                    TW_GUI_DIR, TW_TOOL, file.string(), dir.string()));
    SCOPED_TRACE(out);
    EXPECT_NE(out.find("stage cpu driver no"), std::string::npos);
    EXPECT_NE(out.find("stage gl driver yes"), std::string::npos);
    EXPECT_NE(out.find("exit cpu 0"), std::string::npos);
    EXPECT_NE(out.find("exit gl 0"), std::string::npos);
    EXPECT_EQ(out.find("killed"), std::string::npos);
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace

#endif
