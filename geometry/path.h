// Curve paths: closed loops of cubic Bézier segments, the one form every outline
// of the program is held in (gear teeth, racks, sprockets, pulleys, bores). Tooth
// generators build them with the constructors here; flanks with no exact cubic
// form are fitted to a tolerance by fitCurve. Everything is a pure function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::geometry {

inline constexpr double kPi = 3.14159265358979323846;

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }
inline Point operator*(Point a, double k) { return {k * a.x, k * a.y}; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double length(Point a);

/// Sine and cosine that are exact at whole multiples of 90°, so a quarter arc
/// ends exactly on its axis.
double exactSin(double a);
double exactCos(double a);

/// One cubic Bézier segment; a straight piece has its control points on the chord.
struct Segment {
    Point p0, p1, p2, p3;
    friend bool operator==(const Segment&, const Segment&) = default;
};

using Loop = std::vector<Segment>;        // closed: last p3 meets first p0
using CurvePath = std::vector<Loop>;      // even-odd filled
using Polyline = std::vector<Point>;

/// The word on each segment of a tooth outline (curve-type display).
enum class SegType : std::uint8_t { Involute, Trochoid, Tip, Root, Rim, Line, Flank };
std::string_view segTypeName(SegType t);

struct SegmentList {
    std::vector<Segment> segments;
    double maxErr = 0;
};

// Construction.
std::vector<Segment> lineSegment(Point a, Point b);
std::vector<Segment> arcSegments(double r, double a0, double a1, Point centre = {0, 0});
std::vector<Segment> circleSegments(double r, Point centre = {0, 0});
std::vector<Segment> polygonSegments(const std::vector<Point>& pts);
std::vector<Segment> regularPolygon(int n, double rho, double phi);

// Transforms (pure: they return new segments).
Point rotatePoint(Point p, double theta);
std::vector<Segment> mapPath(const std::vector<Segment>& segs,
                             const std::function<Point(Point)>& f);
std::vector<Segment> mirrorY(const std::vector<Segment>& segs);
std::vector<Segment> reversePath(const std::vector<Segment>& segs);
std::vector<Segment> translatePath(const std::vector<Segment>& segs, double dx, double dy);
std::vector<Segment> rotatePath(const std::vector<Segment>& segs, double theta);
/// N copies of a tooth rotated by k·2π/N, in order of k; `types` is repeated to match.
void replicateTooth(const std::vector<Segment>& tooth, const std::vector<SegType>& toothTypes,
                    int n, std::vector<Segment>& out, std::vector<SegType>& outTypes);

// Evaluation and fitting.
Point bezierPoint(const Segment& s, double t);
Point bezierDerivative(const Segment& s, double t);
Point bezierSecondDerivative(const Segment& s, double t);
bool isStraight(const Segment& s);
SegmentList fitCurve(const std::function<Point(double)>& f, double t0, double t1, double tol,
                     int samples = 24, int maxDepth = 8);

// Flattening and text.
Polyline flattenLoop(const Loop& loop, double tol);
Polyline sampleSegments(const std::vector<Segment>& segs, double step = 0.002);
std::string coordText(double v);
std::string pathText(const CurvePath& path);
std::string polylineText(const std::vector<Polyline>& lines);

}  // namespace tw::geometry
