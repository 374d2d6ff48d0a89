// Kerf compensation: a part's material grown by half the kerf, so the beam,
// running on the offset path, leaves the part at its drawn size. The outline is
// flattened within the tolerance and handed to GEOS, whose buffer rounds convex
// corners and trims the concave ones where offset edges would cross.
//
// GEOS is loaded on first use rather than linked: it is a large C++ library
// whose loading would cost every run of the command-line tool about 10 ms,
// and only a kerfed sheet needs it. Its C interface is stable, so the few
// functions used are looked up by name.
#include <dlfcn.h>
#include <geos_c.h>

#include <algorithm>
#include <cmath>

#include "output/sheet_export.h"

namespace tw::output {

namespace {

// clang-format off
#define TW_GEOS_FUNCTIONS(X) \
    X(GEOS_init_r) \
    X(GEOS_finish_r) \
    X(GEOSGeom_destroy_r) \
    X(GEOSCoordSeq_create_r) \
    X(GEOSCoordSeq_setXY_r) \
    X(GEOSGeom_createLinearRing_r) \
    X(GEOSGeom_createPolygon_r) \
    X(GEOSGeom_getCoordSeq_r) \
    X(GEOSCoordSeq_getSize_r) \
    X(GEOSCoordSeq_getXY_r) \
    X(GEOSMakeValid_r) \
    X(GEOSSymDifference_r) \
    X(GEOSBuffer_r) \
    X(GEOSGetNumGeometries_r) \
    X(GEOSGetGeometryN_r) \
    X(GEOSGeomTypeId_r) \
    X(GEOSGetExteriorRing_r) \
    X(GEOSGetNumInteriorRings_r) \
    X(GEOSGetInteriorRingN_r)
// clang-format on

struct GeosApi {
#define TW_GEOS_MEMBER(name) decltype(&::name) name = nullptr;
    TW_GEOS_FUNCTIONS(TW_GEOS_MEMBER)
#undef TW_GEOS_MEMBER
};

// The library's functions, or none when it cannot be loaded. Loaded once and kept.
const GeosApi* geosApi() {
    static const GeosApi* api = []() -> const GeosApi* {
        void* lib = dlopen("libgeos_c.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static GeosApi loaded;
        bool ok = true;
#define TW_GEOS_LOOKUP(name)                                              \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
    ok = ok && loaded.name;
        TW_GEOS_FUNCTIONS(TW_GEOS_LOOKUP)
#undef TW_GEOS_LOOKUP
        return ok ? &loaded : nullptr;
    }();
    return api;
}

// Only called once geosApi() has been seen to load.
const GeosApi& geos() {
    return *geosApi();
}

class Geos {
  public:
    explicit Geos(const GeosApi& api) : api_(api), h_(api.GEOS_init_r()) {}
    ~Geos() { api_.GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSContextHandle_t operator*() const { return h_; }

  private:
    const GeosApi& api_;
    GEOSContextHandle_t h_;
};

// Owns one geometry of the context.
struct Geom {
    GEOSContextHandle_t h;
    GEOSGeometry* g;
    Geom(GEOSContextHandle_t ctx, GEOSGeometry* geom) : h(ctx), g(geom) {}
    ~Geom() {
        if (g) geos().GEOSGeom_destroy_r(h, g);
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
    GEOSCoordSequence* seq =
        geos().GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size() + 1), 2);
    if (!seq) return nullptr;
    for (size_t i = 0; i <= pts.size(); ++i) {
        const Point& p = pts[i % pts.size()];
        geos().GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), p.x, p.y);
    }
    GEOSGeometry* ring = geos().GEOSGeom_createLinearRing_r(h, seq);
    if (!ring) return nullptr;
    return geos().GEOSGeom_createPolygon_r(h, ring, nullptr, 0);
}

void appendRing(GEOSContextHandle_t h, const GEOSGeometry* ring, CurvePath& out) {
    const GEOSCoordSequence* seq = geos().GEOSGeom_getCoordSeq_r(h, ring);
    unsigned n = 0;
    if (!seq || !geos().GEOSCoordSeq_getSize_r(h, seq, &n) || n < 4) return;
    Polyline pts(n - 1);  // the closing repeat is left out
    for (unsigned i = 0; i + 1 < n; ++i)
        geos().GEOSCoordSeq_getXY_r(h, seq, i, &pts[i].x, &pts[i].y);
    out.push_back(geometry::polygonSegments(pts));
}

}  // namespace

std::optional<CurvePath> offsetOutline(const CurvePath& loops, double distance, double tolerance) {
    const GeosApi* api = geosApi();
    if (!api) return std::nullopt;
    const Geos context(*api);
    GEOSContextHandle_t h = *context;
    // The even-odd region of the loops: each loop's polygon taken in or out in turn.
    std::optional<Geom> region;
    for (const auto& loop : loops) {
        const Polyline pts = geometry::flattenLoop(loop, tolerance);
        if (pts.size() < 3) continue;
        Geom raw(h, polygonOf(h, pts));
        if (!raw.g) return std::nullopt;
        Geom poly(h, geos().GEOSMakeValid_r(h, raw.g));
        if (!poly.g) return std::nullopt;
        if (!region) {
            region.emplace(std::move(poly));
            continue;
        }
        Geom both(h, geos().GEOSSymDifference_r(h, region->g, poly.g));
        if (!both.g) return std::nullopt;
        *region = std::move(both);
    }
    CurvePath out;
    if (!region) return out;
    // Enough pieces per quarter turn that the rounded corners stay within the tolerance.
    const double step =
        2 * std::acos(std::max(-1.0, 1 - tolerance / std::max(distance, tolerance)));
    const int quarter = std::clamp(static_cast<int>(std::ceil(geometry::kPi / 2 / step)), 1, 64);
    Geom grown(h, geos().GEOSBuffer_r(h, region->g, distance, quarter));
    if (!grown.g) return std::nullopt;
    const int parts = geos().GEOSGetNumGeometries_r(h, grown.g);
    for (int i = 0; i < parts; ++i) {
        const GEOSGeometry* poly = geos().GEOSGetGeometryN_r(h, grown.g, i);
        if (geos().GEOSGeomTypeId_r(h, poly) != GEOS_POLYGON) continue;
        appendRing(h, geos().GEOSGetExteriorRing_r(h, poly), out);
        const int holes = geos().GEOSGetNumInteriorRings_r(h, poly);
        for (int k = 0; k < holes; ++k)
            appendRing(h, geos().GEOSGetInteriorRingN_r(h, poly, k), out);
    }
    return out;
}

}  // namespace tw::output
