// The application icon as the icon theme shows it: every PNG size the build
// renders is square at its size, shows the gear's body filled, its bore open
// and the page around the teeth clear, at small sizes as at large ones.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/file_io.h"
#include "views/cairo/cairo_canvas.h"

#ifdef TW_ICON_DIR

namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel at(const tw::views::Image& img, double fx, double fy) {
    const int x = static_cast<int>(fx * img.width), y = static_cast<int>(fy * img.height);
    const unsigned char* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

class AppIcon : public ::testing::TestWithParam<int> {};

TEST_P(AppIcon, ShowsTheFilledGearWithItsBoreOpen) {
    const int size = GetParam();
    const std::string path =
        fmt::format("{}/{}x{}/org.toothwright.Desktop.png", TW_ICON_DIR, size, size);
    auto bytes = tw::app::readFile(path);
    ASSERT_TRUE(bytes) << path;
    auto img = tw::views::decodePng(*bytes);
    ASSERT_TRUE(img) << path;
    EXPECT_EQ(img->width, size);
    EXPECT_EQ(img->height, size);

    // The gear's tip circle spans about three quarters of the page, its root
    // circle half, its bore a fifth; the keyway points to the right.
    struct Spot {
        const char* what;
        double x, y;
        bool opaque;
    };
    const Spot spots[] = {
        {"bore", 0.5, 0.5, false},        {"body left", 0.32, 0.5, true},
        {"body above", 0.5, 0.32, true},  {"body below", 0.5, 0.68, true},
        {"page corner", 0.0, 0.0, false}, {"page edge", 0.99, 0.5, false},
    };
    for (const Spot& s : spots) {
        const Pixel p = at(*img, s.x, s.y);
        if (s.opaque) {
            EXPECT_EQ(p.a, 255) << s.what;
            EXPECT_GT(p.b, p.r + 60) << s.what << ": the body is filled blue";
        } else {
            EXPECT_EQ(p.a, 0) << s.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AppIcon, ::testing::Values(16, 22, 24, 32, 48, 64, 128, 256, 512));

}  // namespace

#endif
