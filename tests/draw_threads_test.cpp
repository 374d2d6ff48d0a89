// The canvas's helper threads change how a frame's drawings are shared out,
// never what lands in the pixels: a busy design drawn on one thread and on
// two or more, frame after frame, gives the same bytes. Run under
// ThreadSanitizer by scripts/test, these also show the threads share nothing
// unguarded.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/document_files.h"
#include "mechanics/kinematics.h"
#include "train_fixtures.h"
#include "views/cairo/cairo_canvas.h"
#include "views/scene.h"

namespace {

using namespace tw;
using namespace tw::views;
namespace mech = tw::mechanics;

// A turning design drawn frame after frame on one canvas.
class Turning {
  public:
    explicit Turning(model::Document doc) : doc_(std::move(doc)) {
        geo_ = mech::computeLayout(doc_, cache_);
        kin_ = mech::placeObjects(doc_, geo_);
        scene_.setFlags(viewFlags(doc_.settings));
        ctx_ = displayContext(doc_.settings);
        scene_.sync(doc_, geo_, kin_, ctx_);
    }
    // Draws the next frame (a sixtieth of a second on) at `scale` device
    // pixels per surface pixel, the surface fitted to the design.
    void frame(ImageCanvas& image, double scale = 1) {
        const int w = static_cast<int>(image.width() / scale),
                  h = static_cast<int>(image.height() / scale);
        ViewFrame view;
        view.setSurfaceSize(w, h);
        if (auto b = designBounds(geo_, kin_)) view.setView(*b, false);
        mech::advanceDrives(doc_, thetas_, 1.0 / 60, 1);
        scene_.frame(doc_, geo_, kin_, thetas_, ctx_, view.pxPerUnit());
        StageView sv = stageView(view, w, h);
        sv.scale = scale;
        scene_.draw(image.canvas(), sv);
    }

  private:
    model::Document doc_;
    mech::GeometryCache cache_;
    mech::Geo geo_;
    mech::Kin kin_;
    Scene scene_;
    DisplayContext ctx_;
    std::vector<double> thetas_;
};

model::Document mixedDesign() {
    auto read = app::loadDocumentFile(std::string(TW_DESIGNS_DIR) + "/mixed-100.tw");
    EXPECT_TRUE(static_cast<bool>(read)) << "mixed-100.tw";
    return read ? *read : model::defaultDocument();
}

TEST(DrawThreads, MoreThreadsPaintWhatOneDoes) {
    // Each canvas keeps its own coverage, so each sees a frame as the
    // window would: the first frames scan-convert everything,
    // the later ones paint kept coverage for what stands still.
    for (int threads = 2; threads <= CairoCanvas::kMostDrawThreads; ++threads) {
        Turning one(mixedDesign()), more(mixedDesign());
        ImageCanvas a(480, 320), b(480, 320);
        a.setThreads(1);
        b.setThreads(threads);
        for (int f = 0; f < 4; ++f) {
            one.frame(a);
            more.frame(b);
            const Image x = a.image(), y = b.image();
            ASSERT_EQ(x.rgba.size(), y.rgba.size());
            std::size_t differ = 0;
            for (std::size_t k = 0; k < x.rgba.size(); ++k) differ += x.rgba[k] != y.rgba[k];
            EXPECT_EQ(differ, 0u) << threads << " threads, frame " << f;
        }
    }
}

TEST(DrawThreads, TheThreadCountMayChangeBetweenFrames) {
    // One canvas going from one thread count to another, against a canvas
    // that stays on one: helpers started, left idle, started on top of
    // those already there and used again.
    Turning changing(model::defaultDocument()), steady(model::defaultDocument());
    ImageCanvas a(320, 240), b(320, 240);
    b.setThreads(1);
    for (int threads : {2, 1, 2, 4, 3, 1, 8, 5, 2, 8}) {
        a.setThreads(threads);
        changing.frame(a);
        steady.frame(b);
        EXPECT_EQ(a.image().rgba, b.image().rgba) << threads << " threads";
    }
}

// Two designs drawn through frames that turn, stand, pan and zoom: every
// kind of drawing, the overlays, and racks in each end mode (a cut rack's
// body is remade each frame; a fading one paints through a gradient).
void keyedFrames(const std::function<void(const std::string& what, Scene&, const StageView&)>& f) {
    model::Document racks = tw::testing::trainWithRoot(model::ObjectType::Gear);
    tw::testing::hang(racks, model::ObjectType::Rack, 1, model::Connection::Mesh, -1.5707963);
    tw::testing::hang(racks, model::ObjectType::Rack, 1, model::Connection::Mesh, 1.5707963)
        .display = model::RackEnds::Length;
    tw::testing::hang(racks, model::ObjectType::Rack, 1, model::Connection::Mesh, 0.4).display =
        model::RackEnds::Cut;
    racks.settings.lineOfAction = true;
    racks.selectedId = 2;
    model::Document mixed = mixedDesign();
    mixed.settings.lineOfAction = true;
    if (!mixed.objects.empty()) mixed.selectedId = mixed.objects.rbegin()->first;
    for (const auto& [name, doc0] : {std::pair{"racks", racks}, std::pair{"mixed", mixed}}) {
        model::Document doc = doc0;
        mech::GeometryCache cache;
        const mech::Geo geo = mech::computeLayout(doc, cache);
        const mech::Kin kin = mech::placeObjects(doc, geo);
        Scene scene;
        scene.setFlags(viewFlags(doc.settings));
        const DisplayContext ctx = displayContext(doc.settings);
        scene.sync(doc, geo, kin, ctx);
        ViewFrame view;
        view.setSurfaceSize(400, 280);
        if (auto b = designBounds(geo, kin)) view.setView(*b, false);
        StageView sv = stageView(view, 400, 280);
        std::vector<double> thetas;
        struct Step {
            const char* what;
            bool turn;
            double panPx, zoom;
        };
        const Step steps[] = {{"turning", true, 0, 1},      {"turning on", true, 0, 1},
                              {"standing", false, 0, 1},    {"standing on", false, 0, 1},
                              {"panned", false, 37, 1},     {"turning after", true, 0, 1},
                              {"zoomed in", false, 0, 1.6}, {"turning zoomed", true, 0, 1}};
        for (const Step& step : steps) {
            if (step.turn || thetas.empty()) mech::advanceDrives(doc, thetas, 1.0 / 60, 1);
            sv.x0 -= step.panPx * sv.s;
            sv.y1 += 0.4 * step.panPx * sv.s;
            sv.s /= step.zoom;
            scene.frame(doc, geo, kin, thetas, ctx, 1 / sv.s);
            f(std::string(name) + ": " + step.what, scene, sv);
        }
    }
}

// A canvas that holds the scene to its promise: a path drawn under a key
// that names one drawn before, with the same version, is the same path.
class PromiseCanvas final : public Canvas {
  public:
    std::size_t keyed = 0, broken = 0;
    int width() const override { return 400; }
    int height() const override { return 280; }
    void clear(const Colour&) override {}
    void save() override {}
    void restore() override {}
    void transform(const Affine&) override {}
    void setMatrix(const Affine&) override {}
    Affine matrix() const override { return {}; }
    void clipRect(double, double, double, double) override {}
    void fill(const Path& p, const Paint&, FillRule, DrawKey key) override { check(p, key); }
    void stroke(const Path& p, const Paint&, const StrokeStyle&, DrawKey key) override {
        check(p, key);
    }
    void beginGroup() override {}
    void endGroup(double) override {}

  private:
    void check(const Path& p, DrawKey key) {
        if (!key) return;
        ++keyed;
        auto [it, fresh] = seen_.try_emplace(key.id, key.version, p);
        if (fresh) return;
        if (it->second.first == key.version &&
            (it->second.second.ops() != p.ops() || it->second.second.points() != p.points()))
            ++broken;
        it->second = {key.version, p};
    }
    std::map<std::uint64_t, std::pair<std::uint64_t, Path>> seen_;
};

TEST(KeptDrawings, AKeyNamesOnePathUntilItsVersionMovesOn) {
    // What lets a backend keep anything: held to, frame after frame, for every
    // path the scene names (the grid, guides, copies, remade bodies, overlays).
    PromiseCanvas canvas;
    keyedFrames([&](const std::string& what, Scene& scene, const StageView& sv) {
        const std::size_t broken = canvas.broken;
        scene.draw(canvas, sv);
        EXPECT_EQ(canvas.broken, broken) << what;
    });
    EXPECT_GT(canvas.keyed, 1000u);
}

TEST(KeptDrawings, ACanvasThatKeptEarlierFramesPaintsWhatAFreshOneDoes) {
    // The canvas paints what it kept under a key that did not move on; the
    // fresh canvas keeps nothing, so an earlier frame's picture shows here.
    ImageCanvas kept(400, 280);
    keyedFrames([&](const std::string& what, Scene& scene, const StageView& sv) {
        scene.draw(kept.canvas(), sv);
        ImageCanvas fresh(400, 280);
        scene.draw(fresh.canvas(), sv);
        EXPECT_EQ(kept.image().rgba, fresh.image().rgba) << what;
    });
    EXPECT_GT(kept.keptPaths(), 0u);
}

}  // namespace
