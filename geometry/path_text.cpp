// Flattening of curve paths into polygons (DXF and meshes), even parameter
// sampling (pitch lines), and the path text the drawing surface is fed with.
// Every loop here is bounded by a fixed depth or count, so a tolerance set
// absurdly small costs time but never runs away.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "geometry/path.h"
#include "geometry/path_data.h"
#include "model/work_budget.h"

namespace tw::geometry {

namespace {

constexpr int kFlattenDepth = 12;  // a segment becomes at most 2^13 pieces
constexpr int kMaxSamplesPerSegment = 200;

void flattenSegment(const Segment& s, double tol, int depth, Polyline& out) {
    const Point d = s.p3 - s.p0;
    double c = length(d);
    if (c == 0) c = 1e-12;
    const double d1 = std::fabs(cross(s.p1 - s.p0, d)) / c;
    const double d2 = std::fabs(cross(s.p2 - s.p0, d)) / c;
    if ((d1 <= tol && d2 <= tol) || depth > kFlattenDepth) {
        out.push_back(s.p3);
        return;
    }
    const Point a = 0.5 * (s.p0 + s.p1), b = 0.5 * (s.p1 + s.p2), e = 0.5 * (s.p2 + s.p3);
    const Point ab = 0.5 * (a + b), be = 0.5 * (b + e);
    const Point mid = 0.5 * (ab + be);
    flattenSegment({s.p0, a, ab, mid}, tol, depth + 1, out);
    flattenSegment({mid, be, e, s.p3}, tol, depth + 1, out);
}

constexpr std::array<double, 10> kPow10 = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr std::array<std::int64_t, 10> kPow5 = {1,    5,     25,    125,    625,
                                                3125, 15625, 78125, 390625, 1953125};

// Exact halves are rounded up towards +inf like every other rounding of the
// program; the library rounds them to even. A double lies exactly halfway
// between two d-decimal numbers only when it is an odd multiple of 2^-(d+1).
bool exactHalf(double v, int decimals, std::int64_t& roundedUp) {
    const double q = std::ldexp(v, decimals + 1);
    if (std::fabs(q) > 1e12 || q != std::floor(q)) return false;
    const auto qi = static_cast<std::int64_t>(q);
    if (qi % 2 == 0) return false;
    roundedUp = (qi * kPow5[decimals] + 1) / 2;  // v·10^d = qi·5^d / 2, odd numerator
    return true;
}

void appendCoord(std::string& out, double v, int decimals) {
    decimals = std::clamp(decimals, 0, 9);
    const double half = 0.5 / kPow10[decimals];
    if (!std::isfinite(v) || std::fabs(v) < half) {
        out += '0';
        return;
    }
    char buf[400];
    char* end = buf;
    std::int64_t n = 0;
    if (exactHalf(v, decimals, n)) {
        const auto p = static_cast<std::int64_t>(kPow10[decimals]);
        if (n < 0) *end++ = '-';
        const std::int64_t a = n < 0 ? -n : n;
        end = std::to_chars(end, buf + sizeof buf, a / p).ptr;
        if (decimals > 0) {
            *end++ = '.';
            const auto frac = std::to_string(a % p);
            end = std::fill_n(end, decimals - static_cast<int>(frac.size()), '0');
            end = std::copy(frac.begin(), frac.end(), end);
        }
    } else {
        end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
    }
    if (std::find(buf, end, '.') != end) {
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
    }
    out.append(buf, end);
}

void appendPoint(std::string& out, Point p) {
    appendCoord(out, p.x, 4);
    out += ' ';
    appendCoord(out, p.y, 4);
}

}  // namespace

Polyline flattenLoop(const Loop& loop, double tol) {
    Polyline raw;
    for (const auto& s : loop) flattenSegment(s, tol, 0, raw);
    model::budget::charge(model::budget::Work::FlattenedPoints, raw.size());
    Polyline out;
    out.reserve(raw.size());
    for (const Point p : raw) {
        if (!out.empty() && length(p - out.back()) < 1e-9) continue;
        out.push_back(p);
    }
    if (out.size() > 1 && length(out.back() - out.front()) < 1e-9) out.pop_back();
    return out;
}

Polyline sampleSegments(const std::vector<Segment>& segs, double step) {
    Polyline out;
    for (const auto& s : segs) {
        const double chord = length(s.p3 - s.p0);
        const double poly = length(s.p1 - s.p0) + length(s.p2 - s.p1) + length(s.p3 - s.p2);
        const double want = std::ceil(std::sqrt((poly - chord + 1e-12) / step));
        // NaN (a bad step or bad points) takes the cap, like a tiny step would.
        const int n = want >= 1 ? static_cast<int>(std::min<double>(kMaxSamplesPerSegment, want))
                                : (std::isnan(want) ? kMaxSamplesPerSegment : 1);
        for (int j = 0; j < n; ++j) out.push_back(bezierPoint(s, double(j) / n));
    }
    return out;
}

std::string coordText(double v, int decimals) {
    std::string out;
    appendCoord(out, v, decimals);
    return out;
}

std::string pathText(const CurvePath& path) {
    std::size_t segments = 0;
    for (const auto& loop : path) segments += loop.size();
    std::string out;
    out.reserve(40 * segments);
    appendPathData(out, path, appendPoint);
    return out;
}

std::string polylineText(const std::vector<Polyline>& lines) {
    std::string out;
    appendPolylineData(out, lines, appendPoint);
    return out;
}

}  // namespace tw::geometry
