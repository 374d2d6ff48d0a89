// The GL stage against our scan converter: the same scene, or the same
// canvas calls, drawn by both must give the same picture within what
// multisampled edges differ by, whether the canvas reads its frame back or
// ends it in a framebuffer it is given; and a frame in which the train only
// turns must send the GPU no geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "gl_area_buffer.h"
#include "mechanics/kinematics.h"
#include "train_fixtures.h"
#include "views/cairo/cairo_canvas.h"
#include "views/gl/gl_canvas.h"
#include "views/gl/gl_context.h"
#include "views/scene.h"

namespace {

using namespace tw;
namespace mech = tw::mechanics;
using tw::testing::AreaBuffer;
using tw::testing::hang;
using tw::testing::trainWithRoot;
using views::gl::GlCanvas;

std::unique_ptr<GlCanvas> glCanvas() {
    std::string why;
    auto c = GlCanvas::create(&why);
    EXPECT_TRUE(c) << "no OpenGL context: " << why;
    return c;
}

// The GL canvas's pixels as an RGBA image (the stage is opaque, so
// premultiplied and straight agree wherever it matters).
views::Image glImage(GlCanvas& c) {
    const auto& px = c.readPixels();
    views::Image img{c.width(), c.height(), {}};
    img.rgba.resize(px.size());
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const int a = px[i + 3];
        for (int k = 0; k < 3; ++k) {
            const int v = px[i + 2 - k];
            img.rgba[i + k] = static_cast<unsigned char>(a ? std::min(255, v * 255 / a) : 0);
        }
        img.rgba[i + 3] = static_cast<unsigned char>(a);
    }
    return img;
}

struct Difference {
    double mean = 0;  // per channel, 0 … 255
    double far = 0;   // share of pixels off by more than 64 in a channel
};

Difference difference(const views::Image& a, const views::Image& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height) return {255, 1};
    long far = 0;
    double sum = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        int worst = 0;
        for (int k = 0; k < 4; ++k) {
            const int v = std::abs(a.rgba[i + k] - b.rgba[i + k]);
            sum += v;
            worst = std::max(worst, v);
        }
        if (worst > 64) ++far;
    }
    const double n = static_cast<double>(a.rgba.size() / 4);
    d.mean = sum / (4 * n);
    d.far = static_cast<double>(far) / n;
    return d;
}

// Keeps both pictures for a look when they differ.
void keep(const std::string& name, const views::Image& cpu, const views::Image& gl) {
    const auto dir = std::filesystem::temp_directory_path() / "tw-gl-canvas";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / (name + "-cpu.png"), std::ios::binary) << views::encodePng(cpu);
    std::ofstream(dir / (name + "-gl.png"), std::ios::binary) << views::encodePng(gl);
}

// A laid-out design with its scene, drawn on either canvas.
struct Staged {
    model::Document doc;
    mech::GeometryCache cache;
    mech::Geo geo;
    mech::Kin kin;
    std::vector<double> thetas;
    views::ViewFrame frame;
    views::Scene scene;
    views::DisplayContext ctx;
    int W, H;

    Staged(model::Document d, int w, int h, double time = 0.7) : doc(std::move(d)), W(w), H(h) {
        geo = mech::computeLayout(doc, cache);
        kin = mech::placeObjects(doc, geo);
        mech::advanceDrives(doc, thetas, time, 1);
        frame.setSurfaceSize(W, H);
        frame.setUnitSystem(doc.settings.unitSystem == model::UnitSystem::Imperial);
        if (auto b = views::designBounds(geo, kin)) frame.setView(*b, false);
        scene.setFlags(views::viewFlags(doc.settings));
        ctx = views::displayContext(doc.settings);
        scene.sync(doc, geo, kin, ctx);
        scene.frame(doc, geo, kin, thetas, ctx, frame.pxPerUnit());
    }
    void turn(double dt) {
        mech::advanceDrives(doc, thetas, dt, 1);
        scene.frame(doc, geo, kin, thetas, ctx, frame.pxPerUnit());
    }
    views::StageView view(int scale) const {
        views::StageView v = views::stageView(frame, W, H);
        v.scale = scale;
        return v;
    }
    views::Image cpu(int scale = 1) {
        views::ImageCanvas image(W * scale, H * scale);
        scene.draw(image.canvas(), view(scale));
        return image.image();
    }
    views::Image gl(GlCanvas& c, int scale = 1) {
        c.begin(W * scale, H * scale);
        scene.draw(c, view(scale));
        return glImage(c);
    }
};

model::Document rack(model::RackEnds display, double angle = -1.5707963) {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    auto& r = hang(d, model::ObjectType::Rack, 1, model::Connection::Mesh, angle);
    r.display = display;
    r.teeth = 12;
    return d;
}

TEST(GlStage, ScenesMatchTheScanConverter) {
    auto canvas = glCanvas();
    ASSERT_TRUE(canvas);
    const std::pair<std::string, model::Document> designs[] = {
        {"gear", model::defaultDocument()},
        {"rack-fade", rack(model::RackEnds::Fade)},
        {"rack-cut", rack(model::RackEnds::Cut)},
        {"rack-length", rack(model::RackEnds::Length)},
        // Askew, with its construction clipped to the window under the turn.
        {"rack-cut-askew",
         [] {
             model::Document d = rack(model::RackEnds::Cut, 0.7);
             d.settings.curveTypes = true;
             return d;
         }()},
        {"planetary", trainWithRoot(model::ObjectType::Planetary)},
        {"chain", trainWithRoot(model::ObjectType::Chain)},
        {"belt", trainWithRoot(model::ObjectType::Belt)},
        {"belt-flat",
         [] {
             model::Document d = trainWithRoot(model::ObjectType::Belt);
             d.objects.at(1).belt = "FLAT";
             return d;
         }()},
    };
    for (const auto& [name, design] : designs)
        for (const char* theme : {"light", "blueprint", "dark"}) {
            model::Document doc = design;
            doc.settings.theme = views::themeFromName(theme);
            const std::string label = fmt::format("{}-{}", name, theme);
            SCOPED_TRACE(label);
            Staged s(doc, 640, 410);
            const views::Image cpu = s.cpu(), gl = s.gl(*canvas);
            const Difference d = difference(cpu, gl);
            EXPECT_LT(d.mean, 1.5) << d.mean;
            EXPECT_LT(d.far, 0.004) << d.far;
            if (d.mean >= 1.5 || d.far >= 0.004) keep(label, cpu, gl);
        }
}

// The canvas calls the stage's drawings make, each a small fixture where a
// wrong rule, join, cap, dash, group or clip shows.
TEST(GlStage, CanvasCallsMatchTheScanConverter) {
    auto canvas = glCanvas();
    ASSERT_TRUE(canvas);
    using views::Colour;
    using views::Path;
    const Colour ink{0.1, 0.2, 0.6, 1}, glass{0.8, 0.1, 0.1, 0.5};
    auto ring = [] {
        Path p;
        p.addCircle({60, 60}, 40);
        p.addCircle({60, 60}, 20);
        return p;
    };
    // Two squares turning the same way, overlapping: one area by non-zero,
    // a hole where they overlap by even-odd.
    auto squares = [] {
        Path p;
        for (double o : {20.0, 50.0}) {
            p.moveTo({o, o});
            p.lineTo({o + 60, o});
            p.lineTo({o + 60, o + 60});
            p.lineTo({o, o + 60});
            p.close();
        }
        return p;
    };
    auto zigzag = [] {
        Path p;
        p.moveTo({20, 100});
        p.lineTo({50, 30});
        p.lineTo({80, 100});
        p.curveTo({100, 20}, {130, 20}, {140, 100});
        return p;
    };
    auto stroke = [](double w, views::LineCap cap, views::LineJoin join,
                     std::vector<double> dash = {}, double offset = 0) {
        views::StrokeStyle s;
        s.width = w;
        s.cap = cap;
        s.join = join;
        s.dash = std::move(dash);
        s.dashOffset = offset;
        return s;
    };
    using Draw = std::function<void(views::Canvas&)>;
    using views::FillRule;
    using views::LineCap;
    using views::LineJoin;
    const std::pair<const char*, Draw> cases[] = {
        {"even-odd ring",
         [&](views::Canvas& c) {
             c.fill(ring(), {ink, {}}, FillRule::EvenOdd);
         }},
        {"non-zero ring",
         [&](views::Canvas& c) {
             c.fill(ring(), {ink, {}}, FillRule::NonZero);
         }},
        {"even-odd overlap",
         [&](views::Canvas& c) {
             c.fill(squares(), {glass, {}}, FillRule::EvenOdd);
         }},
        {"non-zero overlap, translucent",
         [&](views::Canvas& c) {
             c.fill(squares(), {glass, {}}, FillRule::NonZero);
         }},
        {"miter joins, butt caps",
         [&](views::Canvas& c) {
             c.stroke(zigzag(), {ink, {}}, stroke(9, LineCap::Butt, LineJoin::Miter));
         }},
        {"round joins and caps, translucent",
         [&](views::Canvas& c) {
             c.stroke(zigzag(), {glass, {}}, stroke(12, LineCap::Round, LineJoin::Round));
         }},
        {"bevel joins, square caps",
         [&](views::Canvas& c) {
             c.stroke(zigzag(), {ink, {}}, stroke(8, LineCap::Square, LineJoin::Bevel));
         }},
        {"dashes with an offset",
         [&](views::Canvas& c) {
             c.stroke(zigzag(), {ink, {}}, stroke(3, LineCap::Butt, LineJoin::Miter, {12, 6}, 5));
         }},
        // An odd pattern runs twice, a negative offset wraps; cut into pieces
        // and, moving, in the shader.
        {"dashes, odd, offset back",
         [&](views::Canvas& c) {
             c.stroke(zigzag(), {ink, {}},
                      stroke(4, LineCap::Butt, LineJoin::Miter, {9, 4, 2}, -7));
         }},
        {"moving dashes, odd, offset back",
         [&](views::Canvas& c) {
             views::StrokeStyle s = stroke(4, LineCap::Butt, LineJoin::Miter, {9, 4, 2}, -7);
             s.dashesMove = true;
             c.stroke(zigzag(), {ink, {}}, s);
         }},
        {"hairlines",
         [&](views::Canvas& c) {
             Path p = ring();
             p.moveTo({5, 150});
             p.lineTo({150, 110});
             c.stroke(p, {ink, {}}, stroke(1, LineCap::Butt, LineJoin::Bevel));
         }},
        {"dots",
         [&](views::Canvas& c) {
             Path p;
             for (int i = 0; i < 6; ++i) p.addDot({20.0 + 22 * i, 40.0 + 9 * i});
             c.stroke(p, {ink, {}}, stroke(8, LineCap::Round, LineJoin::Round));
         }},
        {"group at an opacity",
         [&](views::Canvas& c) {
             c.beginGroup();
             c.fill(squares(), {ink, {}}, FillRule::NonZero);
             c.stroke(zigzag(), {ink, {}}, stroke(6, LineCap::Round, LineJoin::Round));
             c.endGroup(0.4);
         }},
        {"clip under a transform",
         [&](views::Canvas& c) {
             c.save();
             c.transform(views::translation(10, 5));
             c.clipRect(30, 30, 70, 50);
             c.fill(ring(), {ink, {}}, FillRule::EvenOdd);
             c.restore();
             c.fill(squares(), {glass, {}}, FillRule::NonZero);
         }},
        // A clip set under a turn cuts along its own edges, not its box.
        {"clip under a turn",
         [&](views::Canvas& c) {
             c.save();
             c.transform(views::placement(85, 10, 0.5));
             c.clipRect(-10, 20, 70, 45);
             c.fill(squares(), {ink, {}}, FillRule::NonZero);
             c.transform(views::placement(-20, 0, -0.3));
             c.clipRect(10, 20, 60, 60);
             c.stroke(zigzag(), {glass, {}}, stroke(7, LineCap::Round, LineJoin::Round));
             c.restore();
             c.fill(ring(), {glass, {}}, FillRule::EvenOdd);
         }},
        {"turned and scaled",
         [&](views::Canvas& c) {
             c.transform(views::placement(80, -10, 0.6));
             c.transform({1.3, 0, 0, 1.3, 0, 0});
             c.fill(ring(), {ink, {}}, FillRule::EvenOdd);
             c.stroke(zigzag(), {glass, {}}, stroke(4, LineCap::Round, LineJoin::Miter));
         }},
        {"gradient",
         [&](views::Canvas& c) {
             views::LinearGradient g;
             g.from = {20, 0};
             g.to = {140, 0};
             g.stops = {{0, views::withAlpha(ink, 0)},
                        {0.3, ink},
                        {0.7, ink},
                        {1, views::withAlpha(ink, 0)}};
             c.transform(views::translation(0, 10));
             c.fill(squares(), {ink, g}, FillRule::NonZero);
         }},
        // Copies in one draw: overlapping, so each copy's own stencil counts
        // (the even-odd squares' holes, the translucent outline painted once
        // per copy where copies cross).
        {"copies, overlapping",
         [&](views::Canvas& c) {
             const std::vector<views::Affine> at = {views::placement(0, 0, 0),
                                                    views::placement(25, 10, 0.3),
                                                    views::placement(40, 40, -0.2)};
             c.fillCopies(squares(), at, {glass, {}}, FillRule::EvenOdd, {});
             c.strokeCopies(zigzag(), at, {glass, {}}, stroke(5, LineCap::Round, LineJoin::Round),
                            {});
         }},
        // One frame's run of draws that leave state behind for the next: a
        // gradient then plain colours, a lone triangle, copies then a single
        // placement, a group's layer in between.
        {"state carried from draw to draw",
         [&](views::Canvas& c) {
             views::LinearGradient g;
             g.from = {0, 0};
             g.to = {160, 0};
             g.stops = {{0, ink}, {1, views::withAlpha(glass, 0.2)}};
             c.fill(ring(), {ink, g}, FillRule::EvenOdd);
             c.fill(squares(), {glass, {}}, FillRule::NonZero);
             Path tri;
             tri.moveTo({100, 110});
             tri.lineTo({160, 120});
             tri.lineTo({120, 155});
             tri.close();
             c.fill(tri, {ink, {}}, FillRule::NonZero);
             c.fillCopies(tri, {views::translation(-90, -100), views::translation(-60, -60)},
                          {glass, {}}, FillRule::NonZero, {});
             c.fill(tri, {glass, {}}, FillRule::EvenOdd);
             c.beginGroup();
             c.stroke(zigzag(), {ink, {}}, stroke(4, LineCap::Butt, LineJoin::Bevel));
             c.endGroup(0.5);
             c.stroke(ring(), {ink, {}}, stroke(2, LineCap::Butt, LineJoin::Miter));
         }},
    };
    constexpr int W = 170, H = 160;
    for (const auto& [name, draw] : cases) {
        SCOPED_TRACE(name);
        views::ImageCanvas image(W, H);
        image.canvas().clear({1, 1, 1, 1});
        draw(image.canvas());
        image.canvas().finish();
        canvas->begin(W, H);
        canvas->clear({1, 1, 1, 1});
        draw(*canvas);
        canvas->finish();
        const views::Image cpu = image.image(), gl = glImage(*canvas);
        const Difference d = difference(cpu, gl);
        EXPECT_LT(d.mean, 1.5) << d.mean;
        EXPECT_LT(d.far, 0.01) << d.far;
        if (d.mean >= 1.5 || d.far >= 0.01) {
            std::string file = name;
            std::replace_if(
                file.begin(), file.end(), [](char ch) { return !std::isalnum(ch); }, '-');
            keep(file, cpu, gl);
        }
    }
}

// A HiDPI window's stage (scale 2): drawn at device pixels, its hairlines one
// device pixel wide, as the scan converter draws it; and a lone hairline
// holds one device pixel's ink wherever it falls.
TEST(GlStage, AtScaleTwoHairlinesAreOneDevicePixel) {
    auto canvas = glCanvas();
    ASSERT_TRUE(canvas);
    Staged s(model::defaultDocument(), 400, 260);
    const views::Image cpu = s.cpu(2), gl = s.gl(*canvas, 2);
    ASSERT_EQ(gl.width, 800);
    const Difference d = difference(cpu, gl);
    EXPECT_LT(d.mean, 1.5) << d.mean;
    EXPECT_LT(d.far, 0.004) << d.far;
    views::StageView view;
    view.width = 40;
    view.height = 20;
    view.scale = 2;
    for (double x : {10.0, 10.25, 10.5, 10.8}) {
        SCOPED_TRACE(x);
        canvas->begin(80, 40);
        canvas->setMatrix(views::surfaceToDevice(view));
        views::Path line;
        line.moveTo({x, 0});
        line.lineTo({x, 20});
        views::StrokeStyle st;
        st.width = views::strokeWidth(1, view);
        canvas->stroke(line, {{0, 0, 0, 1}, {}}, st);
        canvas->finish();
        const auto& px = canvas->readPixels();
        double ink = 0;
        for (int col = 0; col < 80; ++col) ink += px[(20 * 80 + col) * 4 + 3] / 255.0;
        EXPECT_NEAR(ink, 1.0, 0.2) << "device pixels of ink across the line";
    }
}

model::Document busyTrain() {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.5).N = 20;
    hang(d, model::ObjectType::Chain, 2, model::Connection::Axle);
    auto& belt = hang(d, model::ObjectType::Belt, 1, model::Connection::Axle, 2.6);
    belt.wheels[0].N = 18;
    belt.wheels[1].N = 24;
    hang(d, model::ObjectType::Internal, 2, model::Connection::Mesh, 1.2).N = 44;
    hang(d, model::ObjectType::Planetary, 1, model::Connection::Axle, 4);
    return d;
}

// The train with a rack of finite length sliding on the root gear, its guides
// clipped to the surface, and one object selected, so its dimensions are drawn.
model::Document busyTrain(model::RackEnds ends, model::ObjectId selected) {
    model::Document d = busyTrain();
    auto& r = hang(d, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.5707963);
    r.display = ends;
    r.teeth = 30;
    d.selectedId = selected;
    return d;
}

template <class Change>
model::Document with(model::Document d, Change change) {
    change(d);
    return d;
}

// The planet that stands first from the world's zero angle: the one a
// selected set's radius is dimensioned on.
std::size_t firstPlanet(const mech::Kin& kin, const std::vector<double>& thetas,
                        model::ObjectId set) {
    const auto& planets = kin.states.at(set).planetary->planets;
    std::size_t first = 0;
    double least = INFINITY;
    for (std::size_t k = 0; k < planets.size(); ++k) {
        double phi = std::fmod(mech::evalForm(planets[k].phi, thetas), 2 * geometry::kPi);
        if (phi < 0) phi += 2 * geometry::kPi;
        if (phi < least) least = phi, first = k;
    }
    return first;
}

// A turning frame sends the GPU transforms, colours and opacities, never
// geometry, whatever moves in it: racks sliding in each end mode (a fading or
// cut one's teeth passing through its window), a selected planetary set whose
// radius moves on to the next planet as one passes the world's zero angle and
// whose texts turn over to read upright, the contacts running along the lines
// of action, a flat belt's stripe running round. Each case turns through
// enough frames to cross what changes in it; every frame still draws what the
// scan converter draws, and frames that only stand still keep no more shapes
// than the first did. The window draws with one backend; the scan converter's
// pictures here come from a scene of their own, so neither backend's memos
// meet the other's.
TEST(GlStage, ATurningFrameUploadsNoGeometry) {
    auto canvas = glCanvas();
    ASSERT_TRUE(canvas);
    auto alone = [](model::RackEnds ends) {
        return with(rack(ends), [](model::Document& d) {
            d.selectedId = 2;
            d.settings.theme = model::Theme::Dark;
        });
    };
    struct Turning {
        const char* name;
        model::Document train;
        int frames = 3;
        double dt = 0.25;
        double mean = 1.5;              // how far the pictures may differ on the whole, per channel
        double far = 0.004;             // the share of pixels the pictures may differ in
        model::ObjectId planetary = 0;  // a selected set to turn past the zero angle
    };
    const Turning trains[] = {
        {"plain", busyTrain()},
        {"a gear selected", busyTrain(model::RackEnds::Length, 2)},
        {"the rack selected", busyTrain(model::RackEnds::Length, 7)},
        {"the root selected", busyTrain(model::RackEnds::Length, 1)},
        {"a fading rack, selected", busyTrain(model::RackEnds::Fade, 7), 6},
        {"a cut rack", busyTrain(model::RackEnds::Cut, 0), 6},
        // Alone, dark and selected, where a body faded or cut off the window,
        // or a cut end without its line, shows.
        {"a fading rack alone", alone(model::RackEnds::Fade), 6, 0.25, 0.7, 0.0005},
        {"a cut rack alone", alone(model::RackEnds::Cut), 6, 0.25, 0.7, 0.0005},
        {"a cut rack askew, its construction shown",
         with(rack(model::RackEnds::Cut, 0.7),
              [](model::Document& d) {
                  d.settings.curveTypes = true;
                  d.selectedId = 2;
              }),
         6},
        {"the planetary set selected", busyTrain(model::RackEnds::Length, 6), 8, 0.5, 1.5, 0.004,
         6},
        // Alone and plain, where a text on the wrong side or planet shows.
        {"a planetary set alone, selected",
         with(trainWithRoot(model::ObjectType::Planetary),
              [](model::Document& d) {
                  d.selectedId = 1;
                  d.settings.labels = false;
                  d.settings.grid = false;
              }),
         8, 0.5, 1.5, 0.001, 1},
        {"the chain selected", busyTrain(model::RackEnds::Length, 3)},
        {"the belt selected", busyTrain(model::RackEnds::Length, 4)},
        {"a flat belt selected",
         with(busyTrain(model::RackEnds::Length, 4),
              [](model::Document& d) { d.objects.at(4).belt = "FLAT"; }),
         6},
        {"the lines of action shown",
         with(busyTrain(model::RackEnds::Cut, 0),
              [](model::Document& d) { d.settings.lineOfAction = true; }),
         6},
    };
    for (const auto& [name, train, frames, dt, mean, far, planetary] : trains) {
        SCOPED_TRACE(name);
        Staged s(train, 800, 520), cpu(train, 800, 520);
        const views::Image first = s.gl(*canvas);
        EXPECT_GT(canvas->counters().frameGeometryBytes, 50'000u) << "the first frame uploads";
        const std::size_t shapes = canvas->counters().shapes;
        const std::size_t rebuilds = s.scene.rebuilds();
        const std::size_t firstWas = planetary ? firstPlanet(s.kin, s.thetas, planetary) : 0;
        bool crossed = false;
        for (int i = 0; i < frames; ++i) {
            s.turn(dt);
            cpu.turn(dt);
            if (planetary) crossed = crossed || firstPlanet(s.kin, s.thetas, planetary) != firstWas;
            const views::Image turned = s.gl(*canvas);
            EXPECT_EQ(canvas->counters().frameGeometryBytes, 0u) << "frame " << i;
            EXPECT_GT(canvas->counters().frameDraws, 10u);
            EXPECT_GT(difference(first, turned).far, 0.0005) << "the train turned";
            // What it draws is still what the scan converter draws.
            const views::Image scan = cpu.cpu();
            const Difference d = difference(scan, turned);
            EXPECT_LT(d.mean, mean) << "frame " << i;
            EXPECT_LT(d.far, far) << "frame " << i;
            if (d.mean >= mean || d.far >= far) keep(fmt::format("turning-{}", i), scan, turned);
        }
        if (planetary) {
            EXPECT_TRUE(crossed) << "a planet passed the world's zero angle";
        }
        EXPECT_EQ(s.scene.rebuilds(), rebuilds);
        for (int i = 0; i < 2; ++i) s.gl(*canvas);
        EXPECT_LE(canvas->counters().shapes, shapes) << "kept for a still view";
    }
}

TEST(GlStage, AChangedDrawingIsDrawnAnew) {
    auto canvas = glCanvas();
    ASSERT_TRUE(canvas);
    Staged s(busyTrain(), 640, 410);
    s.gl(*canvas);
    const views::Image before = s.gl(*canvas);
    const auto kept = canvas->counters().shapes;
    s.doc.objects.at(2).N = 31;
    s.geo = mech::computeLayout(s.doc, s.cache);
    s.kin = mech::placeObjects(s.doc, s.geo);
    s.scene.sync(s.doc, s.geo, s.kin, s.ctx);
    s.scene.frame(s.doc, s.geo, s.kin, s.thetas, s.ctx, s.frame.pxPerUnit());
    const views::Image gl = s.gl(*canvas);
    EXPECT_GT(canvas->counters().frameGeometryBytes, 0u);
    // The old wheel's shapes go once its paths are gone.
    for (int i = 0; i < 40; ++i) s.gl(*canvas);
    EXPECT_LE(canvas->counters().shapes, kept + 2);
    // The new wheel, not the old one: a stale drawing is far off; this
    // dense picture's fine labels leave more edge pixels apart than the others.
    const views::Image cpu = s.cpu();
    const Difference d = difference(cpu, gl);
    EXPECT_LT(d.mean, 2);
    EXPECT_LT(d.far, 0.01);
    if (d.mean >= 2 || d.far >= 0.01) keep("changed", cpu, gl);
    EXPECT_GT(difference(cpu, before).far, 4 * d.far) << "the change shows";
}

// How many objects of the kinds the canvas makes the current context holds,
// besides the framebuffers and renderbuffers named.
int heldObjects(std::initializer_list<GLuint> framebuffers,
                std::initializer_list<GLuint> renderbuffers) {
    int n = 0;
    for (GLuint i = 1; i < 4096; ++i) {
        n += glIsBuffer(i) + glIsVertexArray(i) + glIsTexture(i) + glIsProgram(i);
        if (std::find(framebuffers.begin(), framebuffers.end(), i) == framebuffers.end())
            n += glIsFramebuffer(i);
        if (std::find(renderbuffers.begin(), renderbuffers.end(), i) == renderbuffers.end())
            n += glIsRenderbuffer(i);
    }
    return n;
}

// In a context it is lent (a GL area's), the canvas ends each frame in the
// framebuffer bound when the frame began, the right way up: the picture a
// canvas with a context of its own reads back. It leaves that binding as it
// found it; a frame of another size (the window resized) goes into the
// framebuffer of that size; and when the canvas goes it takes every object
// it made with it, the context staying its owner's.
TEST(GlStage, InALentContextTheFrameEndsInTheBoundFramebuffer) {
    auto own = glCanvas();
    ASSERT_TRUE(own);
    views::gl::Context context;
    std::string why;
    ASSERT_TRUE(context.open(why)) << why;
    AreaBuffer small(400, 260), large(640, 410);
    const int before = heldObjects({small.fbo, large.fbo}, {small.colour, large.colour});
    auto canvas = GlCanvas::inCurrentContext(&why);
    ASSERT_TRUE(canvas) << why;
    EXPECT_GT(heldObjects({small.fbo, large.fbo}, {small.colour, large.colour}), before);
    const model::Document train = busyTrain(model::RackEnds::Length, 2);
    for (const AreaBuffer* area : {&small, &large, &small}) {
        SCOPED_TRACE(area->width);
        Staged s(train, area->width, area->height);
        const views::Image readBack = s.gl(*own);
        context.current();
        glBindFramebuffer(GL_FRAMEBUFFER, area->fbo);
        glClearColor(1, 0, 1, 1);  // what a frame that went elsewhere would leave
        glClear(GL_COLOR_BUFFER_BIT);
        canvas->begin(area->width, area->height);
        s.scene.draw(*canvas, s.view(1));
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), area->fbo);
        const views::Image shown = area->image();
        const Difference d = difference(readBack, shown);
        EXPECT_LT(d.mean, 0.1);
        EXPECT_EQ(d.far, 0);
        if (d.mean >= 0.1 || d.far > 0) keep(fmt::format("lent-{}", area->width), readBack, shown);
    }
    canvas.reset();
    EXPECT_EQ(heldObjects({small.fbo, large.fbo}, {small.colour, large.colour}), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
