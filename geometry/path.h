// Curve paths: closed loops of cubic Bézier segments, the one form every outline
// of the program is held in (gear teeth, racks, sprockets, pulleys, bores). Tooth
// generators build them with the constructors here; flanks with no exact cubic
// form are fitted to a tolerance by fitCurve. Everything is a pure function.
#pragma once

#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace tw::geometry {

inline constexpr double kPi = std::numbers::pi;

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

inline Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
inline Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
inline Point operator*(double k, Point a) {
    return {k * a.x, k * a.y};
}
inline Point operator*(Point a, double k) {
    return {k * a.x, k * a.y};
}
inline double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
inline double cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}
/// Euclidean length of a vector.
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

using Loop = std::vector<Segment>;    // closed: last p3 meets first p0
using CurvePath = std::vector<Loop>;  // even-odd filled
using Polyline = std::vector<Point>;

/// The word on each segment of a tooth outline (curve-type display).
enum class SegType : std::uint8_t { Involute, Trochoid, Tip, Root, Rim, Line, Flank };
/// The word of a segment type ("involute", "trochoid", "tip", ...).
std::string_view segTypeName(SegType t);

/// Fitted segments in order of increasing parameter, with the largest fit error among them.
struct SegmentList {
    std::vector<Segment> segments;
    double maxErr = 0;
};

/// Most pieces one arc is cut into (256 full turns); larger sweeps are not arcs anyone drew.
inline constexpr int kMaxArcPieces = 1024;

// Construction.
/// One straight segment from a to b, its handles at one and two thirds of the chord.
std::vector<Segment> lineSegment(Point a, Point b);
/// Arc of radius r from angle a0 to a1 (clockwise when a1 < a0), at most a quarter turn per piece.
std::vector<Segment> arcSegments(double r, double a0, double a1, Point centre = {0, 0});
/// Full circle as four quarter arcs starting at (r, 0).
std::vector<Segment> circleSegments(double r, Point centre = {0, 0});
/// Closed polygon: a line from each point to the next and from the last back to the first.
std::vector<Segment> polygonSegments(const std::vector<Point>& pts);
/// Polygon with n corners on radius rho, the first at angle phi.
std::vector<Segment> regularPolygon(int n, double rho, double phi);

// Transforms (pure: they return new segments).
/// p turned by theta about the origin.
Point rotatePoint(Point p, double theta);
/// f applied to all four points of every segment.
std::vector<Segment> mapPath(const std::vector<Segment>& segs,
                             const std::function<Point(Point)>& f);
/// Mirror image about the x axis; the order of the segments is kept.
std::vector<Segment> mirrorY(const std::vector<Segment>& segs);
/// The same curve run backwards.
std::vector<Segment> reversePath(const std::vector<Segment>& segs);
/// Every point moved by (dx, dy).
std::vector<Segment> translatePath(const std::vector<Segment>& segs, double dx, double dy);
/// Every point turned by theta about the origin.
std::vector<Segment> rotatePath(const std::vector<Segment>& segs, double theta);
/// Appends N copies of a tooth rotated by k·2π/N, in order of k; `types` is repeated to match.
void replicateTooth(const std::vector<Segment>& tooth, const std::vector<SegType>& toothTypes,
                    int n, std::vector<Segment>& out, std::vector<SegType>& outTypes);

// Evaluation and fitting.
/// B(t).
Point bezierPoint(const Segment& s, double t);
/// B'(t).
Point bezierDerivative(const Segment& s, double t);
/// B''(t).
Point bezierSecondDerivative(const Segment& s, double t);
/// True when the control points lie on the chord (within a small allowance): draw it as a line.
bool isStraight(const Segment& s);
/// Cubic segments within tol of f over [t0, t1], halving the interval until each fits
/// (at most maxDepth halvings, so at most 2^maxDepth segments).
SegmentList fitCurve(const std::function<Point(double)>& f, double t0, double t1, double tol,
                     int samples = 24, int maxDepth = 8);
/// The tolerance tooth outlines are fitted with, from the document's curve tolerance
/// (0 or NaN: the default 0.002 mm) and the object's module (1 when it has none).
double fitTolerance(double curveTolerance, double module);

// Flattening and text.
/// Closed polygon within tol of the loop (no closing repeat); at most 2^13 points per segment.
Polyline flattenLoop(const Loop& loop, double tol);
/// Evenly spaced parameter samples of every segment, each segment's end left to the next one.
Polyline sampleSegments(const std::vector<Segment>& segs, double step = 0.002);
/// A number as path text writes it: rounded to `decimals` places, trailing zeros cut,
/// "0" for values that round to zero (and for values that are not numbers).
std::string coordText(double v, int decimals = 4);
/// Path text ("M … C … L … Z") of every non-empty loop.
std::string pathText(const CurvePath& path);
/// "M" and the points of each polyline joined by "L", without closing.
std::string polylineText(const std::vector<Polyline>& lines);

}  // namespace tw::geometry
