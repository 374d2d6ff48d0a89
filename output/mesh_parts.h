// The pieces every solid builder is made of: plane polygon helpers, rings of
// vertices at one height, walls between two rings and triangulated faces. A
// ring's vertices are made once and shared by every wall and face that meets
// it, which is what keeps the meshes watertight.
#pragma once

#include <cstdint>
#include <vector>

#include "output/mesh.h"

namespace tw::output::parts {

using geometry::Point;
using geometry::Polyline;
using Ring = std::vector<std::uint32_t>;

/// Signed area of a closed polygon: positive when counter-clockwise.
double signedArea(const Polyline& pts);
/// Even-odd test of a point against a closed polygon.
bool contains(const Polyline& pts, Point p);
/// Smallest and largest distance of the points from the origin.
double minRadius(const Polyline& pts);
double maxRadius(const Polyline& pts);
/// The loop flattened within tol and turned counter-clockwise (ccw) or clockwise;
/// empty when fewer than 3 points remain.
Polyline flattenOriented(const geometry::Loop& loop, double tol, bool ccw);
/// True where the polygon's direction turns by more than 20° at point i.
bool isCorner(const Polyline& pts, std::size_t i);
/// Points of a circle of radius r held within tol, as π or 2π over the chord
/// angle asks (`perTurn`), clamped to lo … hi.
int circleCount(double r, double tol, double perTurn, int lo, int hi);
/// n points on radius r about c, counter-clockwise from angle 0.
Polyline circlePolygon(double r, int n, Point c = {0, 0});

class Builder {
  public:
    explicit Builder(Mesh& mesh) : mesh_(mesh) {}
    /// New vertices for the points at height z.
    Ring ring(const Polyline& pts, double z);
    /// New vertices for the points, each at its own height.
    Ring ring(const Polyline& pts, const std::vector<double>& z);
    /// The wall between two rings of equal length, closed round (lower i, lower i+1, upper i+1),
    /// (lower i, upper i+1, upper i): outward for a counter-clockwise boundary or a clockwise hole.
    void wall(const Ring& lower, const Ring& upper);
    /// The same between two open runs (no quad from the last point back to the first).
    void openWall(const Ring& lower, const Ring& upper);
    /// A plane face: the boundary ring and its holes, facing +z when `up`.
    void face(const std::vector<Ring>& rings, bool up);
    /// A feature line.
    void edge(Ring ids, bool closed);
    std::uint32_t size() const { return static_cast<std::uint32_t>(mesh_.positions.size()); }

  private:
    Mesh& mesh_;
    // The last plane face, as its corners in the plane and its triangles by
    // corner number: a straight body's two ends are the same polygon, and
    // the second takes the first's triangles instead of cutting it again.
    struct LastFace {
        std::vector<std::size_t> sizes;
        std::vector<double> xy;
        bool up = false;
        std::vector<Triangle> corners;
    };
    LastFace last_;
};

/// A straight prism of a counter-clockwise polygon from z0 to z1 with both faces
/// and its two end rings as feature lines.
void prism(Builder& b, const Polyline& ccw, double z0, double z1);

}  // namespace tw::output::parts
