// The stage's own scan converter: coverage adding up to the true area, fill
// rules, edges far outside the surface, strokes with caps, joins and dashes,
// painting OVER, and the Cairo backend drawing through it the same picture
// Cairo draws itself.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "mechanics/kinematics.h"
#include "views/cairo/cairo_canvas.h"
#include "views/raster/raster.h"
#include "views/scene.h"

namespace tw::views {
namespace {

using raster::Coverage;
using raster::IRect;
using raster::Rasterizer;

constexpr Affine kIdentity{};

// The painted area in pixels (alpha summed) and the alpha at one pixel.
double area(const Coverage& c) {
    double sum = 0;
    for (auto a : c.alphas) sum += a / 255.0;
    for (const auto& s : c.spans) sum += s.n * (s.solid / 255.0);
    return sum;
}

int alphaAt(const Coverage& c, int x, int y) {
    for (const auto& s : c.spans)
        if (s.y == y && x >= s.x && x < s.x + s.n) return s.alphaAt(c, x);
    return 0;
}

Coverage filled(const Path& p, FillRule rule = FillRule::NonZero, IRect bounds = {0, 0, 200, 200}) {
    Rasterizer r;
    r.reset(bounds);
    raster::addFill(r, p, kIdentity, 0.1);
    Coverage c;
    r.sweep(rule, c);
    return c;
}

Coverage stroked(const Path& p, const StrokeStyle& st, IRect bounds = {0, 0, 200, 200}) {
    Rasterizer r;
    r.reset(bounds);
    EXPECT_TRUE(raster::addStroke(r, p, kIdentity, st, 0.1));
    Coverage c;
    r.sweep(FillRule::NonZero, c);
    return c;
}

Path rect(double x, double y, double w, double h) {
    Path p;
    p.addPolyline({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
    return p;
}

TEST(RasterDeathTest, CoverageTakesSpansOnlyInRowOrder) {
    // Painting walks the spans band by band: one out of order would be left out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    raster::Coverage c;
    c.add(5, 10, 3, 200);
    c.add(5, 13, 40, 255);  // on from the last one's end
    c.add(6, 0, 2, 90);     // the next row, from its start
    EXPECT_EQ(c.spans.size(), 3u);
    EXPECT_DEATH(c.add(6, 1, 1, 90), "row order");
    EXPECT_DEATH(c.add(4, 30, 1, 90), "row order");
}

TEST(Raster, FilledAreaIsTheShapesArea) {
    struct Case {
        const char* name;
        Path path;
        double want;
    };
    Path circle;
    circle.addCircle({100.3, 99.6}, 40.7);
    Path triangle;
    triangle.addPolyline({{10.2, 10.9}, {150.5, 30.1}, {60.7, 170.3}}, true);
    Path open;  // a fill closes an open sub-path
    open.addPolyline({{20, 20}, {80, 20}, {80, 80}});
    const Case cases[] = {
        {"fractional rectangle", rect(10.25, 5.5, 20.5, 15.0), 20.5 * 15.0},
        {"circle", circle, geometry::kPi * 40.7 * 40.7},
        {"triangle", triangle,
         0.5 * std::abs((150.5 - 10.2) * (170.3 - 10.9) - (60.7 - 10.2) * (30.1 - 10.9))},
        {"open sub-path", open, 1800},
    };
    // Curves are flattened to chords within 0.1 px: at most that much short along an arc.
    for (const auto& c : cases) EXPECT_NEAR(area(filled(c.path)), c.want, c.want * 0.003) << c.name;
    // A pixel wholly inside is fully painted; a half-covered one half.
    const Coverage half = filled(rect(10, 10, 20.5, 20));
    EXPECT_EQ(alphaAt(half, 15, 15), 255);
    EXPECT_NEAR(alphaAt(half, 30, 15), 128, 1);
    EXPECT_EQ(alphaAt(half, 31, 15), 0);
}

TEST(Raster, FillRulesTellHolesFromOverlaps) {
    // Two squares turning the same way: nonzero fills the inner one, even-odd leaves it open.
    Path nested = rect(20, 20, 100, 100);
    nested.addPolyline({{50, 50}, {90, 50}, {90, 90}, {50, 90}}, true);
    EXPECT_EQ(alphaAt(filled(nested, FillRule::NonZero), 70, 70), 255);
    EXPECT_EQ(alphaAt(filled(nested, FillRule::EvenOdd), 70, 70), 0);
    EXPECT_EQ(alphaAt(filled(nested, FillRule::EvenOdd), 30, 30), 255);
    EXPECT_NEAR(area(filled(nested, FillRule::EvenOdd)), 10000 - 1600, 1);
    // The inner square turned the other way is a hole under both rules.
    Path holed = rect(20, 20, 100, 100);
    holed.addPolyline({{50, 50}, {50, 90}, {90, 90}, {90, 50}}, true);
    EXPECT_EQ(alphaAt(filled(holed, FillRule::NonZero), 70, 70), 0);
}

TEST(Raster, EdgesFarOutsideTheBoundsLeaveTheInsideRight) {
    // A rectangle reaching far past every side covers all of a small window.
    const IRect window{40, 40, 60, 60};
    const Coverage big = filled(rect(-1e7, -3e8, 2e7, 6e8), FillRule::NonZero, window);
    EXPECT_NEAR(area(big), 400, 1e-6);
    for (const auto& r : big.spans) {
        EXPECT_GE(r.x, window.x0);
        EXPECT_LE(r.x + r.n, window.x1);
        EXPECT_GE(r.y, window.y0);
        EXPECT_LT(r.y, window.y1);
    }
    // A triangle with one corner off to the left: inside, the same coverage as
    // with the surface reaching that far.
    Path slanted;
    slanted.addPolyline({{-500, 0}, {120, 45}, {30, 190}}, true);
    const Coverage cut = filled(slanted, FillRule::NonZero, {0, 0, 200, 200});
    const Coverage whole = filled(slanted, FillRule::NonZero, {-600, 0, 200, 200});
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 200; x += 5)
            ASSERT_EQ(alphaAt(cut, x, y), alphaAt(whole, x, y)) << x << "," << y;
    // Coordinates no surface could hold, or none at all, end without harm.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    Path wild;
    wild.addPolyline({{1e300, -1e300}, {nan, 5}, {inf, 3}, {-1e308, 1e308}, {50, 50}}, true);
    wild.curveTo({1e200, 0}, {0, -1e200}, {10, 10});
    EXPECT_LE(area(filled(wild)), 200.0 * 200.0);
}

TEST(Raster, StrokesCoverTheirBand) {
    Path line;
    line.moveTo({20, 50.5});
    line.lineTo({120, 50.5});
    StrokeStyle st;
    st.width = 2;
    EXPECT_NEAR(area(stroked(line, st)), 200, 0.5);
    st.cap = LineCap::Square;
    EXPECT_NEAR(area(stroked(line, st)), 204, 0.5);
    st.cap = LineCap::Round;
    EXPECT_NEAR(area(stroked(line, st)), 200 + geometry::kPi, 0.5);
    // A dot shows only with a round cap.
    Path dot;
    dot.addDot({60, 60});
    EXPECT_NEAR(area(stroked(dot, st)), geometry::kPi, 0.2);
    st.cap = LineCap::Butt;
    EXPECT_EQ(area(stroked(dot, st)), 0);
    // Dashes {10, 10} along 100 px: five dashes.
    st.dash = {10, 10};
    EXPECT_NEAR(area(stroked(line, st)), 100, 0.5);
    st.dashOffset = 5;  // starting halfway into the first dash
    EXPECT_NEAR(area(stroked(line, st)), 100, 0.5);
    EXPECT_EQ(alphaAt(stroked(line, st), 27, 50), 0);
    EXPECT_EQ(alphaAt(stroked(line, st), 30, 50), 0);
    EXPECT_EQ(alphaAt(stroked(line, st), 40, 50), 255);
    // A closed outline: a band of its perimeter times its width, hollow inside.
    st = {};
    st.width = 3;
    st.join = LineJoin::Miter;
    const Coverage box = stroked(rect(40, 40, 100, 60), st);
    // (Its 640 half-covered edge pixels each round 0.5 up to 128/255.)
    EXPECT_NEAR(area(box), 103 * 63 - 97 * 57, 1.5);
    st.join = LineJoin::Bevel;  // each corner 1.5²/2 short
    EXPECT_NEAR(area(stroked(rect(40, 40, 100, 60), st)), 103 * 63 - 97 * 57 - 4 * 1.125, 1.5);
    EXPECT_EQ(alphaAt(box, 90, 70), 0);
    EXPECT_EQ(alphaAt(box, 40, 70), 255);
}

TEST(Raster, HairlinesPaintTheirLengthWithoutGaps) {
    StrokeStyle st;  // a pixel wide
    // Straight, diagonal and steep lines of 100 px cover about 100 px².
    for (Point d : {Point{100, 0}, Point{70.71, 70.71}, Point{20, 97.98}}) {
        Path line;
        line.moveTo({40.3, 50.6});
        line.lineTo(Point{40.3, 50.6} + d);
        EXPECT_NEAR(area(stroked(line, st, {0, 0, 300, 300})), 100, 6) << d.x << "," << d.y;
    }
    // A circle of tiny steps (as curves are flattened): along it there is
    // always a pixel within half a pixel of the line, and it is painted at least half.
    Path circle;
    circle.addCircle({100.2, 99.7}, 60.4);
    const Coverage c = stroked(circle, st);
    EXPECT_NEAR(area(c), 2 * geometry::kPi * 60.4, 0.08 * 2 * geometry::kPi * 60.4);
    for (int i = 0; i < 720; ++i) {
        const double a = i * geometry::kPi / 360;
        const Point q{100.2 + 60.4 * std::cos(a), 99.7 + 60.4 * std::sin(a)};
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = std::max(best,
                                alphaAt(c, static_cast<int>(q.x) + dx, static_cast<int>(q.y) + dy));
        ASSERT_GE(best, 125) << a;
    }
    EXPECT_EQ(alphaAt(c, 100, 100), 0);
}

TEST(Raster, SharpTurnsLeaveNoHoles) {
    // A zigzag whose every turn is sharp, and a spiral of tiny steps: every
    // pixel on the path is painted in full under each join.
    Path zigzag;
    for (int i = 0; i <= 12; ++i) zigzag.lineTo({20.0 + i * 12, i % 2 ? 30.0 : 170.0});
    Path spiral;
    for (int i = 0; i <= 600; ++i) {
        const double a = i * 0.05, r = 10 + i * 0.12;
        spiral.lineTo({100 + r * std::cos(a), 100 + r * std::sin(a)});
    }
    for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
        StrokeStyle st;
        st.width = 4;
        st.join = join;
        for (const Path* p : {&zigzag, &spiral}) {
            const Coverage c = stroked(*p, st);
            const auto& pts = p->points();
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                const Point d = pts[i + 1] - pts[i];
                const double len = geometry::length(d);
                // The middle, and a pixel from each end: just beside the joins.
                for (double t : {0.5, std::min(0.5, 1 / len), std::max(0.5, 1 - 1 / len)}) {
                    const Point q = pts[i] + t * d;
                    ASSERT_EQ(alphaAt(c, static_cast<int>(q.x), static_cast<int>(q.y)), 255)
                        << "join " << static_cast<int>(join) << " at " << q.x << "," << q.y;
                }
            }
        }
    }
}

TEST(Raster, UnevenMapsAreLeftToTheGeneralStroker) {
    Rasterizer r;
    r.reset({0, 0, 100, 100});
    Path line;
    line.moveTo({0, 0});
    line.lineTo({10, 10});
    EXPECT_FALSE(raster::addStroke(r, line, Affine{2, 0, 0, 1, 0, 0}, StrokeStyle{}, 0.1));
    EXPECT_TRUE(raster::addStroke(r, line, placement(5, 5, 0.7), StrokeStyle{}, 0.1));
}

// One run of coverage, as a sweep would give it.
Coverage run(int y, int x, int n, std::uint8_t alpha) {
    Coverage c;
    c.add(y, x, n, alpha);
    return c;
}

TEST(Raster, PaintsOverPremultipliedPixels) {
    std::uint32_t px[4] = {0xff000000u, 0xff000000u, 0x00000000u, 0xff204060u};
    raster::Pixels target{px, 4, 4, 1};
    Coverage c;
    c.add(0, 0, 1, 128);
    c.add(0, 1, 2, 255);
    raster::paint(target, c, Colour{1, 1, 1, 1}, {0, 0, 4, 1});
    EXPECT_EQ(px[0], 0xff808080u);  // half white over black
    EXPECT_EQ(px[1], 0xffffffffu);  // opaque white replaces
    EXPECT_EQ(px[2], 0xffffffffu);  // over transparent
    EXPECT_EQ(px[3], 0xff204060u);  // not covered
    raster::paint(target, run(0, 3, 1, 255), Colour{1, 0, 0, 0.5}, {0, 0, 4, 1});
    // 50 % red over (0x20, 0x40, 0x60): premultiplied sum, alpha stays full.
    EXPECT_EQ(px[3], 0xff902030u);
    // The clip keeps pixels outside it.
    raster::paint(target, run(0, 0, 4, 255), Colour{0, 0, 0, 1}, {1, 0, 2, 1});
    EXPECT_EQ(px[0], 0xff808080u);
    EXPECT_EQ(px[1], 0xff000000u);
    EXPECT_EQ(px[2], 0xffffffffu);
}

TEST(Raster, WideSpansPaintWhatSinglePixelsPaint) {
    // Painting goes four pixels at a time where it can. A long span of mixed
    // coverage (blank, partial, full, with a gap bridged by zeros) over mixed
    // pixels must give each pixel exactly what painting it alone gives.
    constexpr int W = 41;
    std::vector<std::uint32_t> under(W);
    for (int x = 0; x < W; ++x)
        under[x] = x % 5 == 0 ? 0u : 0xff000000u | static_cast<std::uint32_t>(x * 0x050311);
    Coverage wide;
    wide.add(0, 0, 3, 0);  // blank pixels at the start are painted through
    for (int x = 3; x < 30; ++x)
        wide.add(0, x, 1, static_cast<std::uint8_t>(x % 3 == 0 ? 255 : x * 9));
    wide.add(0, 34, 7, 200);  // after a gap short enough to bridge
    ASSERT_EQ(wide.spans.size(), 1u);
    for (const Colour& colour :
         {Colour{1, 1, 1, 0.8}, Colour{0.2, 0.5, 0.9, 1}, Colour{1, 0, 0.5, 0.3}}) {
        std::vector<std::uint32_t> fast = under, slow = under;
        raster::Pixels ft{fast.data(), W, W, 1}, st{slow.data(), W, W, 1};
        raster::paint(ft, wide, colour, {0, 0, W, 1});
        for (int x = 0; x < W; ++x) {
            const int a = alphaAt(wide, x, 0);
            if (a > 0)
                raster::paint(st, run(0, x, 1, static_cast<std::uint8_t>(a)), colour, {0, 0, W, 1});
        }
        for (int x = 0; x < W; ++x) EXPECT_EQ(fast[x], slow[x]) << "pixel " << x;
        // A long stretch of one alpha is kept as that alpha alone, and paints the same.
        Coverage solid;
        solid.add(0, 1, W - 1, 200);
        ASSERT_EQ(solid.spans.size(), 1u);
        EXPECT_EQ(solid.spans[0].solid, 200);
        EXPECT_TRUE(solid.alphas.empty());
        fast = slow = under;
        raster::paint(ft, solid, colour, {0, 0, W, 1});
        for (int x = 1; x < W; ++x) raster::paint(st, run(0, x, 1, 200), colour, {0, 0, W, 1});
        EXPECT_EQ(fast, slow);
        // Short ends read as four bytes take none of the next span's coverage:
        // spans of 1 to 3 pixels, each followed in the bytes by a covered one
        // on the next row, leave the pixels past them alone.
        for (int n = 1; n <= 3; ++n) {
            Coverage rows;
            for (int y = 0; y < 2; ++y) rows.add(y, 4, n, 255);
            ASSERT_EQ(rows.spans.size(), 2u);
            std::vector<std::uint32_t> two(2 * W, 0xff102030u), alone = two;
            raster::Pixels tt{two.data(), W, W, 2}, at{alone.data(), W, W, 2};
            raster::paint(tt, rows, colour, {0, 0, W, 2});
            for (int y = 0; y < 2; ++y)
                for (int x = 4; x < 4 + n; ++x)
                    raster::paint(at, run(y, x, 1, 255), colour, {0, 0, W, 2});
            EXPECT_EQ(two, alone) << n << " pixels";
        }
    }
}

// The scene of a document drawn at 480 × 320, fitted, through a canvas.
void drawScene(model::Document doc, Canvas& canvas) {
    namespace mech = tw::mechanics;
    mech::GeometryCache cache;
    const auto geo = mech::computeLayout(doc, cache);
    const auto kin = mech::placeObjects(doc, geo);
    ViewFrame frame;
    frame.setSurfaceSize(canvas.width(), canvas.height());
    if (auto b = designBounds(geo, kin)) frame.setView(*b, false);
    Scene scene;
    scene.setFlags(viewFlags(doc.settings));
    const auto ctx = displayContext(doc.settings);
    scene.sync(doc, geo, kin, ctx);
    std::vector<double> thetas;
    mech::advanceDrives(doc, thetas, 0.3, 1);
    scene.frame(doc, geo, kin, thetas, ctx, frame.pxPerUnit());
    scene.draw(canvas, stageView(frame, canvas.width(), canvas.height()));
}

// What Cairo alone draws through the canvas (onto a recording surface, which
// the direct path does not take), as premultiplied ARGB pixels row by row.
template <class Draw>
std::vector<std::uint32_t> drawnByCairoAlone(int W, int H, Draw&& draw) {
    cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(rec);
    {
        CairoCanvas general(cr, W, H);
        draw(general);
    }
    cairo_destroy(cr);
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cr = cairo_create(img);
    cairo_set_source_surface(cr, rec, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(img);
    const unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * W], data + y * stride,
                    4 * static_cast<std::size_t>(W));
    cairo_surface_destroy(img);
    cairo_surface_destroy(rec);
    return out;
}

TEST(Raster, BackendDrawsWhatCairoDraws) {
    // The same scene through our rasterizer (an image target) and through Cairo
    // alone (a recording target, which the direct path does not take).
    constexpr int W = 480, H = 320;
    model::Document doc = model::defaultDocument();
    ImageCanvas direct(W, H);
    drawScene(doc, direct.canvas());
    const Image mine = direct.image();

    const auto theirPixels = drawnByCairoAlone(W, H, [&doc](Canvas& c) { drawScene(doc, c); });
    int off = 0, far = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t p = theirPixels[static_cast<std::size_t>(y) * W + x];
            const int theirs[3] = {static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255),
                                   static_cast<int>(p & 255)};
            const unsigned char* ours = &mine.rgba[(static_cast<std::size_t>(y) * W + x) * 4];
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(theirs[k] - ours[k]));
            off += d > 24;
            far += d > 96;
        }
    // Antialiasing differs at edges by a few levels; whole shapes never do.
    EXPECT_LT(off, W * H / 100) << "pixels off by more than 24 levels";
    EXPECT_LT(far, W * H / 1000) << "pixels off by more than 96 levels";
}

TEST(Raster, CoverageIsKeptForAKeyedPathDrawnTheSameWay) {
    // The canvas keeps what it made of a keyed path: drawn once, only how it
    // was drawn is noted; twice the same way, its coverage is kept and painted
    // from then on, until it is drawn another way, its key moves on, or a
    // frame ends without drawing it. Unkeyed, a path is scan-converted each time.
    const Paint white{Colour{1, 1, 1, 1}, std::nullopt};
    const Path square = rect(10, 10, 30, 30);
    const DrawKey key{7, 1};
    StrokeStyle hair;
    struct Step {
        const char* what;
        std::function<void(Canvas&)> draw;
        std::size_t scanConverted;  // by this step
    };
    const std::vector<Step> steps = {
        {"first", [&](Canvas& c) { c.fill(square, white, FillRule::NonZero, key); }, 1},
        {"second, kept", [&](Canvas& c) { c.fill(square, white, FillRule::NonZero, key); }, 1},
        {"third, painted", [&](Canvas& c) { c.fill(square, white, FillRule::NonZero, key); }, 0},
        {"moved",
         [&](Canvas& c) {
             c.setMatrix(translation(5, 0));
             c.fill(square, white, FillRule::NonZero, key);
             c.setMatrix({});
         },
         1},
        {"unkeyed", [&](Canvas& c) { c.fill(square, white, FillRule::NonZero); }, 1},
        {"unkeyed again", [&](Canvas& c) { c.fill(square, white, FillRule::NonZero); }, 1},
        {"a new version",
         [&](Canvas& c) {
             c.fill(square, white, FillRule::NonZero, {7, 2});
         },
         1},
        {"filled and stroked",
         [&](Canvas& c) {
             c.fill(square, white, FillRule::EvenOdd, key);
             c.stroke(square, white, hair, key);
         },
         2},
        {"both again, kept",
         [&](Canvas& c) {
             c.fill(square, white, FillRule::EvenOdd, key);
             c.stroke(square, white, hair, key);
         },
         2},
        {"both painted",
         [&](Canvas& c) {
             c.fill(square, white, FillRule::EvenOdd, key);
             c.stroke(square, white, hair, key);
         },
         0},
        {"a frame without it", [](Canvas&) {}, 0},
        {"let go, so made afresh",
         [&](Canvas& c) { c.fill(square, white, FillRule::EvenOdd, key); }, 1},
    };
    ImageCanvas image(100, 100);
    std::size_t before = image.scanConverted();
    for (const Step& step : steps) {
        step.draw(image.canvas());
        image.canvas().endFrame();
        EXPECT_EQ(image.scanConverted() - before, step.scanConverted) << step.what;
        before = image.scanConverted();
    }
    EXPECT_EQ(image.keptPaths(), 1u);
    image.canvas().endFrame();
    EXPECT_EQ(image.keptPaths(), 0u) << "nothing drawn: nothing kept";

    // The kept coverage still honours a clip set later.
    ImageCanvas second(100, 100);
    Path q = rect(0, 0, 100, 100);
    second.canvas().fill(q, white, FillRule::NonZero, key);
    second.canvas().fill(q, white, FillRule::NonZero, key);
    second.canvas().clear(Colour{0, 0, 0, 1});
    second.canvas().clipRect(0, 0, 50, 100);
    second.canvas().fill(q, white, FillRule::NonZero, key);
    const Image out = second.image();
    EXPECT_EQ(out.rgba[(50 * 100 + 25) * 4], 255);
    EXPECT_EQ(out.rgba[(50 * 100 + 75) * 4], 0);
}

}  // namespace
}  // namespace tw::views

namespace tw::views {
namespace {

TEST(Raster, DrawingsPutOffToTheFrameEndLandInTheOrderAsked) {
    // Many overlapping translucent shapes, some drawn twice the same way (kept
    // coverage), one moved between, and a group in the middle: the canvas
    // scan-converts them together (on several threads where it can) and must
    // paint exactly what drawing each one at once, in turn, paints.
    constexpr int W = 160, H = 120;
    std::vector<Path> shapes;
    for (int i = 0; i < 24; ++i) {
        Path p;
        p.addCircle({20.0 + 5.3 * i, 15.0 + 3.7 * (i % 9) + 2.1 * i}, 9.0 + i % 5);
        p.addCircle({20.0 + 5.3 * i, 15.0 + 3.7 * (i % 9) + 2.1 * i}, 3.0);
        shapes.push_back(std::move(p));
    }
    auto colourOf = [](int i) {
        return Colour{(i * 37 % 100) / 100.0, (i * 59 % 100) / 100.0, (i * 83 % 100) / 100.0,
                      0.35 + (i % 4) * 0.15};
    };
    StrokeStyle hair;
    hair.width = 1;
    StrokeStyle wide;
    wide.width = 3.5;
    wide.join = LineJoin::Round;
    // Draws the frame through any canvas; `now` finishes after every drawing.
    auto frame = [&](Canvas& c, bool now) {
        c.clear(Colour{0.1, 0.2, 0.3, 1});
        for (int i = 0; i < 24; ++i) {
            if (i == 12) c.beginGroup();
            c.setMatrix(i % 3 == 0 ? placement(0.5, -0.25, 0.02 * i) : Affine{});
            const DrawKey key{static_cast<std::uint64_t>(i) + 1, 0};
            c.fill(shapes[i], Paint{colourOf(i), std::nullopt}, FillRule::EvenOdd, key);
            if (now) c.finish();
            c.stroke(shapes[i], Paint{colourOf(i + 7), std::nullopt}, i % 2 ? hair : wide, key);
            if (now) c.finish();
            if (i == 17) c.endGroup(0.6);
        }
        c.endFrame();
    };
    for (int threads = 1; threads <= CairoCanvas::kMostDrawThreads; ++threads) {
        ImageCanvas batched(W, H), single(W, H);
        batched.setThreads(threads);
        single.setThreads(1);
        for (int pass = 0; pass < 3; ++pass) {  // the later passes paint kept coverage
            frame(batched.canvas(), false);
            frame(single.canvas(), true);
            const Image a = batched.image(), b = single.image();
            int differ = 0;
            for (std::size_t k = 0; k < a.rgba.size(); ++k) differ += a.rgba[k] != b.rgba[k];
            EXPECT_EQ(differ, 0) << threads << " threads, pass " << pass;
        }
    }
}

TEST(Raster, AFrameOfMoreDrawingsThanTheQueueHoldsLandsInOrder) {
    // The deferred queue holds a few thousand drawings and is flushed when
    // full, in the middle of the frame: what lands must be what drawing each
    // at once lands, translucent shapes overlapping so that order shows.
    constexpr int W = 64, H = 48, N = 20000;
    auto frame = [](Canvas& c, bool now) {
        c.clear(Colour{0, 0, 0, 1});
        for (int i = 0; i < N; ++i) {
            const double x = (i * 7) % (W - 6), y = (i * 13 / 5) % (H - 6);
            c.fill(rect(x, y, 6.5, 5.5),
                   Paint{Colour{(i % 7) / 6.0, (i % 5) / 4.0, (i % 3) / 2.0, 0.3}, std::nullopt},
                   FillRule::NonZero);
            if (now) c.finish();
        }
        c.endFrame();
    };
    ImageCanvas single(W, H);
    single.setThreads(1);
    frame(single.canvas(), true);
    for (int threads = 2; threads <= CairoCanvas::kMostDrawThreads; ++threads) {
        ImageCanvas deferred(W, H);
        deferred.setThreads(threads);
        frame(deferred.canvas(), false);
        EXPECT_EQ(deferred.image().rgba, single.image().rgba) << threads << " threads";
    }
}

TEST(Raster, AFrameSlowToAskStillGetsEveryDrawing) {
    // The helpers sleep when drawings come slowly, and must wake for each.
    constexpr int W = 80, H = 60;
    auto frame = [](Canvas& c, bool slow) {
        c.clear(Colour{0, 0, 0, 1});
        for (int i = 0; i < 6; ++i) {
            Path p;
            p.addCircle({10.0 + 11 * i, 12.0 + 7 * i}, 9.5);
            c.fill(p, Paint{Colour{1, 0.2 * i, 0.5, 0.6}, std::nullopt}, FillRule::NonZero);
            if (slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            else
                c.finish();
        }
        c.finish();
    };
    ImageCanvas quick(W, H);
    frame(quick.canvas(), false);
    for (int threads = 2; threads <= CairoCanvas::kMostDrawThreads; ++threads) {
        ImageCanvas slow(W, H);
        slow.setThreads(threads);
        frame(slow.canvas(), true);
        EXPECT_EQ(slow.image().rgba, quick.image().rgba) << threads << " threads";
    }
}

TEST(Raster, GroupsAreLaidOnAsCairoLaysThem) {
    // Groups drawn under clips and laid on at an opacity: through the canvas
    // (our own painting, on pixels it keeps from one frame's groups for the
    // next) and through Cairo alone, within a level of rounding. The frames
    // move and resize the group, nest another in it, and give it a gradient,
    // which Cairo paints onto the kept pixels.
    constexpr int W = 64, H = 48;
    struct Frame {
        double clipX, clipW;
        bool nested, gradient;
        double opacity;
    };
    const Frame frames[] = {{10, 44, false, false, 0.4},
                            {3.3, 50.6, true, false, 0.7},
                            {17, 21, true, true, 0.5},
                            {10, 44, false, true, 1}};
    ImageCanvas ours(W, H);
    for (const Frame& f : frames) {
        auto scene = [&f](Canvas& c) {
            c.clear(Colour{0.2, 0.4, 0.6, 1});
            c.fill(rect(4, 4, 30, 20), Paint{Colour{1, 0.5, 0, 0.7}, std::nullopt},
                   FillRule::NonZero);
            c.save();
            c.clipRect(f.clipX, 6, f.clipW, 36);
            c.beginGroup();
            c.fill(rect(8, 8, 40, 30), Paint{Colour{0, 0.8, 0.3, 0.9}, std::nullopt},
                   FillRule::NonZero);
            if (f.nested) {
                c.save();
                c.clipRect(14, 10, 30, 21);
                c.beginGroup();
                c.fill(rect(0, 12, 64, 10), Paint{Colour{1, 1, 0.2, 1}, std::nullopt},
                       FillRule::NonZero);
                c.endGroup(0.6);
                c.restore();
            }
            Paint bar{Colour{0.9, 0.1, 0.9, 1}, std::nullopt};
            if (f.gradient)
                bar.gradient =
                    LinearGradient{{20, 0}, {32, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5}}}};
            c.fill(rect(20, 2, 12, 40), bar, FillRule::NonZero);
            c.endGroup(f.opacity);
            c.restore();
            c.endFrame();
        };
        scene(ours.canvas());
        const Image a = ours.image();
        const auto theirs = drawnByCairoAlone(W, H, scene);
        int worst = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::uint32_t p = theirs[static_cast<std::size_t>(y) * W + x];
                for (int k = 0; k < 3; ++k)
                    worst = std::max(
                        worst, std::abs(static_cast<int>(p >> (16 - 8 * k) & 255) -
                                        a.rgba[(static_cast<std::size_t>(y) * W + x) * 4 + k]));
            }
        EXPECT_LE(worst, 2) << "clip from " << f.clipX << (f.nested ? ", nested" : "")
                            << (f.gradient ? ", gradient" : "");
    }
}

TEST(Raster, BackdropIsPutBackWhileItsKeyHolds) {
    ImageCanvas image(40, 30);
    Canvas& c = image.canvas();
    auto red = [&image] { return image.image().rgba[(10 * 40 + 10) * 4]; };
    EXPECT_FALSE(c.restoreBackdrop(7)) << "nothing kept yet";
    c.clear(Colour{1, 0, 0, 1});
    c.keepBackdrop(7);
    c.clear(Colour{0, 0, 1, 1});
    EXPECT_FALSE(c.restoreBackdrop(8)) << "another key";
    EXPECT_EQ(red(), 0);
    EXPECT_TRUE(c.restoreBackdrop(7));
    EXPECT_EQ(red(), 255);
    // Under a clip only part of the surface would change: nothing is put back.
    c.clear(Colour{0, 0, 1, 1});
    c.save();
    c.clipRect(0, 0, 5, 5);
    EXPECT_FALSE(c.restoreBackdrop(7));
    c.restore();
    EXPECT_EQ(red(), 0);
}

TEST(Raster, DrawingsLandOnThePutBackBackdrop) {
    // The backdrop goes back band by band as the frame's drawings are
    // painted: whatever draws them (our painting on one or two threads, or
    // Cairo, which needs the backdrop first), they must land on it exactly
    // as on a backdrop drawn afresh.
    constexpr int W = 120, H = 300;
    auto rect = [](double x, double y, double w, double h) {
        Path p;
        p.moveTo({x, y});
        p.lineTo({x + w, y});
        p.lineTo({x + w, y + h});
        p.lineTo({x, y + h});
        p.close();
        return p;
    };
    auto backdrop = [&](Canvas& c) {
        c.clear(Colour{0.9, 0.2, 0.1, 1});
        c.fill(rect(10, 5, 60, 280), Paint{Colour{0.1, 0.6, 0.3, 1}, std::nullopt},
               FillRule::NonZero);
    };
    auto frame = [&](Canvas& c, int shapes, bool gradient) {
        const FillRule nz = FillRule::NonZero;
        for (int i = 0; i < shapes; ++i)
            c.fill(rect(3 + 4.3 * i, 7.5 * i, 40, 90),
                   Paint{Colour{0.2, 0.3, 1, 0.4}, std::nullopt}, nz);
        if (gradient) {
            const LinearGradient g{{50, 0}, {110, 0}, {{0, {1, 1, 0, 0.8}}, {1, {0, 1, 1, 0.3}}}};
            c.fill(rect(50, 100, 60, 60), Paint{Colour{}, g}, nz);
        }
        c.fill(rect(0, 250, W, 30), Paint{Colour{0, 0, 0, 0.5}, std::nullopt}, nz);
        c.finish();
    };
    for (int shapes : {2, 30})
        for (bool gradient : {false, true}) {
            ImageCanvas fresh(W, H), kept(W, H);
            backdrop(fresh.canvas());
            frame(fresh.canvas(), shapes, gradient);
            backdrop(kept.canvas());
            kept.canvas().keepBackdrop(3);
            frame(kept.canvas(), shapes, gradient);  // a frame drawn over it first
            ASSERT_TRUE(kept.canvas().restoreBackdrop(3));
            frame(kept.canvas(), shapes, gradient);
            EXPECT_EQ(kept.image().rgba, fresh.image().rgba)
                << shapes << " shapes, gradient " << gradient;
        }
}

TEST(Raster, AFillAndItsOutlineDrawAsIfEachWalkedThePathItself) {
    // A keyed path filled and then stroked under the same map is flattened
    // once and the stroke reads the fill's flattening, on whichever thread.
    // The frame must come out byte for byte as when nothing is shared (the
    // stroke given no key), also when the stroke is under another map or
    // another path came in between.
    constexpr int W = 160, H = 240;
    auto wheel = [](Point c, double r, int teeth) {
        Path p;
        for (int i = 0; i < teeth; ++i) {
            const double a0 = 2 * geometry::kPi * i / teeth,
                         a1 = 2 * geometry::kPi * (i + 0.5) / teeth;
            const Point tip{c.x + 1.2 * r * std::cos(a0), c.y + 1.2 * r * std::sin(a0)};
            const Point root{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
            if (i == 0) p.moveTo(tip);
            p.curveTo({tip.x + 0.3 * r * std::cos(a0 + 1.5), tip.y + 0.3 * r * std::sin(a0 + 1.5)},
                      {root.x + 0.2 * r, root.y - 0.1 * r}, root);
        }
        p.close();
        p.addCircle(c, 0.3 * r);
        return p;
    };
    const Paint body{Colour{0.9, 0.9, 1, 0.4}, std::nullopt},
        line{Colour{1, 1, 1, 0.9}, std::nullopt};
    StrokeStyle thin, wide;
    thin.width = 0.7;
    wide.width = 3;
    wide.join = LineJoin::Round;
    auto frame = [&](Canvas& c, int wheels, bool share) {
        c.clear(Colour{0.1, 0.3, 0.6, 1});
        for (int i = 0; i < wheels; ++i) {
            const Path p = wheel({20.0 + 13.7 * (i % 9), 20.0 + 9.3 * i}, 6 + i % 5, 8 + i % 7);
            c.save();
            c.transform(Affine{std::cos(0.3 * i), std::sin(0.3 * i), -std::sin(0.3 * i),
                               std::cos(0.3 * i), 3.5 * (i % 3), 0.25 * i});
            const DrawKey key{static_cast<std::uint64_t>(i) + 1, 0};
            c.fill(p, body, i % 2 ? FillRule::EvenOdd : FillRule::NonZero, key);
            if (i % 5 == 3) {
                // Another map for the outline: nothing may be shared.
                c.transform(Affine{1, 0, 0, 1, 2.5, 1.5});
            } else if (i % 5 == 4) {
                // Another path in between.
                c.fill(wheel({30, 30}, 4, 6), line, FillRule::NonZero);
            }
            c.stroke(p, line, i % 4 == 1 ? wide : thin, share ? key : DrawKey{});
            c.restore();
        }
        c.finish();
    };
    for (int wheels : {3, 24}) {
        ImageCanvas shared(W, H), apart(W, H);
        frame(shared.canvas(), wheels, true);
        frame(apart.canvas(), wheels, false);
        EXPECT_EQ(shared.image().rgba, apart.image().rgba) << wheels << " wheels";
    }
}

TEST(Raster, AKeyedPathIsDrawnAsItIsNow) {
    // The canvas keeps a copy of a keyed path's shape and reuses it while the
    // key stays. A path changed under a key that moved on (added to, cleared,
    // assigned another), or under one that did not but with another size,
    // must be drawn as the path now is.
    constexpr int W = 90, H = 70;
    const Paint paint{Colour{0.2, 0.8, 0.4, 0.7}, std::nullopt};
    StrokeStyle line;
    line.width = 1;
    auto triangle = [](double x) {
        Path p;
        p.moveTo({x, 5});
        p.lineTo({x + 30, 40});
        p.lineTo({x - 10, 60});
        p.close();
        return p;
    };
    auto draw = [&](Canvas& c, const Path& p, double turn, DrawKey key) {
        c.clear(Colour{0, 0, 0, 1});
        c.save();
        c.transform(Affine{std::cos(turn), std::sin(turn), -std::sin(turn), std::cos(turn), 2, 1});
        c.fill(p, paint, FillRule::NonZero, key);
        c.stroke(p, paint, line, key);
        c.restore();
        c.endFrame();
    };
    auto fresh = [&](const Path& p, double turn) {
        ImageCanvas image(W, H);
        draw(image.canvas(), p, turn, DrawKey{});
        return image.image().rgba;
    };
    ImageCanvas reused(W, H);
    Path p = triangle(30);
    draw(reused.canvas(), p, 0.01, {1, 1});
    draw(reused.canvas(), p, 0.01, {1, 1});  // kept from here on
    draw(reused.canvas(), p, 0.02, {1, 1});  // turning: scan-converted afresh each frame
    p.addCircle({60, 30}, 8);
    draw(reused.canvas(), p, 0.03, {1, 2});
    EXPECT_EQ(reused.image().rgba, fresh(p, 0.03)) << "added to";
    p.clear();
    p.addCircle({40, 35}, 20);
    draw(reused.canvas(), p, 0.03, {1, 3});
    EXPECT_EQ(reused.image().rgba, fresh(p, 0.03)) << "cleared and redrawn, drawn as before";
    p = triangle(50);
    draw(reused.canvas(), p, 0.03, {1, 4});
    EXPECT_EQ(reused.image().rgba, fresh(triangle(50), 0.03)) << "assigned";
    p.addCircle({20, 20}, 6);
    draw(reused.canvas(), p, 0.03, {1, 4});
    EXPECT_EQ(reused.image().rgba, fresh(p, 0.03)) << "grown under the same key";
}

}  // namespace
}  // namespace tw::views
