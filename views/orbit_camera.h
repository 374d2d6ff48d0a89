// The 3D view's orbit camera: where the eye stands, how a pointer position
// becomes a ray, how drags, the wheel and fits move it, and the smoothing that
// carries it toward where the pointer asked. Pure maths, no toolkit and no GL.
#pragma once

#include <array>
#include <optional>

namespace tw::views {

struct Vec3d {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3d&, const Vec3d&) = default;
};
inline Vec3d operator+(Vec3d a, Vec3d b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(Vec3d a, Vec3d b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator*(Vec3d a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline double dot(Vec3d a, Vec3d b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(Vec3d a);
Vec3d normalised(Vec3d a);

/// Column-major 4 × 4 matrix, as GL takes it.
using Mat4 = std::array<double, 16>;
Mat4 multiply(const Mat4& a, const Mat4& b);
/// The point transformed, divided by w.
Vec3d transformPoint(const Mat4& m, Vec3d p);

struct Camera {
    Vec3d target{0, 0, 0};
    double yaw = 0;
    double pitch = 0.95;
    double dist = 200;
    double fov = 35.0 * 3.14159265358979323846 / 180.0;
    bool ortho = true;
};

/// Unit directions of the camera: toward the eye, screen right and screen up.
struct Basis {
    Vec3d back, right, up;
};
Basis basis(double yaw, double pitch);

Vec3d eye(const Camera& c);
/// World to clip space for a W × H canvas (world z up, screen y up).
Mat4 viewProjection(const Camera& c, double width, double height);
/// World millimetres per pixel at the target, 2·dist·tan(fov/2)/H.
double pixelSize(const Camera& c, double height);

struct Ray {
    Vec3d origin, dir;
};
/// The pointer ray at canvas point (px, py), y down, of a W × H canvas.
Ray pointerRay(const Camera& c, double px, double py, double width, double height);
/// The canvas point (y down) where a world point shows; none behind a perspective eye.
std::optional<std::array<double, 2>> project(const Camera& c, Vec3d p, double width, double height);

/// A world box of the parts shown: x0..x1 × y0..y1 and the highest top z1.
struct FitBox {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z1 = 0;
};
/// The target and distance that show the box on a W × H canvas.
std::pair<Vec3d, double> fitCamera(const FitBox& box, double fov, double width, double height);

/// The camera with its orbit and pan goals, the wheel and the fit glide.
class OrbitControl {
  public:
    Camera cam;

    /// A drag of dx, dy pixels: orbits, or pans on a canvas `height` pixels high.
    void orbit(double dx, double dy);
    void pan(double dx, double dy, double height);
    /// A wheel step; stops a fit glide. The target does not move.
    void wheel(double deltaY, bool ctrl);
    /// Starts a fit to the target and distance, gliding over 420 ms when animated.
    void fitTo(Vec3d target, double dist, bool animate);
    /// Sets everything at once and cancels any goal and glide.
    void set(const Camera& c);
    /// Advances the smoothing and the glide by dt seconds; true while something still moves.
    bool step(double dt);
    bool moving() const;

  private:
    struct Goal {
        Vec3d target;
        double yaw = 0, pitch = 0;
    };
    struct Glide {
        Vec3d fromTarget, toTarget;
        double fromDist = 0, toDist = 0;
        double t = 0;  // seconds in
    };
    Goal& goal();
    std::optional<Goal> goal_;
    std::optional<Glide> glide_;
};

}  // namespace tw::views
