// The stage rendered off-screen, checked the way a person would look at it:
// pixels sampled where the design puts a body, a bore, a mark or a rack's end;
// golden pictures compared with a small tolerance; and the headless tool's
// libraries checked for any GUI toolkit.
//
// To accept new golden pictures after an intended change of the drawing:
//   TW_ACCEPT=1 ./build/tw_view_tests --gtest_filter='Render*'
// A mismatch leaves NAME.out.png and NAME.diff.png beside the golden for a look.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/document_files.h"
#include "app/file_io.h"
#include "mechanics/kinematics.h"
#include "tests/train_fixtures.h"
#include "views/cairo/cairo_canvas.h"
#include "views/scene.h"

namespace tw::views {
namespace {

namespace mech = tw::mechanics;

// Both render() and fittedMap() use this size, and they must agree or the samples land on the
// wrong pixels. The goldens are drawn at it too, so a change here means accepting all of them
// anew.
constexpr int kW = 320, kH = 200;

using Rgb = std::array<int, 3>;

Rgb pixel(const Image& img, Point p) {
    // Floor picks the pixel whose square holds the point. Points off the picture give -1, a value
    // no real channel has, instead of reading outside the buffer.
    const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return {-1, -1, -1};
    const unsigned char* c = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {c[0], c[1], c[2]};
}

// A colour with alpha laid over an opaque background, as 0…255 channels.
Rgb over(Colour top, Colour under, double opacity = 1) {
    Rgb out;
    // Opacity scales the top colour's own alpha, and the background's alpha is ignored. White at
    // alpha 0.5 over black gives 127.5, rounded to 128. Laying a colour over itself returns it
    // unchanged whatever its alpha, which is how the tests get the bare screen as Rgb.
    const double a = top.a * opacity;
    const double t[3] = {top.r, top.g, top.b}, u[3] = {under.r, under.g, under.b};
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<int>(std::lround(255 * (u[k] + a * (t[k] - u[k]))));
    return out;
}

void expectNear(const Rgb& got, const Rgb& want, int tol, const std::string& what) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], tol)
            << what << " channel " << k << " got (" << got[0] << "," << got[1] << "," << got[2]
            << ") want (" << want[0] << "," << want[1] << "," << want[2] << ")";
}

// The world-to-pixel map of a render, found the way the render fits the view.
Affine fittedMap(const model::Document& doc) {
    // Layout gives the shapes, placement puts them in the world, and the bounds of both set the
    // view. Without bounds the frame keeps the view it started with.
    mech::GeometryCache cache;
    const auto geo = mech::computeLayout(doc, cache);
    const auto kin = mech::placeObjects(doc, geo);
    ViewFrame f;
    f.setSurfaceSize(kW, kH);
    if (auto b = designBounds(geo, kin)) f.setView(*b, false);
    return worldToScreen(stageView(f, kW, kH));
}

Image render(const model::Document& doc, std::optional<model::ObjectId> select = {}) {
    RenderOptions o;
    o.width = kW;
    o.height = kH;
    o.select = select;
    return renderImage(doc, o);
}

// The default gear with nothing drawn over its body but the body itself.
model::Document plainGear(model::Theme theme) {
    // Only what would cover or recolour the sampled body is turned off. Guides and centre marks
    // keep their defaults, so sample points must stay clear of them.
    model::Document doc = model::defaultDocument();
    doc.settings.theme = theme;
    doc.settings.grid = false;
    doc.settings.labels = false;
    doc.selectedId.reset();
    return doc;
}

TEST(RenderPixels, GearFillWithItsBoreOpenInEachTheme) {
    for (const std::string theme : {"light", "dark", "blueprint"}) {
        const model::Document doc = plainGear(themeFromName(theme));
        const Image img = render(doc);
        // The map below is made for exactly this size, so with another one the samples would mean
        // nothing and the test stops.
        ASSERT_EQ(img.width, kW);
        ASSERT_EQ(img.height, kH);
        // Samples are given in millimetres from the gear's centre and mapped to pixels. (5, -5)
        // lies at radius 7.07, on the body; (1.3, 1.3) lies at 1.84, inside the bore.
        const Affine m = fittedMap(doc);
        const Theme t = themeFromName(theme);
        const Colour screen = themeColour(t, Role::Screen);
        // Body: between the 5 mm bore and the 12.5 mm root circle, off the marks.
        expectNear(pixel(img, apply(m, {5, -5})), over(themeColour(t, Role::GearFill), screen), 1,
                   theme + " body");
        // Bore: open, the screen shows through (off the centre mark's arms and circle).
        expectNear(pixel(img, apply(m, {1.3, 1.3})), over(screen, screen), 1, theme + " bore");
        // Far outside the gear: screen.
        expectNear(pixel(img, {3, 3}), over(screen, screen), 1, theme + " outside");
    }
}

TEST(RenderPixels, SelectedGearTakesTheSelectedFill) {
    for (const std::string theme : {"light", "dark", "blueprint"}) {
        // The document itself has no selection, so the selected fill can only come from the id
        // handed to render().
        const model::Document doc = plainGear(themeFromName(theme));
        const Image img = render(doc, 1);
        const Theme t = themeFromName(theme);
        expectNear(pixel(img, apply(fittedMap(doc), {5, -5})),
                   over(themeColour(t, Role::SelectedFill), themeColour(t, Role::Screen)), 1,
                   theme + " selected body");
    }
}

// Pixels that differ between two pictures, as surface points.
std::vector<Point> differing(const Image& a, const Image& b) {
    // Both pictures must have the same size, as the loops run over the first one only. Alpha is
    // not compared. The half added to each coordinate gives the pixel's centre, which matters when
    // the point is mapped back to millimetres.
    std::vector<Point> out;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (pixel(a, {double(x), double(y)}) != pixel(b, {double(x), double(y)}))
                out.push_back({x + 0.5, y + 0.5});
    return out;
}

// Each flag is drawn on and off from one base, and the pixels that changed are mapped back to the
// world. They must be numerous enough to show that the flag works, and all lie where its element
// may be drawn.
TEST(RenderPixels, EachHiddenFlagHidesOnlyItsElement) {
    model::Document base = model::defaultDocument();
    base.settings.theme = model::Theme::Dark;
    base.settings.grid = false;
    base.selectedId.reset();
    // One map taken from the base serves all the pairs, so a flag must not change how the view is
    // fitted.
    const Affine toWorld = inverse(fittedMap(base));
    const double px = std::abs(1 / fittedMap(base).xx);  // mm per pixel
    // Where each element may lie, as a test on a world point (mm from the gear's centre).
    mech::GeometryCache cache;
    // The gear reference below points into geo and the lambdas capture it by reference, so geo
    // must live as long as the cases.
    const auto geo = mech::computeLayout(base, cache);
    const auto& gear = *geo.objects.at(1).gear;
    struct Case {
        const char* name;
        // A pointer to member lets one loop switch whichever setting the case names.
        bool model::Settings::*flag;
        std::function<bool(Point)> allowed;
    };
    // Room for line width and soft edges, counted in pixels and turned into millimetres. At 4
    // pixels per millimetre px is 0.25 and the slack 0.625.
    const double slack = 2.5 * px;
    const Case cases[] = {
        {"guides", &model::Settings::guides,
         [&](Point p) {
             // The guides are circles about the centre, so the distance from it is enough to tell
             // whether a pixel lies on one of the four.
             const double r = geometry::length(p);
             for (double g : {gear.rf, gear.rb, gear.r, gear.ra})
                 if (std::abs(r - g) < slack) return true;
             return false;
         }},
        {"centre marks", &model::Settings::centerMarks,
         [&](Point p) {
             // The cross and circle of the centre mark, or the first-tooth marker near the pitch
             // circle.
             return geometry::length(p) < 1.8 + slack ||
                    std::abs(geometry::length(p) - gear.r) < 2 + slack;
         }},
        {"labels", &model::Settings::labels,
         [&](Point p) {
             // Text must stay in the ring between the bore and the teeth. The slack loosens the
             // inner bound only; the outer one is strict.
             return geometry::length(p) > 2.5 - slack && geometry::length(p) < gear.rf;
         }},
        {"grid", &model::Settings::grid, [&](Point) { return true; }},
    };
    for (const auto& c : cases) {
        // The flag is set in both copies, so the result does not depend on its value in the base.
        model::Document on = base, off = base;
        on.settings.*c.flag = true;
        off.settings.*c.flag = false;
        const auto diff = differing(render(on), render(off));
        // Without this a flag that does nothing would pass, since no changed pixels also means no
        // stray ones.
        EXPECT_GT(diff.size(), 20u) << c.name << " changed nothing";
        // Strays are counted and reported once per flag, as a failure for each pixel would flood
        // the log.
        int stray = 0;
        for (const Point& p : diff)
            if (!c.allowed(apply(toWorld, p))) ++stray;
        EXPECT_EQ(stray, 0) << c.name << " changed pixels elsewhere";
    }
}

TEST(RenderPixels, LevelVisibilityDimsOtherLayers) {
    model::Document doc = testing::trainWithRoot(model::ObjectType::Gear);
    // The root has to be much larger than the 8-tooth gear on its axle, so that part of its body
    // shows outside the small one.
    doc.objects.at(1).N = 40;
    testing::hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle).N =
        8;  // #2, one layer up, inside #1
    doc.settings.theme = model::Theme::Dark;
    doc.settings.grid = false;
    doc.settings.labels = false;
    const Affine m = fittedMap(doc);
    const Point onRoot = apply(m, {0, -30});  // the big gear's body, clear of the small one
    const Point onSmall = apply(m, {0, -5});
    const Theme t = Theme::Dark;
    const Colour screen = themeColour(t, Role::Screen);
    const Rgb full = over(themeColour(t, Role::GearFill), screen);
    // The body's colour, once laid over the screen, is turned back into an opaque colour so that
    // it can be dimmed as a whole in the next step.
    const Colour fullC{full[0] / 255.0, full[1] / 255.0, full[2] / 255.0, 1};

    // The baseline: object 2 is selected here too, yet the root on the other layer keeps its full
    // colour. The dimming below can then only come from the Level setting.
    doc.settings.visibility = model::Visibility::All;
    const Image all = render(doc, 2);
    expectNear(pixel(all, onRoot), full, 1, "all: root body");

    doc.settings.visibility = model::Visibility::Level;
    const Image level = render(doc, 2);
    // Three tenths of the way from screen to body: a body channel of 100 over a screen of 20 gives
    // 20 + 0.3 × 80 = 44.
    const Rgb dimmed = over(fullC, screen, 0.3);
    expectNear(pixel(level, onRoot), dimmed, 1, "level: other layer dimmed");
    // The selected gear on its own layer is drawn at full strength over the dimmed one.
    const Colour dimmedC{dimmed[0] / 255.0, dimmed[1] / 255.0, dimmed[2] / 255.0, 1};
    // The small gear lies over the root, so its fill is blended with the dimmed body and not with
    // the bare screen.
    expectNear(pixel(level, onSmall), over(themeColour(t, Role::SelectedFill), dimmedC), 1,
               "level: selected layer shown");
}

TEST(RenderPixels, RackFadesAtBothEndsAndCutsHard) {
    model::Document doc = testing::trainWithRoot(model::ObjectType::Rack);
    doc.settings.theme = model::Theme::Dark;
    doc.settings.grid = false;
    doc.settings.guides = false;
    doc.selectedId.reset();
    mech::GeometryCache cache;
    const auto geo = mech::computeLayout(doc, cache);
    const auto kin = mech::placeObjects(doc, geo);
    const auto& frame = *kin.states.at(1).rack;
    const auto& rack = *geo.objects.at(1).rack;
    const double y = -rack.hf - rack.body / 2;  // inside the body, below the teeth
    // Turns a distance u along the rack into a world point at the fixed depth y, using the rack's
    // own origin and axes. The samples therefore hold however the rack is turned.
    auto at = [&](double u) { return frame.O + u * frame.ex + y * frame.ey; };
    // Samples are taken at fractions of the window. With ends at -50 and 50 they fall at 0 for the
    // middle, ±49 just inside and ±52 just outside.
    const double x0 = frame.window.x0, x1 = frame.window.x1, len = x1 - x0;
    const Theme t = Theme::Dark;
    const Colour screen = themeColour(t, Role::Screen);
    const Rgb full = over(themeColour(t, Role::GearFill), screen);
    const Rgb bare = over(screen, screen);
    ASSERT_GT(len, 0);

    doc.settings.centerMarks = false;
    for (const model::RackEnds mode : {model::RackEnds::Fade, model::RackEnds::Cut}) {
        // The frame and window above were computed before this is set, so the samples rely on both
        // modes sharing them. The map to pixels is fitted anew for each mode.
        doc.objects.at(1).display = mode;
        const Affine m = fittedMap(doc);
        const Image img = render(doc);
        expectNear(pixel(img, apply(m, at(x0 + 0.5 * len))), full, 1,
                   std::string(model::word(mode)) + " middle");
        const Rgb nearStart = pixel(img, apply(m, at(x0 + 0.01 * len)));
        const Rgb nearEnd = pixel(img, apply(m, at(x1 - 0.01 * len)));
        // Only the first channel is compared. If full is 70 and bare 25 they differ by 45, and the
        // ends must be less than 15 from bare. The division is in whole numbers, so the two
        // colours must differ by at least 3 there.
        if (mode == model::RackEnds::Fade) {
            // Within a hundredth of the length of each end the body is nearly gone.
            for (const Rgb& c : {nearStart, nearEnd})
                EXPECT_LT(std::abs(c[0] - bare[0]), std::abs(full[0] - bare[0]) / 3);
        } else {
            expectNear(nearStart, full, 1, "cut start");
            expectNear(nearEnd, full, 1, "cut end");
        }
        // Beyond the ends nothing is drawn.
        expectNear(pixel(img, apply(m, at(x0 - 0.02 * len))), bare, 1,
                   std::string(model::word(mode)) + " before start");
        expectNear(pixel(img, apply(m, at(x1 + 0.02 * len))), bare, 1,
                   std::string(model::word(mode)) + " after end");
    }
}

// ---------------------------------------------------------------- golden pictures

std::string slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string. The tool test relies on this to see
    // that no picture was written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Pixels that differ by more than a few levels in any channel, and a picture of them.
int compareImages(const Image& want, const Image& got, Image& diff) {
    // The pictures must be of equal size, since the loop indexes both by the length of got; the
    // caller checks that first. Copying got gives diff its size, and each pixel is then
    // overwritten.
    diff = got;
    int bad = 0;
    for (std::size_t i = 0; i < got.rgba.size(); i += 4) {
        int worst = 0;
        for (int k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int(got.rgba[i + k]) - int(want.rgba[i + k])));
        // The worst of the four channels decides, alpha included: a difference of 4 passes and 5
        // counts as bad.
        const bool off = worst > 4;
        bad += off;
        // The diff is the picture darkened to a quarter, with bad pixels at full red. A pixel of
        // (200, 100, 40) becomes (50, 25, 25), or (255, 25, 25) if it is off, as blue also takes
        // its value from green.
        diff.rgba[i] = off ? 255 : got.rgba[i] / 4;
        diff.rgba[i + 1] = diff.rgba[i + 2] = static_cast<unsigned char>(got.rgba[i + 1] / 4);
        diff.rgba[i + 3] = 255;
    }
    return bad;
}

// A name not listed here, or a design that fails to load, gives a document without objects, which
// the golden test refuses by name. A new golden needs a branch here as well as its name in that
// test's list.
model::Document goldenDocument(const std::string& name) {
    if (name == "default") return model::defaultDocument();
    if (name == "reduction-rack" || name == "mixed-100") {
        auto doc = app::loadDocumentFile(std::string(TW_DESIGNS_DIR) + "/" + name + ".tw");
        return doc ? *doc : model::Document{};
    }
    model::Document doc;
    if (name == "chain-belt-light") {
        doc = testing::trainWithRoot(model::ObjectType::Chain);
        testing::hang(doc, model::ObjectType::Belt, 1, model::Connection::Axle, 2.5);
        doc.settings.theme = model::Theme::Light;
        doc.settings.lineOfAction = true;  // shows the pitch paths
    } else if (name == "ring-pinion-loa-dark") {
        doc = testing::trainWithRoot(model::ObjectType::Internal);
        doc.objects.at(1).N = 36;
        testing::hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.7).N = 14;
        doc.settings.theme = model::Theme::Dark;
        doc.settings.lineOfAction = true;
        doc.settings.curveTypes = true;
        doc.settings.bezierNodes = true;
        doc.selectedId = 2;
    } else if (name == "planetary-light") {
        doc = testing::trainWithRoot(model::ObjectType::Planetary);
        doc.settings.theme = model::Theme::Light;
        doc.selectedId = 1;  // shows the carrier radius and the angles between planets
    } else if (name == "rack-length-level") {
        doc = testing::trainWithRoot(model::ObjectType::Gear);
        testing::hang(doc, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.5707963)
            .display = model::RackEnds::Length;
        testing::hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle).N = 8;
        doc.settings.visibility = model::Visibility::Level;
        // Ids follow the order of the hang() calls: the rack is 2 and the small gear 3. Swapping
        // those calls would select the rack instead.
        doc.selectedId = 3;
    }
    return doc;
}

TEST(RenderGolden, PicturesMatchTheirGoldens) {
    // Only the presence of the variable counts, so TW_ACCEPT=0 also overwrites the goldens.
    const bool accept = std::getenv("TW_ACCEPT") != nullptr;
    const std::string dir = TW_GOLDEN_DIR;
    for (const std::string name :
         {"default", "reduction-rack", "mixed-100", "chain-belt-light", "ring-pinion-loa-dark",
          "rack-length-level", "planetary-light"}) {
        const model::Document doc = goldenDocument(name);
        ASSERT_FALSE(doc.objects.empty()) << name;
        RenderOptions o;
        o.width = kW;
        o.height = kH;
        // A fixed moment, so that moving parts stand in the same pose on each run. Another value
        // would call for new goldens.
        o.time = 1.5;
        const Image got = renderImage(doc, o);
        const std::string path = dir + "/" + name + ".png";
        if (accept) {
            // The write returns something that tests true on failure, hence the FALSE. An
            // accepting run then skips the comparison, so it says nothing about whether the
            // pictures had changed.
            ASSERT_FALSE(app::writeFileAtomic(path, encodePng(got))) << path;
            continue;
        }
        const auto want = decodePng(slurp(path));
        // A missing golden ends up here too, and the test stops at it. A picture that merely
        // differs is reported further down, and the remaining names are still compared.
        ASSERT_TRUE(want) << path << ": " << want.error() << " (accept with TW_ACCEPT=1)";
        ASSERT_EQ(want->width, got.width);
        ASSERT_EQ(want->height, got.height);
        Image diff;
        // The limit is one pixel in 500: of the 320 × 200 = 64000 pixels, 128 may differ and 129
        // fail.
        const int bad = compareImages(*want, got, diff);
        // A few antialiased edge pixels may move with another Cairo or pixman build.
        if (bad > got.width * got.height / 500) {
            app::writeFileAtomic(dir + "/" + name + ".out.png", encodePng(got));
            app::writeFileAtomic(dir + "/" + name + ".diff.png", encodePng(diff));
            ADD_FAILURE() << name << ": " << bad << " pixels differ; see " << name
                          << ".out.png and .diff.png (accept with TW_ACCEPT=1)";
        }
    }
}

// ---------------------------------------------------------------- the tool

struct ToolRun {
    // Stays -1 if the command could not be started, so a check for 0 fails then too. Otherwise it
    // is the raw wait status from pclose and not the exit code: exit code 1 reads as 256 on Linux.
    // Compare it with 0 only.
    int status = -1;
    std::string output;
};

ToolRun run(const std::string& command) {
    ToolRun r;
    // Standard error is merged into the output, because the loader's trace is written there.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // The output is read to its end first; pclose then waits for the command to finish and gives
    // its status.
    r.status = pclose(p);
    return r;
}

// Looks for the names anywhere in the text, case by case as written, so a directory with webkit in
// its path would match too. The dot in libGL. keeps libGLdispatch from counting.
bool namesGuiLibrary(const std::string& text) {
    for (const char* lib : {"libgtk", "libgdk", "libGL.", "libGLX", "libEGL", "libepoxy", "webkit",
                            "libjavascriptcore"})
        if (text.find(lib) != std::string::npos) return true;
    return false;
}

TEST(RenderTool, HeadlessRunsLoadNoGuiLibrary) {
    const std::string tool = TW_TOOL;
    const ToolRun deps = run("ldd " + tool);
    ASSERT_EQ(deps.status, 0) << deps.output;
    // Shows that the list names real libraries; without it, an empty list would pass the check for
    // GUI libraries.
    EXPECT_NE(deps.output.find("libcairo"), std::string::npos);
    EXPECT_FALSE(namesGuiLibrary(deps.output)) << deps.output;

    // What the loader really opens while the commands run.
    const std::string doc = std::string(TW_DESIGNS_DIR) + "/reduction-rack.tw";
    const std::string png = ::testing::TempDir() + "tw_render_libs.png";
    for (const std::string& args :
         std::vector<std::string>{"--version", "report " + doc, "render " + doc + " -o " + png}) {
        // With LD_DEBUG=libs the dynamic loader reports each library it searches for and
        // initialises, including those opened at run time, which ldd cannot list.
        const ToolRun r = run("LD_DEBUG=libs " + tool + " " + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.output.substr(0, 2000);
        // Proof that a trace was produced, since finding no GUI library in an empty one would mean
        // nothing.
        EXPECT_NE(r.output.find("calling init"), std::string::npos)
            << "no loader trace for " << args;
        EXPECT_FALSE(namesGuiLibrary(r.output)) << args;
    }
    std::remove(png.c_str());
}

TEST(RenderTool, RenderCommandWritesThePictureOrOneSentence) {
    const std::string tool = TW_TOOL;
    const std::string doc = std::string(TW_DESIGNS_DIR) + "/reduction-rack.tw";
    const std::string png = ::testing::TempDir() + "tw_render_cmd.png";
    // A picture left by an earlier run would otherwise pass for the result of this one.
    std::remove(png.c_str());
    ToolRun r = run(tool + " render " + doc + " -o " + png + " --size 240x150 --time 2 --select 1");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto img = decodePng(slurp(png));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 240);
    EXPECT_EQ(img->height, 150);

    struct Bad {
        std::string args;
        std::string message;
    };
    // The messages are fragments to be found in the output. A zero height, a missing height and a
    // width beyond the limit all get the same sentence, while the last case is well formed but
    // names an object the design lacks.
    const Bad bad[] = {
        {"--size 0x100", "is not WxH"},
        {"--size 100", "is not WxH"},
        {"--size 20000x10", "is not WxH"},
        {"--select 999", "there is no object #999"},
    };
    for (const auto& b : bad) {
        std::remove(png.c_str());
        r = run(tool + " render " + doc + " -o " + png + " " + b.args);
        EXPECT_NE(r.status, 0) << b.args;
        EXPECT_NE(r.output.find(b.message), std::string::npos) << b.args << ": " << r.output;
        // A refused command must leave no file behind; the one from the round before was removed
        // above.
        EXPECT_TRUE(slurp(png).empty()) << "a picture was written for " << b.args;
    }
    r = run(tool + " render /nonexistent.tw -o " + png);
    EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace tw::views
