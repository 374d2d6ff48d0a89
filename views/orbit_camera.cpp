/*
 * Turns a target, yaw, pitch and distance into matrices, pointer rays and canvas points, and eases
 * the camera toward where input sends it. The matrix, the rays and the pixel size share one basis
 * and the same half-height at the target, dist·tan(fov/2), so they must change together. Orbits
 * and pans write to a goal and an animated fit starts a glide, and neither shows in `cam` until
 * step() runs; the wheel, an unanimated fit and set() write to `cam` at once.
 */
#include "views/orbit_camera.h"

#include <algorithm>
#include <cmath>

namespace tw::views {

namespace {

constexpr double kOrbitRate = 0.008;  // radians per pixel
constexpr double kPitchLimit = 1.5;
constexpr double kGlideSeconds = 0.42;

// The share of the remaining gap to close in dt seconds: half per 1/60 s, so 0.5 for dt = 1/60 and
// 0.75 for 1/30. One long frame thus lands where two short ones would.
double smoothing(double dt) {
    return 1 - std::pow(0.5, 60 * dt);
}

}  // namespace

double length(Vec3d a) {
    return std::sqrt(dot(a, a));
}

Vec3d normalised(Vec3d a) {
    const double l = length(a);
    return l > 0 ? a * (1 / l) : a;
}

// Element (row r, column c) sits at c·4 + r, and the product applies b first, then a.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            m[c * 4 + r] = s;
        }
    return m;
}

Vec3d transformPoint(const Mat4& m, Vec3d p) {
    const double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const double z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    const double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    return {x / w, y / w, z / w};
}

// At yaw 0 and pitch 0 the eye stands on the -y side with x to the right and z up. `right` has no
// z part, so the horizon stays level.
Basis basis(double yaw, double pitch) {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    return {{cp * sy, -cp * cy, sp}, {cy, sy, 0}, {-sp * sy, sp * cy, cp}};
}

Vec3d eye(const Camera& c) {
    return c.target + basis(c.yaw, c.pitch).back * c.dist;
}

Mat4 viewProjection(const Camera& c, double width, double height) {
    const Basis b = basis(c.yaw, c.pitch);
    const Vec3d e = eye(c);
    // Rows: right, up, back; the eye at the origin.
    const Mat4 view{b.right.x,        b.up.x,        b.back.x,        0,  //
                    b.right.y,        b.up.y,        b.back.y,        0,  //
                    b.right.z,        b.up.z,        b.back.z,        0,  //
                    -dot(b.right, e), -dot(b.up, e), -dot(b.back, e), 1};
    const double aspect = height > 0 ? width / height : 1;
    const double k = std::tan(c.fov / 2);
    Mat4 proj{};
    if (c.ortho) {
        // Eye-space depth from -20·dist to +20·dist around the eye: nothing is clipped
        // that a parallel view could show.
        const double h = c.dist * k, w = h * aspect, range = 20 * c.dist;
        // The half-height is taken at the target, so switching between parallel and perspective
        // keeps the target's size on screen.
        proj = {1 / w, 0, 0, 0, 0, 1 / h, 0, 0, 0, 0, -1 / range, 0, 0, 0, 0, 1};
    } else {
        // Both planes scale with the distance, so the far-to-near ratio stays 2000 at every zoom.
        const double n = 0.02 * c.dist, f = 40 * c.dist;
        proj = {1 / (k * aspect),     0, 0, 0, 0, 1 / k, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0,
                -2 * f * n / (f - n), 0};
    }
    return multiply(proj, view);
}

double pixelSize(const Camera& c, double height) {
    return height > 0 ? 2 * c.dist * std::tan(c.fov / 2) / height : 0;
}

Ray pointerRay(const Camera& c, double px, double py, double width, double height) {
    const Basis b = basis(c.yaw, c.pitch);
    const double u = 2 * px / width - 1, v = 1 - 2 * py / height, k = std::tan(c.fov / 2);
    const double aspect = width / height;
    // Parallel rays share one direction, so the pointer's offset goes into the origin; in
    // perspective it goes into the direction.
    if (c.ortho)
        return {c.target + b.back * (20 * c.dist) + b.right * (u * k * c.dist * aspect) +
                    b.up * (v * k * c.dist),
                b.back * -1};
    return {eye(c), normalised(b.back * -1 + b.right * (u * k * aspect) + b.up * (v * k))};
}

std::optional<std::array<double, 2>> project(const Camera& c, Vec3d p, double width,
                                             double height) {
    // At or behind the eye's plane w is zero or negative, and the division would mirror the point
    // onto the canvas.
    if (!c.ortho && dot(p - eye(c), basis(c.yaw, c.pitch).back) >= 0) return std::nullopt;
    const Vec3d n = transformPoint(viewProjection(c, width, height), p);
    return std::array<double, 2>{(n.x + 1) / 2 * width, (1 - n.y) / 2 * height};
}

std::pair<Vec3d, double> fitCamera(const FitBox& box, double fov, double width, double height) {
    const Vec3d centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, 0};
    // The height counts as -z1 to z1, matching the centre at z = 0.
    const double dx = box.x1 - box.x0, dy = box.y1 - box.y0, dz = 2 * box.z1;
    const double radius = std::max(1.0, std::sqrt(dx * dx + dy * dy + dz * dz) / 2);
    const double aspect = height > 0 ? width / height : 1;
    // 1.15 leaves a margin, and a canvas narrower than high moves the eye back further. A flat 100
    // × 100 box at 35° has radius 70.7 and gives about 258, or twice that at aspect 0.5.
    const double dist = std::max(1.0, radius * 1.15 / std::tan(fov / 2) / std::min(1.0, aspect));
    return {centre, dist};
}

OrbitControl::Goal& OrbitControl::goal() {
    // Starts from the camera; later drags add to the goal and not to the lagging camera.
    if (!goal_) goal_ = Goal{cam.target, cam.yaw, cam.pitch};
    return *goal_;
}

void OrbitControl::orbit(double dx, double dy) {
    Goal& g = goal();
    g.yaw -= kOrbitRate * dx;
    g.pitch = std::clamp(g.pitch + kOrbitRate * dy, -kPitchLimit, kPitchLimit);
}

void OrbitControl::pan(double dx, double dy, double height) {
    if (height <= 0) return;
    Goal& g = goal();
    // Pan in the goal's own frame, so that a pan during an orbit follows the screen.
    const Basis b = basis(g.yaw, g.pitch);
    const double s = 2 * cam.dist * std::tan(cam.fov / 2) / height;
    g.target = g.target + (b.right * -dx + b.up * dy) * s;
}

void OrbitControl::wheel(double deltaY, bool ctrl) {
    glide_.reset();
    // The exponential makes equal steps scale equally: a delta of 100 multiplies the distance by
    // about 1.16, or 2.72 with ctrl.
    cam.dist = std::clamp(cam.dist * std::exp(deltaY * (ctrl ? 0.01 : 0.0015)), 1.0, 100000.0);
}

void OrbitControl::fitTo(Vec3d target, double dist, bool animate) {
    // A goal left over would pull the target back from the fit.
    goal_.reset();
    if (!animate) {
        glide_.reset();
        cam.target = target;
        cam.dist = dist;
        return;
    }
    glide_ = Glide{cam.target, target, cam.dist, dist, 0};
}

void OrbitControl::set(const Camera& c) {
    cam = c;
    goal_.reset();
    glide_.reset();
}

bool OrbitControl::moving() const {
    return goal_.has_value() || glide_.has_value();
}

bool OrbitControl::step(double dt) {
    if (glide_) {
        glide_->t += dt;
        const double t = std::min(1.0, glide_->t / kGlideSeconds);
        const double e = 1 - std::pow(1 - t, 3);
        cam.target = glide_->fromTarget + (glide_->toTarget - glide_->fromTarget) * e;
        cam.dist = glide_->fromDist + (glide_->toDist - glide_->fromDist) * e;
        if (t >= 1) glide_.reset();
    }
    if (goal_) {
        const double f = smoothing(dt);
        const Goal& g = *goal_;
        cam.yaw += (g.yaw - cam.yaw) * f;
        cam.pitch += (g.pitch - cam.pitch) * f;
        cam.target = cam.target + (g.target - cam.target) * f;
        // The easing closes a fraction of the gap each time, so the last bit is snapped; otherwise
        // moving() would stay true long after the motion can be seen.
        if (std::abs(g.yaw - cam.yaw) + std::abs(g.pitch - cam.pitch) < 0.000002 &&
            length(g.target - cam.target) < 0.000001 * cam.dist) {
            cam.yaw = g.yaw;
            cam.pitch = g.pitch;
            cam.target = g.target;
            goal_.reset();
        }
    }
    return moving();
}

}  // namespace tw::views
