// Kerf compensation: a part's material grown by half the kerf, so the beam,
// running on the offset path, leaves the part at its drawn size. The outline is
// flattened within the tolerance and handed to GEOS, whose buffer rounds convex
// corners and trims the concave ones where offset edges would cross. GEOS stays
// private to this file.
#include <geos_c.h>

#include <algorithm>
#include <cmath>

#include "output/sheet_export.h"

namespace tw::output {

namespace {

class Geos {
public:
    Geos() : h_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSContextHandle_t operator*() const { return h_; }

private:
    GEOSContextHandle_t h_;
};

// Owns one geometry of the context.
struct Geom {
    GEOSContextHandle_t h;
    GEOSGeometry* g;
    Geom(GEOSContextHandle_t ctx, GEOSGeometry* geom) : h(ctx), g(geom) {}
    ~Geom() {
        if (g) GEOSGeom_destroy_r(h, g);
    }
    Geom(const Geom&) = delete;
    Geom& operator=(const Geom&) = delete;
    Geom(Geom&& o) noexcept : h(o.h), g(o.g) { o.g = nullptr; }
    Geom& operator=(Geom&& o) noexcept {
        std::swap(g, o.g);
        return *this;
    }
};

GEOSGeometry* polygonOf(GEOSContextHandle_t h, const Polyline& pts) {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size() + 1), 2);
    if (!seq) return nullptr;
    for (size_t i = 0; i <= pts.size(); ++i) {
        const Point& p = pts[i % pts.size()];
        GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), p.x, p.y);
    }
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h, seq);
    if (!ring) return nullptr;
    return GEOSGeom_createPolygon_r(h, ring, nullptr, 0);
}

void appendRing(GEOSContextHandle_t h, const GEOSGeometry* ring, CurvePath& out) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, ring);
    unsigned n = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n) || n < 4) return;
    Polyline pts(n - 1);  // the closing repeat is left out
    for (unsigned i = 0; i + 1 < n; ++i) GEOSCoordSeq_getXY_r(h, seq, i, &pts[i].x, &pts[i].y);
    out.push_back(geometry::polygonSegments(pts));
}

}  // namespace

std::optional<CurvePath> offsetOutline(const CurvePath& loops, double distance, double tolerance) {
    const Geos geos;
    GEOSContextHandle_t h = *geos;
    // The even-odd region of the loops: each loop's polygon taken in or out in turn.
    std::optional<Geom> region;
    for (const auto& loop : loops) {
        const Polyline pts = geometry::flattenLoop(loop, tolerance);
        if (pts.size() < 3) continue;
        Geom raw(h, polygonOf(h, pts));
        if (!raw.g) return std::nullopt;
        Geom poly(h, GEOSMakeValid_r(h, raw.g));
        if (!poly.g) return std::nullopt;
        if (!region) {
            region.emplace(std::move(poly));
            continue;
        }
        Geom both(h, GEOSSymDifference_r(h, region->g, poly.g));
        if (!both.g) return std::nullopt;
        *region = std::move(both);
    }
    CurvePath out;
    if (!region) return out;
    // Enough pieces per quarter turn that the rounded corners stay within the tolerance.
    const double step = 2 * std::acos(std::max(-1.0, 1 - tolerance / std::max(distance, tolerance)));
    const int quarter = std::clamp(static_cast<int>(std::ceil(geometry::kPi / 2 / step)), 1, 64);
    Geom grown(h, GEOSBuffer_r(h, region->g, distance, quarter));
    if (!grown.g) return std::nullopt;
    const int parts = GEOSGetNumGeometries_r(h, grown.g);
    for (int i = 0; i < parts; ++i) {
        const GEOSGeometry* poly = GEOSGetGeometryN_r(h, grown.g, i);
        if (GEOSGeomTypeId_r(h, poly) != GEOS_POLYGON) continue;
        appendRing(h, GEOSGetExteriorRing_r(h, poly), out);
        const int holes = GEOSGetNumInteriorRings_r(h, poly);
        for (int k = 0; k < holes; ++k) appendRing(h, GEOSGetInteriorRingN_r(h, poly, k), out);
    }
    return out;
}

}  // namespace tw::output
