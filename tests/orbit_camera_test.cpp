// The orbit camera's maths without a display: basis, pointer rays and their
// projection back, fitting, orbit limits, the wheel, smoothing and the glide.
#include <gtest/gtest.h>

#include <cmath>

#include "views/orbit_camera.h"

namespace tw::views {
namespace {

Vec3d cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void expectNear(Vec3d a, Vec3d b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(OrbitCamera, BasisIsRightHandedAndLooksDownFromAbove) {
    // From the front (yaw 0, pitch 0) the eye is on -y looking along +y, z up.
    const Basis front = basis(0, 0);
    expectNear(front.back, {0, -1, 0}, 1e-12);
    expectNear(front.right, {1, 0, 0}, 1e-12);
    expectNear(front.up, {0, 0, 1}, 1e-12);
    // Straight down at pitch π/2: back is +z and up is +y.
    const Basis top = basis(0, M_PI / 2);
    expectNear(top.back, {0, 0, 1}, 1e-12);
    expectNear(top.up, {0, 1, 0}, 1e-12);
    for (double yaw : {-2.0, 0.3, 1.0, 3.0})
        for (double pitch : {-1.5, 0.0, 0.95, 1.5}) {
            const Basis b = basis(yaw, pitch);
            EXPECT_NEAR(length(b.back), 1, 1e-12);
            EXPECT_NEAR(length(b.up), 1, 1e-12);
            EXPECT_NEAR(dot(b.back, b.right), 0, 1e-12);
            EXPECT_NEAR(dot(b.up, b.right), 0, 1e-12);
            EXPECT_NEAR(b.right.z, 0, 1e-12);  // the horizon stays level
            expectNear(cross(b.right, b.up), b.back, 1e-12);
        }
}

struct RayCase {
    bool ortho;
    double yaw, pitch, px, py;
};

TEST(OrbitCamera, PointerRaysProjectBackToTheirPixel) {
    const double W = 800, H = 500;
    const RayCase cases[] = {
        {true, 0, 0.95, 400, 250},  {true, 0.7, 0.3, 10, 490},  {true, -2.5, 1.4, 790, 5},
        {false, 0, 0.95, 400, 250}, {false, 0.7, 0.3, 10, 490}, {false, -2.5, 1.4, 790, 5},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ortho << " " << c.yaw << " " << c.pitch);
        Camera cam;
        cam.target = {12, -7, 3};
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        cam.dist = 150;
        cam.ortho = c.ortho;
        const Ray ray = pointerRay(cam, c.px, c.py, W, H);
        EXPECT_NEAR(length(ray.dir), 1, 1e-12);
        // Any point along the ray in front of the eye lands on the same pixel.
        for (double t : {cam.dist * 0.5, cam.dist, cam.dist * 3}) {
            const auto p =
                project(cam, ray.origin + ray.dir * (c.ortho ? t + 19 * cam.dist : t), W, H);
            ASSERT_TRUE(p);
            EXPECT_NEAR((*p)[0], c.px, 1e-6);
            EXPECT_NEAR((*p)[1], c.py, 1e-6);
        }
        // The centre pixel's ray goes through the target.
        const Ray mid = pointerRay(cam, W / 2, H / 2, W, H);
        const Vec3d toTarget = cam.target - mid.origin;
        const double along = dot(toTarget, mid.dir);
        expectNear(mid.origin + mid.dir * along, cam.target, 1e-9);
    }
    // A point behind a perspective eye has no place on the screen.
    Camera persp;
    persp.ortho = false;
    EXPECT_FALSE(project(persp, eye(persp) + basis(persp.yaw, persp.pitch).back * 10, W, H));
}

TEST(OrbitCamera, PixelSizeMatchesTheProjectedScale) {
    Camera cam;
    cam.dist = 300;
    const double H = 600;
    const Basis b = basis(cam.yaw, cam.pitch);
    const auto a = project(cam, cam.target, 900, H);
    const auto c = project(cam, cam.target + b.up * (pixelSize(cam, H) * 10), 900, H);
    EXPECT_NEAR((*a)[1] - (*c)[1], 10, 1e-9);
}

TEST(OrbitCamera, FitShowsTheWholeBoxWithMargin) {
    struct Case {
        FitBox box;
        double W, H;
    } cases[] = {
        {{-50, 50, -20, 20, 5}, 800, 600},
        {{0, 10, 0, 300, 40}, 400, 900},  // a tall, narrow canvas widens the distance
        {{3, 3, 4, 4, 0}, 800, 600},      // a point still gets radius 1
    };
    for (const Case& c : cases) {
        const auto [target, dist] = fitCamera(c.box, 35 * M_PI / 180, c.W, c.H);
        expectNear(target, {(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2, 0}, 1e-12);
        const double dx = c.box.x1 - c.box.x0, dy = c.box.y1 - c.box.y0;
        const double r = std::max(1.0, std::hypot(dx, dy, 2 * c.box.z1) / 2);
        EXPECT_NEAR(dist,
                    std::max(1.0, r * 1.15 / std::tan(35 * M_PI / 360) / std::min(1.0, c.W / c.H)),
                    1e-9);
        // Every corner, top and bottom, shows inside the canvas from any side.
        for (double yaw : {0.0, 0.8, 2.0}) {
            Camera cam;
            cam.target = target;
            cam.dist = dist;
            cam.yaw = yaw;
            for (double x : {c.box.x0, c.box.x1})
                for (double y : {c.box.y0, c.box.y1})
                    for (double z : {-c.box.z1, c.box.z1}) {
                        const auto p = project(cam, {x, y, z}, c.W, c.H);
                        EXPECT_GT((*p)[0], 0);
                        EXPECT_LT((*p)[0], c.W);
                        EXPECT_GT((*p)[1], 0);
                        EXPECT_LT((*p)[1], c.H);
                    }
        }
    }
}

TEST(OrbitCamera, OrbitTurnsByPixelsAndClampsPitch) {
    OrbitControl o;
    o.orbit(100, 0);
    for (int i = 0; i < 600; ++i) o.step(1.0 / 60);
    EXPECT_NEAR(o.cam.yaw, -0.8, 1e-9);
    EXPECT_NEAR(o.cam.pitch, 0.95, 1e-9);
    EXPECT_FALSE(o.moving());
    for (double dy : {5000.0, -20000.0}) {
        for (int i = 0; i < 10; ++i) o.orbit(0, dy / 10);
        for (int i = 0; i < 600; ++i) o.step(1.0 / 60);
        EXPECT_NEAR(std::abs(o.cam.pitch), 1.5, 1e-9);
    }
}

TEST(OrbitCamera, SmoothingHalvesTheGapEachSixtiethAndPanFollowsTheScreen) {
    OrbitControl o;
    o.cam.yaw = 0;
    o.orbit(-50, 0);  // yaw goal +0.4
    o.step(1.0 / 60);
    EXPECT_NEAR(o.cam.yaw, 0.2, 1e-12);
    o.step(2.0 / 60);
    EXPECT_NEAR(o.cam.yaw, 0.35, 1e-12);

    // A pan of H/2 pixels right moves the target left by half the visible height.
    OrbitControl p;
    p.cam.yaw = 0.4;
    p.cam.pitch = 0.6;
    p.pan(300, 0, 600);
    for (int i = 0; i < 600; ++i) p.step(1.0 / 60);
    const double h = 2 * p.cam.dist * std::tan(p.cam.fov / 2);
    expectNear(p.cam.target, basis(0.4, 0.6).right * (-h / 2), 1e-6);
}

TEST(OrbitCamera, WheelScalesTheDistanceWithinLimits) {
    const struct {
        double dist, delta;
        bool ctrl;
        double want;
    } cases[] = {
        {200, 100, false, 200 * std::exp(0.15)},
        {200, -100, true, 200 * std::exp(-1.0)},
        {2, -1000, false, 1},
        {90000, 1000, true, 100000},
    };
    for (const auto& c : cases) {
        OrbitControl o;
        o.cam.dist = c.dist;
        o.cam.target = {1, 2, 3};
        o.wheel(c.delta, c.ctrl);
        EXPECT_NEAR(o.cam.dist, c.want, 1e-9 * c.want);
        expectNear(o.cam.target, {1, 2, 3}, 0);
    }
}

TEST(OrbitCamera, FitGlidesWithEaseAndTheWheelStopsIt) {
    OrbitControl o;
    o.cam.dist = 100;
    o.fitTo({10, 0, 0}, 300, true);
    o.step(0.21);  // half the time: 1 - 0.5³ of the way
    EXPECT_NEAR(o.cam.dist, 100 + 200 * 0.875, 1e-9);
    EXPECT_NEAR(o.cam.target.x, 10 * 0.875, 1e-9);
    o.step(0.3);
    EXPECT_DOUBLE_EQ(o.cam.dist, 300);
    EXPECT_FALSE(o.moving());

    o.fitTo({0, 0, 0}, 50, true);
    o.step(0.1);
    const double at = o.cam.dist;
    o.wheel(0, false);
    o.step(0.5);
    EXPECT_DOUBLE_EQ(o.cam.dist, at);

    // A fit without animation jumps and drops an orbit goal.
    o.orbit(100, 100);
    o.fitTo({5, 5, 0}, 80, false);
    EXPECT_FALSE(o.moving());
    EXPECT_DOUBLE_EQ(o.cam.dist, 80);
}

}  // namespace
}  // namespace tw::views
