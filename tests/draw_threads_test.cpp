// The canvas's helper thread changes how a frame's drawings are shared out,
// never what lands in the pixels: a busy design drawn on one thread and on
// two, frame after frame, gives the same bytes. Run under ThreadSanitizer by
// scripts/test, these also show the two threads share nothing unguarded.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/document_files.h"
#include "mechanics/kinematics.h"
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

TEST(DrawThreads, TwoThreadsPaintWhatOneDoes) {
    // Each canvas keeps its own coverage, so each sees a frame as the
    // window would: the first frames scan-convert everything,
    // the later ones paint kept coverage for what stands still.
    Turning one(mixedDesign()), two(mixedDesign());
    ImageCanvas a(480, 320), b(480, 320);
    a.setThreads(1);
    b.setThreads(2);
    for (int f = 0; f < 4; ++f) {
        one.frame(a);
        two.frame(b);
        const Image x = a.image(), y = b.image();
        ASSERT_EQ(x.rgba.size(), y.rgba.size());
        std::size_t differ = 0;
        for (std::size_t k = 0; k < x.rgba.size(); ++k) differ += x.rgba[k] != y.rgba[k];
        EXPECT_EQ(differ, 0u) << "frame " << f;
    }
}

TEST(DrawThreads, TheThreadCountMayChangeBetweenFrames) {
    // One canvas going from two threads to one and back, against a canvas
    // that stays on one: the helper started, left idle and used again.
    Turning changing(model::defaultDocument()), steady(model::defaultDocument());
    ImageCanvas a(320, 240), b(320, 240);
    b.setThreads(1);
    for (int threads : {2, 1, 2, 2}) {
        a.setThreads(threads);
        changing.frame(a);
        steady.frame(b);
        EXPECT_EQ(a.image().rgba, b.image().rgba) << threads << " threads";
    }
}

}  // namespace
