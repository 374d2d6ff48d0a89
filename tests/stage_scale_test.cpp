// The stage drawn at device pixels for a HiDPI window: the window's scale
// folded into the map, hairlines one device pixel, wider lines and dashes
// keeping their size on screen.
#include <gtest/gtest.h>

#include <cmath>

#include "mechanics/kinematics.h"
#include "views/cairo/cairo_canvas.h"
#include "views/scene.h"

namespace {

using namespace tw;
using namespace tw::views;
namespace mech = tw::mechanics;

// The default design drawn on an image `scale` times the surface's size,
// the surface fitted to the design.
Image drawn(int width, int height, double scale, const ViewFlags& flags) {
    const model::Document doc = model::defaultDocument();
    mech::GeometryCache cache;
    const auto geo = mech::computeLayout(doc, cache);
    const auto kin = mech::placeObjects(doc, geo);
    ViewFrame frame;
    frame.setSurfaceSize(width, height);
    if (auto b = designBounds(geo, kin)) frame.setView(*b, false);
    Scene scene;
    scene.setFlags(flags);
    const auto ctx = displayContext(doc.settings);
    scene.sync(doc, geo, kin, ctx);
    std::vector<double> thetas;
    mech::advanceDrives(doc, thetas, 0.2, 1);
    scene.frame(doc, geo, kin, thetas, ctx, frame.pxPerUnit());
    ImageCanvas image(static_cast<int>(width * scale), static_cast<int>(height * scale));
    StageView view = stageView(frame, width, height);
    view.scale = scale;
    scene.draw(image.canvas(), view);
    return image.image();
}

// How many pixels differ between two pictures of one size.
std::size_t differing(const Image& a, const Image& b) {
    std::size_t n = 0;
    for (std::size_t k = 0; k + 3 < a.rgba.size(); k += 4)
        n += a.rgba[k] != b.rgba[k] || a.rgba[k + 1] != b.rgba[k + 1] ||
             a.rgba[k + 2] != b.rgba[k + 2];
    return n;
}

TEST(StageScale, AtScaleTwoBodiesAndOutlinesAreTheTwiceSizePicture) {
    // Bodies and their hairline outlines only: at scale 2 they are exactly
    // what a surface of twice the size draws, outlines one device pixel.
    for (Theme theme : {Theme::Light, Theme::Dark, Theme::Blueprint}) {
        ViewFlags bare;
        bare.theme = theme;
        bare.hideGrid = bare.hideGuides = bare.hideLabels = bare.hideMarks = true;
        const Image hidpi = drawn(320, 240, 2, bare), twice = drawn(640, 480, 1, bare);
        ASSERT_EQ(hidpi.width, 640);
        ASSERT_EQ(hidpi.height, 480);
        EXPECT_EQ(differing(hidpi, twice), 0u) << static_cast<int>(theme);
    }
}

TEST(StageScale, HairlinesThinWiderLinesKeepTheirSizeOnScreen) {
    // With everything shown, the grid and outlines (hairlines) are drawn as at
    // twice the size, but the guides' dashes and the labels keep their size
    // on screen, so the pictures part there, and only there.
    const ViewFlags all;
    const Image hidpi = drawn(320, 240, 2, all), twice = drawn(640, 480, 1, all);
    const std::size_t apart = differing(hidpi, twice);
    EXPECT_GT(apart, 0u);
    // Much less than the scale-1 picture blown up: that one is soft along every edge.
    const Image small = drawn(320, 240, 1, all);
    Image blown;
    blown.width = 640;
    blown.height = 480;
    blown.rgba.resize(640u * 480u * 4u);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 4; ++c)
                blown.rgba[(static_cast<std::size_t>(y) * 640 + x) * 4 + c] =
                    small.rgba[(static_cast<std::size_t>(y / 2) * 320 + x / 2) * 4 + c];
    EXPECT_LT(apart * 2, differing(blown, twice));
}

TEST(StageScale, AnUnusableScaleIsTakenAsOne) {
    for (double bad : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
        StageView v;
        v.scale = bad;
        EXPECT_EQ(strokeWidth(1, v), 1) << bad;
        EXPECT_EQ(surfaceToDevice(v), Affine{}) << bad;
    }
    StageView two;
    two.scale = 2;
    EXPECT_EQ(strokeWidth(0.5, two), 0.25);  // a hairline, in device pixels
    EXPECT_EQ(strokeWidth(2.2, two), 2.2);   // a wide line, on screen
}

}  // namespace
