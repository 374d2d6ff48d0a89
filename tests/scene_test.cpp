// The 2D scene without pixels: which drawings a change rebuilds, how the
// selection marks entries, what a click hits, the stored view flags, and the
// guide clipping that keeps huge guide circles cheap, and the detail a frame
// draws at.
#include <gtest/gtest.h>

#include <cmath>

#include "app/controller.h"
#include "mechanics/kinematics.h"
#include "output/wheel_set.h"
#include "tests/train_fixtures.h"
#include "views/scene.h"

namespace tw::views {
namespace {

namespace mech = tw::mechanics;

// A document laid out and placed the way the controller does after each edit,
// with one cache kept across edits so unchanged outlines keep their identity.
struct Stage {
    model::Document doc;
    mech::GeometryCache cache;
    mech::Geo geo;
    mech::Kin kin;
    Scene scene;
    std::vector<double> thetas;

    void refresh() {
        geo = mech::computeLayout(doc, cache);
        kin = mech::placeObjects(doc, geo);
        scene.setFlags(viewFlags(doc.settings));
        scene.sync(doc, geo, kin, displayContext(doc.settings));
        thetas.assign(doc.drives.size(), 0.3);
        scene.frame(doc, geo, kin, thetas, displayContext(doc.settings), 0.1);
    }
};

model::Document mixedTrain() {
    auto doc = testing::trainWithRoot(model::ObjectType::Gear);                     // 1
    testing::hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0);     // 2
    testing::hang(doc, model::ObjectType::Gear, 2, model::Connection::Axle).N = 9;  // 3, a layer up
    testing::hang(doc, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.2);  // 4
    auto& chain =
        testing::hang(doc, model::ObjectType::Chain, 2, model::Connection::Axle);  // 5, a layer up
    chain.angle = 2;
    testing::hang(doc, model::ObjectType::Belt, 1, model::Connection::Axle);  // 6
    return doc;
}

TEST(SceneRebuild, EditingOneObjectRebuildsOnlyItsDrawing) {
    Stage s;
    s.doc = mixedTrain();
    s.refresh();
    const std::size_t all = s.scene.rebuilds();
    EXPECT_EQ(all, s.doc.objects.size());
    EXPECT_EQ(s.scene.drawOrder().size(), s.doc.objects.size());

    // A frame with nothing changed, and a sync with nothing changed, rebuild nothing.
    s.refresh();
    EXPECT_EQ(s.scene.rebuilds(), all);

    // Each edit below touches one object; only that drawing is remade.
    struct Edit {
        model::ObjectId id;
        void (*apply)(model::DesignObject&);
    };
    const Edit edits[] = {
        {3, [](model::DesignObject& o) { o.N = 11; }},
        {1, [](model::DesignObject& o) { o.name = "Drive"; }},
        {4, [](model::DesignObject& o) { o.display = model::RackEnds::Cut; }},
        {5, [](model::DesignObject& o) { o.wheels[1].N = 14; }},
        {6, [](model::DesignObject& o) { o.wheels[0].hole.d = 3; }},
    };
    std::size_t expected = all;
    for (const auto& e : edits) {
        e.apply(s.doc.objects.at(e.id));
        s.refresh();
        ++expected;
        EXPECT_EQ(s.scene.rebuilds(), expected) << "edit of #" << e.id;
    }

    // Selection only marks; the unit system and the labels setting remake every drawing.
    s.doc.selectedId = 2;
    s.refresh();
    EXPECT_EQ(s.scene.rebuilds(), expected);
    s.doc.settings.unitSystem = model::UnitSystem::Imperial;
    s.refresh();
    EXPECT_EQ(s.scene.rebuilds(), expected + all);
    s.doc.settings.labels = false;
    s.refresh();
    EXPECT_EQ(s.scene.rebuilds(), expected + 2 * all);

    // Removing an object drops its drawing.
    s.doc.objects.erase(6);
    s.refresh();
    EXPECT_EQ(s.scene.drawOrder().size(), s.doc.objects.size());
}

TEST(SceneMarks, SelectionRelationAndVisibility) {
    Stage s;
    s.doc = mixedTrain();
    s.doc.selectedId = 2;
    s.refresh();
    EXPECT_TRUE(s.scene.isSelected(2));
    for (model::ObjectId id : {1, 2, 3, 5}) EXPECT_TRUE(s.scene.isRelated(id)) << id;
    for (model::ObjectId id : {4, 6}) EXPECT_FALSE(s.scene.isRelated(id)) << id;
    for (model::ObjectId id : {1, 2, 3, 4, 5, 6}) EXPECT_FALSE(s.scene.isDimmed(id));

    // Layers: 1, 2, 4 and 6 on layer 0 (6 hangs on 1's axle: layer 1), 3 and 5 on layer 1.
    s.doc.settings.visibility = model::Visibility::Level;
    s.refresh();
    for (model::ObjectId id : {1, 2, 4}) EXPECT_FALSE(s.scene.isDimmed(id)) << id;
    for (model::ObjectId id : {3, 5, 6}) EXPECT_TRUE(s.scene.isDimmed(id)) << id;
    // Objects on higher layers are drawn later.
    const auto order = s.scene.drawOrder();
    const auto pos = [&](model::ObjectId id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    EXPECT_LT(pos(4), pos(3));

    s.doc.selectedId.reset();  // nothing selected: layer 0 is the one shown
    s.refresh();
    EXPECT_FALSE(s.scene.isDimmed(1));
    EXPECT_TRUE(s.scene.isDimmed(3));

    s.doc.settings.visibility = model::Visibility::Object;
    s.doc.selectedId = 4;
    s.refresh();
    for (model::ObjectId id : {1, 2, 3, 5, 6}) EXPECT_TRUE(s.scene.isDimmed(id)) << id;
    EXPECT_FALSE(s.scene.isDimmed(4));
}

TEST(SceneHit, ClicksFindBodiesButNotHoles) {
    Stage s;
    s.doc = testing::trainWithRoot(model::ObjectType::Gear);  // N15 m2, a 5 mm bore at the origin
    auto& screws = s.doc.objects.at(1).screws;
    screws.count = 4;
    screws.r = 7.5;
    screws.d = 2;
    s.refresh();
    const double px = 0.05;
    // Points are given in the gear's own frame; the gear has turned with the drive.
    const double turn = mech::evalForm(s.kin.states.at(1).rot, s.thetas);
    auto hit = [&](Point p) { return s.scene.hitTest(geometry::rotatePoint(p, turn), px); };

    ASSERT_TRUE(hit({0, -6}));  // solid body between bore and screw ring
    EXPECT_EQ(hit({0, -6})->id, 1);
    EXPECT_EQ(hit({0, -6})->kind, ElementKind::Body);
    // The bore and a screw hole are openings; the space far outside is empty.
    const auto bore = hit({1.4, 1.4});
    EXPECT_FALSE(bore && bore->kind == ElementKind::Body);
    const auto screw = hit({7.5, 0});
    EXPECT_FALSE(screw && screw->kind == ElementKind::Body);
    EXPECT_FALSE(hit({60, 60}));
    // A guide circle is part of the gear: the reference circle between two teeth still selects it.
    EXPECT_TRUE(hit({15 * std::cos(0.5), 15 * std::sin(0.5)}));

    // Hidden guides are not hit: a point on the reference circle in a tooth space misses.
    s.doc.settings.guides = false;
    s.refresh();
    ASSERT_FALSE(hit({0, -6}) == std::nullopt);
    const double space = geometry::kPi / 15;  // tooth 0 at angle 0: the first space is here
    const auto g = hit({16 * std::cos(space), 16 * std::sin(space)});
    EXPECT_FALSE(g);
}

TEST(SceneHit, MarkersCarryTheirMembers) {
    Stage s;
    s.doc = testing::trainWithRoot(model::ObjectType::Chain);
    s.refresh();
    const auto& st = s.kin.states.at(1);
    const auto decor = output::decorations(
        s.doc.objects.at(1), output::wheelSetGeometry(s.geo.objects.at(1)), s.doc.settings);
    ASSERT_EQ(decor.size(), 2u);
    const Point centres[2] = {{st.x, st.y}, {st.bx, st.by}};
    const double angles[2] = {mech::evalForm(st.A, s.thetas), mech::evalForm(st.B, s.thetas)};
    for (int i = 0; i < 2; ++i) {
        const auto& m = decor[static_cast<std::size_t>(i)].marker;
        const Point p = centres[i] + geometry::rotatePoint({m.x, m.y}, angles[i]);
        const auto h = s.scene.hitTest(p, 0.05);
        ASSERT_TRUE(h) << i;
        EXPECT_EQ(h->kind, ElementKind::Marker);
        EXPECT_EQ(h->member, i == 0 ? "A" : "B");
    }
}

// While the animation stands still a marker is a handle: a press in the 14 px
// ring around the dot (7 px beyond its edge) grabs it instead of the body.
TEST(SceneHit, StoppedMarkersGrabWithinTheirRing) {
    Stage s;
    s.doc = testing::trainWithRoot(model::ObjectType::Gear);
    s.refresh();
    const auto& st = s.kin.states.at(1);
    const auto decor = output::decorations(
        s.doc.objects.at(1), output::wheelSetGeometry(s.geo.objects.at(1)), s.doc.settings);
    ASSERT_FALSE(decor.empty());
    const auto& m = decor[0].marker;
    const double a = mech::evalForm(st.rot, s.thetas);
    const double px = 0.05;  // mm per pixel
    // A point on the tooth, `gap` pixels beyond the dot's edge along the radius.
    auto beyond = [&](double gap) {
        const double d = std::hypot(m.x, m.y) + m.r + gap * px;
        return Point{st.x + d * std::cos(a), st.y + d * std::sin(a)};
    };
    struct Case {
        bool handles;
        double gap;
        ElementKind kind;
    };
    for (const Case& c :
         {Case{false, 5, ElementKind::Body}, Case{true, 5, ElementKind::Marker},
          Case{true, 6.9, ElementKind::Marker}, Case{true, 7.5, ElementKind::Body}}) {
        s.scene.setHandles(c.handles);
        const auto h = s.scene.hitTest(beyond(c.gap), px);
        ASSERT_TRUE(h) << c.handles << " " << c.gap;
        EXPECT_EQ(h->kind, c.kind) << c.handles << " " << c.gap;
        EXPECT_EQ(h->id, 1u);
    }
}

TEST(SceneClick, SelectToggleAndClear) {
    const Hit gear{7, "", ElementKind::Body};
    struct Case {
        std::optional<ObjectId> selected;
        std::optional<Hit> hit;
        std::optional<ObjectId> after;
    };
    const Case cases[] = {
        {std::nullopt, gear, 7},          // click selects
        {3, gear, 7},                     // another object switches the selection
        {7, gear, std::nullopt},          // clicking the selected object clears
        {7, std::nullopt, std::nullopt},  // empty space clears
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(clickSelection(c.selected, c.hit), c.after);
}

TEST(SceneFlags, StoredTextRoundTrips) {
    model::Settings st;
    st.theme = model::Theme::Dark;
    st.grid = false;
    st.curveTypes = true;
    const ViewFlags f = viewFlags(st);
    EXPECT_EQ(f.theme, Theme::Dark);
    EXPECT_TRUE(f.hideGrid);
    EXPECT_FALSE(f.hideCurves);
    EXPECT_TRUE(f.hideNodes);
    EXPECT_EQ(viewClassText(f), "dark hide-grid hide-nodes hide-loa");
    EXPECT_EQ(parseViewClass(viewClassText(f)), f);
    EXPECT_EQ(parseViewClass("").theme, Theme::Blueprint);
    EXPECT_EQ(parseViewClass("hide-labels light").hideLabels, true);
    EXPECT_EQ(themeFromName("nonsense"), Theme::Blueprint);
}

// Arc length (px) from angle 0 to the start of each sub-path of a clipped circle.
std::vector<double> startAngles(const Path& p, Point c) {
    std::vector<double> out;
    std::size_t k = 0;
    for (auto op : p.ops()) {
        if (op == Path::Op::Move) {
            double a = std::atan2(p.points()[k].y - c.y, p.points()[k].x - c.x);
            if (a < -1e-9) a += 2 * geometry::kPi;
            out.push_back(a);
        }
        k += op == Path::Op::Curve ? 3 : op == Path::Op::Close ? 0 : 1;
    }
    return out;
}

TEST(GuideClip, CirclesKeepOnlyVisibleArcsAnchoredForDashes) {
    const double W = 400, H = 300;
    // Whole inside: one closed circle of quarter arcs.
    const Path whole = clipCircle(translation(200, 150), 50, W, H);
    EXPECT_EQ(std::count(whole.ops().begin(), whole.ops().end(), Path::Op::Curve), 4);
    // Far away, or too small: nothing.
    EXPECT_TRUE(clipCircle(translation(5000, 150), 50, W, H).empty());
    EXPECT_TRUE(clipCircle(translation(200, 150), 1e-12, W, H).empty());
    // Surrounding the whole surface: nothing crosses it, nothing is drawn.
    EXPECT_TRUE(clipCircle(translation(200, 150), 1e4, W, H).empty());

    // A circle of a kilometre radius at high zoom crossing the surface: a few arcs
    // only, each starting at a whole multiple of 180 px of arc length from angle 0.
    const double R = 1e6;
    const Affine m{1, 0, 0, 1, 200, 150 + R};  // its top passes through the middle of the surface
    const Path big = clipCircle(m, R, W, H);
    ASSERT_FALSE(big.empty());
    EXPECT_LT(big.ops().size(), 40u);
    for (double a : startAngles(big, {200, 150 + R})) {
        const double len = a * R / 180;
        EXPECT_NEAR(len, std::round(len), 1e-6);
    }
}

TEST(GuideClip, PolylinesClipAndAnchor) {
    const double W = 400, H = 300;
    // A line from far left to far right across the middle.
    const geometry::Polyline line{{-10000, 150}, {10000, 150}};
    const Path p = clipPolyline(Affine{}, line, false, W, H);
    ASSERT_EQ(p.ops().front(), Path::Op::Move);
    const Point start = p.points().front(), end = p.points().back();
    EXPECT_LE(start.x, -24);                                // moved back before the clip edge …
    EXPECT_GT(start.x, -24 - 180);                          // … by less than one anchor step
    EXPECT_NEAR(std::fmod(start.x + 10000, 180), 0, 1e-6);  // to a whole multiple of 180 px
    EXPECT_NEAR(end.x, W + 24, 1e-9);
    // Wholly outside: nothing.
    EXPECT_TRUE(clipPolyline(Affine{}, {{-500, -500}, {-400, -600}}, false, W, H).empty());
    // A closed square through the surface keeps one joined stretch.
    const geometry::Polyline square{{100, 100}, {300, 100}, {300, 1000}, {100, 1000}};
    const Path q = clipPolyline(Affine{}, square, true, W, H);
    EXPECT_EQ(std::count(q.ops().begin(), q.ops().end(), Path::Op::Move), 1);
}

// The same promise through the application controller, as the window runs it:
// an edit rebuilds the edited object's drawing only, frames rebuild nothing.
class SceneView final : public tw::app::View2d {
  public:
    Scene scene;
    void sync(const tw::app::SceneState& s) override {
        scene.sync(s.doc, s.geo, s.kin, s.ctx);
        scene.frame(s.doc, s.geo, s.kin, s.thetas, s.ctx, 0.1);
    }
    void step(double) override {}
    void frame(const tw::app::SceneState& s) override {
        scene.frame(s.doc, s.geo, s.kin, s.thetas, s.ctx, 0.1);
    }
    void setUnitSystem(bool) override {}
    std::array<double, 3> pose() const override { return {0, 0, 0.1}; }
    bool restore(double, double, double) override { return true; }
    void fitAll(bool) override {}
};

TEST(SceneRebuild, ControllerEditsAndFramesRebuildOnlyWhatChanged) {
    tw::app::ManualClock clock{1000};
    SceneView view;
    tw::app::Controller c(clock, tw::app::Frontend{&view, nullptr, nullptr, nullptr}, nullptr);
    c.replaceDocument(mixedTrain(), {.resetHistory = true, .fit = false});
    c.start();
    const std::size_t all = view.scene.rebuilds();
    ASSERT_GE(all, c.document().objects.size());

    for (int i = 0; i < 30; ++i) {
        clock.advance(16);
        c.frame(clock.now());
    }
    EXPECT_EQ(view.scene.rebuilds(), all) << "frames with nothing changed";

    c.edit("teeth:3", [](model::Document& d) { d.objects.at(3).N = 11; });
    EXPECT_EQ(view.scene.rebuilds(), all + 1);
    c.select(2);
    c.frame(clock.now() + 16);
    EXPECT_EQ(view.scene.rebuilds(), all + 1) << "selection only marks";
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(view.scene.rebuilds(), all + 2);
}

}  // namespace
namespace {

// A canvas that only counts the path operations it is asked to draw.
class CountingCanvas final : public Canvas {
  public:
    std::size_t ops = 0;
    int width() const override { return 1280; }
    int height() const override { return 820; }
    void clear(const Colour&) override {}
    void save() override { stack_.push_back(m_); }
    void restore() override {
        m_ = stack_.back();
        stack_.pop_back();
    }
    void transform(const Affine& m) override { m_ = compose(m_, m); }
    void setMatrix(const Affine& m) override { m_ = m; }
    Affine matrix() const override { return m_; }
    void clipRect(double, double, double, double) override {}
    void fill(const Path& p, const Paint&, FillRule, DrawKey) override { ops += p.ops().size(); }
    void stroke(const Path& p, const Paint&, const StrokeStyle&, DrawKey) override {
        ops += p.ops().size();
    }
    void beginGroup() override {}
    void endGroup(double) override {}

  private:
    Affine m_;
    std::vector<Affine> stack_;
};

// What drawing a stage costs at mm per pixel `s`, the view centred on the origin.
std::size_t opsDrawn(Stage& st, double s) {
    st.scene.frame(st.doc, st.geo, st.kin, st.thetas, displayContext(st.doc.settings), s);
    StageView v;
    v.s = s;
    v.x0 = -v.width / 2.0 * s;
    v.y1 = v.height / 2.0 * s;
    CountingCanvas c;
    st.scene.draw(c, v);
    return c.ops;
}

}  // namespace

TEST(SceneDetail, LinksAndTeethBelowAPixelAreDrawnAsTheirBand) {
    Stage st;
    st.doc = testing::trainWithRoot(model::ObjectType::Gear);
    auto& chain = testing::hang(st.doc, model::ObjectType::Chain, 1, model::Connection::Axle);
    chain.distanceTarget = 5000;  // some 800 links
    st.refresh();
    // Links of 6.35 mm at 1 mm a pixel are drawn one by one; at 20 mm a pixel
    // the chain is one band and the wheels' teeth their mean circles.
    const std::size_t fine = opsDrawn(st, 1), coarse = opsDrawn(st, 20);
    EXPECT_GT(fine, 20000u);
    EXPECT_LT(coarse * 20, fine);
    // Back at the finer view, every link is there again.
    EXPECT_EQ(opsDrawn(st, 1), fine);
}

TEST(SceneDetail, AFrameDrawsAtMostItsCapOfSegments) {
    for (const int gears : {40, 600}) {
        SCOPED_TRACE(gears);
        Stage st;
        st.doc = testing::trainWithRoot(model::ObjectType::Gear);
        for (int i = 0; i < gears; ++i)
            testing::hang(st.doc, model::ObjectType::Gear, 1, model::Connection::Axle).N = 400;
        st.refresh();
        // Teeth of 3 mm are 30 pixels at this view: none is below a pixel.
        const std::size_t drawn = opsDrawn(st, 0.1);
        if (gears == 40) {
            // Under the cap everything is drawn whole: each body filled and stroked.
            EXPECT_GT(drawn, 2u * 40 * 400 * 6);
        } else {
            EXPECT_LE(drawn, 2 * kFrameSegments);
        }
    }
}

}  // namespace tw::views
