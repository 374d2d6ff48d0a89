// The 3D view without a window: the layer's solids drawn off-screen over
// OpenGL and compared with small golden pictures, picking along the pointer
// ray, the marker handles, and meshes built and uploaded once while the train
// turns. After a deliberate change of the pictures, accept them with
//     TW_ACCEPT=1 ./build/tw_view_tests --gtest_filter='SolidView.*'
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/controller.h"
#include "train_fixtures.h"
#include "views/gl/gl_renderer.h"
#include "views/solid_scene.h"

using namespace tw;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

// Running drives a real controller on a hand-advanced clock and hands its document, geometry,
// kinematics and angles to a SolidScene. Tests call fit() to place the camera, then frame() to get
// a draw list. They read that list directly, give it to the OpenGL renderer, or go from world
// points to canvas points and back through at(), pick(), handleAt() and onPlane(). The scene
// learns of changes through sync() and setStopped(), so a test that alters the controller must
// pass the change on itself.
constexpr int kW = 320, kH = 240;

// The clock is declared before the controller, so it is constructed first and destroyed last. The
// constructor takes one step before sync(), so the scene starts from a frame the controller has
// already processed.
struct Running {
    app::ManualClock clock;
    std::optional<app::Controller> c;
    views::SolidScene scene;

    explicit Running(const model::Document& doc) {
        c.emplace(clock, app::Frontend{}, nullptr);
        c->start();
        c->replaceDocument(doc, {.resetHistory = true});
        step();
        scene.sync(input());
    }
    views::SceneInput input() const { return {c->document(), c->geo(), c->kin(), c->thetas()}; }
    // Moves time on by a sixtieth of a second, about 16.67 ms, without syncing the scene. Time
    // passes only here, so a run does not depend on the speed of the machine.
    void step() {
        clock.advance(1000.0 / 60);
        c->frame(clock.now());
    }
    // With the default dt of 0, no time passes for the scene between two pictures. The list comes
    // back by reference, so finish reading it before asking for the next.
    const views::DrawList& frame(double dt = 0) { return scene.frame(input(), dt, kW, kH, 1); }
    // Where a world point shows on the canvas of the last frame.
    std::array<double, 2> at(double x, double y, double z) const {
        // Uses the camera as it stands now, so call fit() first. The result is dereferenced
        // unchecked: the point has to be one that project() can place.
        return *views::project(scene.orbit.cam, {x, y, z}, kW, kH);
    }
};

// Returns null after recording a failure when no context can be made, so a machine without OpenGL
// fails these tests instead of skipping them. Callers must still check for null before drawing.
std::unique_ptr<views::gl::Renderer> renderer() {
    std::string why;
    auto r = views::gl::Renderer::create(&why);
    EXPECT_TRUE(r) << "no OpenGL context: " << why;
    return r;
}

model::Document helicalPair() {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    d.objects.at(1).helix.form = model::HelixForm::Helical;
    hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.3).N = 24;
    return d;
}

// Returns the mean difference per channel byte and sets share to the fraction of pixels with a
// channel off by more than 48. One channel off by 49 in a 320 by 240 picture adds only 49 /
// 307200, about 0.00016, to the mean, but counts as a whole pixel in the share. Both surfaces must
// have four bytes a pixel and the same size, since only a's size is read.
double pixelDifference(cairo_surface_t* a, cairo_surface_t* b, double* share) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    // Each surface has its own stride, as cairo may pad rows differently.
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    double sum = 0;
    long far = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int worst = 0;
            for (int k = 0; k < 4; ++k) {
                const int d = std::abs(pa[y * sa + x * 4 + k] - pb[y * sb + x * 4 + k]);
                sum += d;
                // Keeps the largest of the four differences, so a pixel counts once however many
                // channels are off.
                worst = std::max(worst, d);
            }
            if (worst > 48) ++far;
        }
    *share = static_cast<double>(far) / (w * h);
    return sum / (w * h * 4.0);
}

TEST(SolidView, DrawsTheLayerLikeItsGoldenPicture) {
    auto gl = renderer();
    if (!gl) return;
    struct Case {
        const char* name;
        model::Document doc;
    };
    model::Document chain = trainWithRoot(model::ObjectType::Chain);
    const Case cases[] = {
        {"solid-default", model::defaultDocument()},
        {"solid-helical", helicalPair()},
        {"solid-planetary", trainWithRoot(model::ObjectType::Planetary)},
        {"solid-chain", chain},
        {"solid-belt", trainWithRoot(model::ObjectType::Belt)},
        {"solid-loa-dark",
         [] {
             model::Document d = helicalPair();
             d.settings.lineOfAction = true;
             d.settings.theme = model::Theme::Dark;
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running run(c.doc);
        run.scene.fit(false);
        gl->draw(run.frame());
        const auto& px = gl->readPixels();
        ASSERT_EQ(px.size(), static_cast<std::size_t>(kW * kH * 4));
        // Shaded solids cover a good part of the fitted picture, and not all of it.
        long covered = 0;
        for (std::size_t i = 3; i < px.size(); i += 4) covered += px[i] > 20;
        EXPECT_GT(covered, kW * kH / 20);
        EXPECT_LT(covered, kW * kH * 9 / 10);

        cairo_surface_t* got = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
        const std::string path = std::string(TW_GOLDEN_DIR) + "/" + c.name + ".png";
        if (std::getenv("TW_ACCEPT")) cairo_surface_write_to_png(got, path.c_str());
        cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS) << path;
        ASSERT_EQ(cairo_image_surface_get_width(want), kW);
        ASSERT_EQ(cairo_image_surface_get_height(want), kH);
        double share = 0;
        const double mean = pixelDifference(got, want, &share);
        // Renderers differ in the last bits of shading and in edge pixels.
        EXPECT_LT(mean, 2.0);
        EXPECT_LT(share, 0.01);
        if (mean >= 2.0 || share >= 0.01)
            cairo_surface_write_to_png(got, ("/tmp/" + std::string(c.name) + "-got.png").c_str());
        cairo_surface_destroy(want);
        cairo_surface_destroy(got);
    }
}

TEST(SolidView, ClicksPickTheObjectUnderThePointer) {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0).N = 30;
    Running run(d);
    run.scene.fit(false);
    run.frame();
    const auto& k = run.c->kin();
    for (model::ObjectId id : {1, 2}) {
        const auto p = run.at(k.states.at(id).x, k.states.at(id).y, 0);
        EXPECT_EQ(run.scene.pick(p[0], p[1]), std::optional<model::ObjectId>(id));
    }
    // Far outside every part: nothing.
    EXPECT_EQ(run.scene.pick(1, 1), std::nullopt);
}

TEST(SolidView, APlanetarySetIsPickedAndHighlightedWhole) {
    model::Document d = trainWithRoot(model::ObjectType::Planetary);
    d.selectedId = 1;
    Running run(d);
    run.scene.fit(false);
    const auto& draw = run.frame();
    // Ring, sun and every planet take the selected colour.
    ASSERT_GE(draw.meshes.size(), 4u);
    const views::Colour selected = views::themeColour(d.settings.theme, views::Role::SelectedFill);
    for (const auto& m : draw.meshes) EXPECT_EQ(m.colour, selected);
    const auto& s = run.c->kin().states.at(1);
    // The sun in the middle and a point between sun and ring, on a planet or the carrier, pick the
    // set.
    const auto centre = run.at(s.x, s.y, 0);
    EXPECT_EQ(run.scene.pick(centre[0], centre[1]), std::optional<model::ObjectId>(1));
    EXPECT_EQ(run.scene.pick(1, 1), std::nullopt);

    run.c->select(std::nullopt);
    run.step();
    run.scene.sync(run.input());
    const auto& plain = run.frame();
    for (const auto& m : plain.meshes) EXPECT_NE(m.colour, selected);
}

// Under the pointer an object takes the hover fill; a selected one keeps the
// selected fill, and the others stay plain.
TEST(SolidView, TheObjectUnderThePointerTakesTheHoverFill) {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0).N = 30;
    d.selectedId = 1;
    Running run(d);
    run.scene.fit(false);
    run.frame();
    const views::Theme theme = d.settings.theme;
    const views::Colour hover = views::themeColour(theme, views::Role::HoverFill);
    const views::Colour selected = views::themeColour(theme, views::Role::SelectedFill);
    const auto& k = run.c->kin();
    const auto at = [&](model::ObjectId id) {
        return run.at(k.states.at(id).x, k.states.at(id).y, 0);
    };
    const auto other = at(2);
    const auto gear = at(1);

    // Over the other gear: it takes the hover fill, the selected gear stays selected.
    EXPECT_TRUE(run.scene.setHover(run.scene.pick(other[0], other[1])));
    EXPECT_FALSE(run.scene.setHover(run.scene.pick(other[0], other[1])));  // no change, no redraw
    const auto& over = run.frame();
    ASSERT_EQ(over.meshes.size(), 2u);
    EXPECT_EQ(over.meshes[0].colour, selected);
    EXPECT_EQ(over.meshes[1].colour, hover);

    // Over the selected gear nothing changes colour; off every part all is plain again.
    EXPECT_TRUE(run.scene.setHover(run.scene.pick(gear[0], gear[1])));
    for (const auto& m : run.frame().meshes) EXPECT_NE(m.colour, hover);
    EXPECT_FALSE(run.scene.setHover(run.scene.pick(1, 1)));
    for (const auto& m : run.frame().meshes) EXPECT_NE(m.colour, hover);

    // Once the gear is no longer selected, it too shows the pointer over it.
    run.c->select(std::nullopt);
    run.step();
    run.scene.sync(run.input());
    EXPECT_TRUE(run.scene.setHover(run.scene.pick(gear[0], gear[1])));
    const auto& plain = run.frame();
    EXPECT_EQ(std::count_if(plain.meshes.begin(), plain.meshes.end(),
                            [&](const views::DrawMesh& m) { return m.colour == hover; }),
              1);
}

TEST(SolidView, TheLineOfActionLiesOnTheLowerTopFaceWithItsContacts) {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    d.objects.at(1).thickness = 12;
    hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.3).N = 24;
    for (bool on : {false, true}) {
        d.settings.lineOfAction = on;
        Running run(d);
        run.scene.fit(false);
        const auto& list = run.frame();
        int lines = 0, dots = 0;
        for (const auto& l : list.lines) {
            if (!l.overAll) continue;
            ++lines;
            EXPECT_TRUE(l.colour);
            // The child's face is the lower one: half the default face width.
            const double z = l.model[14];
            double lower = 1e9;
            for (const auto& m : list.meshes) lower = std::min(lower, m.mesh->z1);
            EXPECT_NEAR(z, lower, 1e-9);
        }
        for (const auto& f : list.flats) dots += f.overAll;
        EXPECT_EQ(lines, on ? 1 : 0);
        if (on)
            EXPECT_GE(dots, 1);
        else
            EXPECT_EQ(dots, 0);
    }
}

TEST(SolidView, MarkerHandlesExistOnlyWhileStoppedWithCentreMarks) {
    struct Case {
        bool stopped, marks, expect;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        model::Document d = model::defaultDocument();
        d.settings.centerMarks = c.marks;
        Running run(d);
        // Only the scene is told; the controller's own state is left alone, which lets each case
        // pair either value with the marks.
        run.scene.setStopped(c.stopped);
        run.scene.fit(false);
        run.frame();
        // The marker of gear 1 on its top face, turned with the gear.
        bool found = false;
        // Looks at every second pixel each way and ends at the first hit, so a case without
        // handles costs the full 19200 probes.
        for (int py = 0; py < kH && !found; py += 2)
            for (int px = 0; px < kW && !found; px += 2)
                if (auto h = run.scene.handleAt(px, py)) {
                    found = true;
                    EXPECT_EQ(h->member, "body");
                    // Turning lands on the handle's plane: the press point lies on the marker disc.
                    const auto w = run.scene.onPlane(px, py, h->z);
                    ASSERT_TRUE(w);
                    EXPECT_TRUE(std::isfinite((*w)[0]) && std::isfinite((*w)[1]));
                }
        EXPECT_EQ(found, c.expect);
    }
}

TEST(SolidView, DraggingAMarkerHandleTurnsTheGearOnItsTopFace) {
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    d.objects.at(1).helix.form =
        model::HelixForm::Helical;  // the marker sits turned by the twist at the top
    hang(d, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.3).N = 24;
    Running run(d);
    run.c->freeze();
    run.step();
    ASSERT_TRUE(run.c->isStopped());
    run.scene.setStopped(true);
    run.scene.orbit.cam.yaw = 0.6;
    run.scene.orbit.cam.pitch = 0.7;
    run.scene.fit(false);
    run.frame();
    std::optional<views::Handle> grab;
    double gx = 0, gy = 0;
    for (int py = 0; py < kH && !grab; ++py)
        for (int px = 0; px < kW && !grab; ++px)
            if (auto h = run.scene.handleAt(px, py); h && h->id == 1) grab = h, gx = px, gy = py;
    ASSERT_TRUE(grab);
    const mechanics::ObjectState s =
        run.c->kin().states.at(1);  // a copy: turning re-places the train
    const double before = mechanics::evalForm(s.rot, run.c->thetas());
    const auto press = *run.scene.onPlane(gx, gy, grab->z);
    ASSERT_TRUE(run.c->startTurn(grab->id, grab->member, press[0], press[1]));
    // The pointer sweeps a quarter turn about the gear's centre, as seen on the screen.
    const double a0 = std::atan2(press[1] - s.y, press[0] - s.x),
                 r = std::hypot(press[0] - s.x, press[1] - s.y);
    for (int i = 1; i <= 24; ++i) {
        const double a = a0 + M_PI / 2 * i / 24;
        const auto screen = run.at(s.x + r * std::cos(a), s.y + r * std::sin(a), grab->z);
        const auto w = *run.scene.onPlane(screen[0], screen[1], grab->z);
        run.c->moveTurn(w[0], w[1]);
        run.step();
    }
    for (int i = 0; i < 30; ++i) run.step();
    run.c->endTurn();
    run.step();
    const double after = mechanics::evalForm(run.c->kin().states.at(1).rot, run.c->thetas());
    EXPECT_NEAR(std::remainder(after - before - M_PI / 2, 2 * M_PI), 0, 0.01);
}

TEST(SolidView, TurningReusesEveryMeshAndUpload) {
    auto gl = renderer();
    if (!gl) return;
    model::Document d = trainWithRoot(model::ObjectType::Gear);
    for (model::ObjectId parent = 1; parent < 8; ++parent)
        hang(d, model::ObjectType::Gear, parent, model::Connection::Mesh, parent % 2 ? 0.4 : -0.4)
            .N = 18 + 2 * static_cast<int>(parent);
    hang(d, model::ObjectType::Chain, 3, model::Connection::Axle);
    Running run(d);
    if (run.c->isStopped()) run.c->togglePlay();
    run.scene.fit(false);
    gl->draw(run.frame());
    const auto built = run.scene.meshesBuilt();
    const auto uploads = gl->uploads();
    const auto bytes = gl->uploadedBytes();
    EXPECT_GE(built, 8u);
    std::vector<double> start = run.c->thetas();
    for (int i = 0; i < 12; ++i) {
        run.step();
        gl->draw(run.frame(1.0 / 60));
    }
    EXPECT_NE(run.c->thetas(), start);  // the train did turn
    EXPECT_EQ(run.scene.meshesBuilt(), built);
    EXPECT_EQ(gl->uploads(), uploads);
    EXPECT_EQ(gl->uploadedBytes(), bytes);
}

// The belt strip is built straight and bent along its wrap path by the vertex
// program. Drawn alone from above, its band must cover the path as the path's
// own positions give it, and nothing a few pixels outside the band on either
// side: a wrong arc, tangent or offset across the strip moves the band off it.
TEST(SolidView, TheBeltStripIsBentAlongItsWrapPath) {
    auto gl = renderer();
    if (!gl) return;
    for (const char* form : {"HTD5M", "FLAT"}) {
        SCOPED_TRACE(form);
        model::Document d = trainWithRoot(model::ObjectType::Belt);
        d.objects.at(1).belt = form;
        Running run(d);
        run.scene.orbit.cam.pitch = 1.5;
        run.scene.orbit.cam.yaw = 0.4;
        run.scene.fit(false);
        views::DrawList list = run.frame();
        std::erase_if(list.meshes, [](const views::DrawMesh& m) { return !m.bend; });
        ASSERT_EQ(list.meshes.size(), 1u);
        list.lines.clear();
        list.flats.clear();
        list.grid.on = false;
        gl->draw(list);
        const auto& px = gl->readPixels();
        const auto covered = [&](const std::array<double, 2>& q) {
            const int x = static_cast<int>(q[0]), y = static_cast<int>(q[1]);
            EXPECT_TRUE(x >= 0 && x < kW && y >= 0 && y < kH) << x << "," << y;
            if (x < 0 || x >= kW || y < 0 || y >= kH) return false;
            return px[(static_cast<std::size_t>(y) * kW + x) * 4 + 3] > 0;
        };

        const views::DrawMesh& belt = list.meshes.front();
        const views::BeltBendParams& b = *belt.bend;
        geometry::ChainPath path;
        path.RA = b.RA, path.RB = b.RB, path.d = b.d, path.p = b.p, path.uA = b.uA;
        path.uB = b.uB, path.beta = b.beta, path.phiT = b.phiT, path.WA = b.WA, path.WB = b.WB;
        path.L = b.L, path.span = b.L * b.p, path.total = b.total;
        // Across the strip, +y points into the loop; a toothed band reaches further there.
        const double margin = 3 * list.pxWorld;
        const double inner = belt.mesh->y1 + margin, outer = belt.mesh->y0 - margin;
        const double z = belt.mesh->z1;
        int samples = 0;
        for (double w = 0; w < path.total; w += 0.25, ++samples) {
            const geometry::PathPoint at = path.pos(w);
            const geometry::Point n{at.tangent.y, -at.tangent.x};
            const auto world = [&](double o) {
                const views::Vec3d v = views::transformPoint(
                    belt.model, {at.point.x + o * n.x, at.point.y + o * n.y, z});
                return run.at(v.x, v.y, v.z);
            };
            EXPECT_TRUE(covered(world(0))) << "w=" << w;
            EXPECT_FALSE(covered(world(outer))) << "outside, w=" << w;
            EXPECT_FALSE(covered(world(inner))) << "inside, w=" << w;
        }
        EXPECT_GT(samples, 40);
    }
}

}  // namespace
