// Plane faces with holes cut into triangles by the GLU tessellator. It runs on
// plain coordinates and needs no display or GL context. Only the existing
// vertices are used: where the tessellator would make a new vertex (rings that
// touch or cross, which a sound outline never does) it gets the nearest of the
// ones it merges, so a face can never add a point the walls do not share.
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/work_budget.h"
#include "output/mesh.h"

namespace tw::output {

namespace {

struct Collector {
    std::vector<Triangle> out;
    std::array<std::uint32_t, 3> pending{};
    int count = 0;
    bool failed = false;
};

void GLAPIENTRY onBegin(GLenum, void*) {}
void GLAPIENTRY onEdgeFlag(GLboolean, void*) {
}  // asking for edge flags makes GLU emit triangles only
void GLAPIENTRY onEnd(void* data) {
    static_cast<Collector*>(data)->count = 0;
}
void GLAPIENTRY onError(GLenum, void* data) {
    static_cast<Collector*>(data)->failed = true;
}

void GLAPIENTRY onVertex(void* vertex, void* data) {
    auto* c = static_cast<Collector*>(data);
    c->pending[static_cast<std::size_t>(c->count++)] = *static_cast<const std::uint32_t*>(vertex);
    if (c->count == 3) {
        c->out.push_back(c->pending);
        c->count = 0;
    }
}

void GLAPIENTRY onCombine(GLdouble[3], void* vertex[4], GLfloat weight[4], void** outData, void*) {
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (vertex[k] && weight[k] > weight[best]) best = k;
    *outData = vertex[best];
}

double ringArea(const std::vector<Vec3>& pos, const std::vector<std::uint32_t>& ring) {
    double a = 0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Vec3 &p = pos[ring[i]], &q = pos[ring[(i + 1) % n]];
        a += p.x * q.y - p.y * q.x;
    }
    return a / 2;
}

double twiceArea(const std::vector<Vec3>& pos, const Triangle& t) {
    const Vec3 &a = pos[t[0]], &b = pos[t[1]], &c = pos[t[2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// A triangle whose corners lie on one line covers nothing, yet the tessellator
// makes them where a ring runs straight through several points. Its long edge
// is shared with a proper triangle on the other side; flipping that edge to the
// middle corner replaces the pair with two proper triangles.
void flipFlatTriangles(const std::vector<Vec3>& pos, std::vector<Triangle>& tris, bool up) {
    const auto flat = [&](const Triangle& t) {
        double longest = 0;
        for (int e = 0; e < 3; ++e) {
            const Vec3 &a = pos[t[e]], &b = pos[t[(e + 1) % 3]];
            longest = std::max(longest, (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        }
        return std::fabs(twiceArea(pos, t)) <= 1e-12 * longest;
    };
    const auto orient = [&](Triangle t) {
        if ((twiceArea(pos, t) > 0) != up) std::swap(t[1], t[2]);
        return t;
    };
    // Each pass fixes what it can; a flip never makes a flat triangle of a proper
    // pair, so the passes end, and a bound keeps a pathological ring from looping.
    for (std::size_t pass = 0; pass < 8; ++pass) {
        bool changed = false, left = false;
        for (std::size_t k = 0; k < tris.size(); ++k) {
            if (!flat(tris[k])) continue;
            const Triangle t = tris[k];
            // The middle corner m lies between the ends a and c of the long edge.
            int mid = 0;
            double best = -1;
            for (int e = 0; e < 3; ++e) {
                const Vec3 &a = pos[t[(e + 1) % 3]], &c = pos[t[(e + 2) % 3]];
                const double d = (c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y);
                if (d > best) {
                    best = d;
                    mid = e;
                }
            }
            const std::uint32_t m = t[mid], a = t[(mid + 1) % 3], c = t[(mid + 2) % 3];
            bool done = false;
            for (std::size_t j = 0; j < tris.size() && !done; ++j) {
                if (j == k) continue;
                const Triangle& u = tris[j];
                const bool hasA = std::find(u.begin(), u.end(), a) != u.end();
                const bool hasC = std::find(u.begin(), u.end(), c) != u.end();
                if (!hasA || !hasC || flat(u)) continue;
                std::uint32_t d = u[0];
                for (const std::uint32_t v : u)
                    if (v != a && v != c) d = v;
                tris[k] = orient({a, m, d});
                tris[j] = orient({m, c, d});
                done = changed = true;
            }
            left = left || !done;
        }
        if (!left || !changed) break;
    }
}

// The tessellator sweeps the face into long fans of slivers: on a gear's end
// face they run across the whole body. Flipping every inner edge whose
// opposite corner falls inside the other triangle's circumcircle (Lawson's
// flips toward the constrained Delaunay triangulation) keeps the corners, the
// rings' edges and the count, and leaves triangles close to their neighbours:
// a rasterizer touches fewer tiles per triangle and a slicer gets no slivers.
//
// Every face of every solid passes through here, so the bookkeeping lives in
// flat arrays rather than hash tables: corner e of triangle t starts half-edge
// 4t + e (a stride that shifts and masks, where 3 would divide), and each inner edge (one with
// exactly two half-edges) gets a number that stays with it when a flip moves it to another
// triangle's slot.
void flipToDelaunay(const std::vector<Vec3>& pos, std::vector<Triangle>& tris,
                    const std::vector<std::vector<std::uint32_t>>& rings, bool up) {
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    const auto key = [](std::uint32_t a, std::uint32_t b) {
        return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
    };
    const auto next = [](std::uint32_t h) { return (h & 3) == 2 ? h - 2 : h + 1; };
    const auto prev = [](std::uint32_t h) { return (h & 3) == 0 ? h + 2 : h - 1; };
    const auto from = [&](std::uint32_t h) { return tris[h >> 2][h & 3]; };
    const auto keyOf = [&](std::uint32_t h) { return key(from(h), from(next(h))); };
    // Buffers kept from face to face: a solid has hundreds of them.
    thread_local std::vector<std::uint64_t> fixedKeys;
    thread_local std::vector<std::pair<std::uint64_t, std::uint32_t>> byKey;
    thread_local std::vector<std::uint32_t> edgeOf;
    struct Edge {
        std::array<std::uint32_t, 2> half;
        bool fixed;
    };
    thread_local std::vector<Edge> edges;
    struct Todo {
        std::uint32_t edge;
        std::uint64_t key;
    };
    thread_local std::vector<Todo> todo;

    fixedKeys.clear();
    for (const auto& ring : rings)
        for (std::size_t i = 0, n = ring.size(); i < n; ++i)
            fixedKeys.push_back(key(ring[i], ring[(i + 1) % n]));
    std::sort(fixedKeys.begin(), fixedKeys.end());
    const auto isFixed = [&](std::uint64_t k) {
        return std::binary_search(fixedKeys.begin(), fixedKeys.end(), k);
    };

    const auto halves = static_cast<std::uint32_t>(4 * tris.size());
    byKey.clear();
    // Sorting plain numbers is much quicker than sorting pairs: where a face's
    // corner numbers span little enough, both ends and the half-edge share one
    // word that sorts in the same order as the pair.
    std::uint32_t lo = ~std::uint32_t{0}, hi = 0;
    for (const Triangle& t : tris)
        for (const std::uint32_t v : t) lo = std::min(lo, v), hi = std::max(hi, v);
    const int vBits = std::bit_width(hi - lo), hBits = std::bit_width(halves);
    if (!tris.empty() && 2 * vBits + hBits <= 64) {
        thread_local std::vector<std::uint64_t> packed;
        packed.clear();
        for (std::uint32_t h = 0; h < halves; ++h) {
            if ((h & 3) == 3) continue;
            const std::uint32_t a = from(h), b = from(next(h));
            packed.push_back((std::uint64_t{std::min(a, b) - lo} << (vBits + hBits)) |
                             (std::uint64_t{std::max(a, b) - lo} << hBits) | h);
        }
        std::sort(packed.begin(), packed.end());
        const std::uint64_t mask = (std::uint64_t{1} << hBits) - 1;
        for (const std::uint64_t p : packed) {
            const auto h = static_cast<std::uint32_t>(p & mask);
            byKey.emplace_back(keyOf(h), h);
        }
    } else {
        for (std::uint32_t h = 0; h < halves; ++h)
            if ((h & 3) != 3) byKey.emplace_back(keyOf(h), h);
        std::sort(byKey.begin(), byKey.end());
    }
    edgeOf.assign(halves, kNone);
    edges.clear();
    todo.clear();
    for (std::size_t k = 0; k < byKey.size();) {
        std::size_t end = k + 1;
        while (end < byKey.size() && byKey[end].first == byKey[k].first) ++end;
        if (end - k == 2) {
            const auto e = static_cast<std::uint32_t>(edges.size());
            const bool fixed = isFixed(byKey[k].first);
            edges.push_back({{byKey[k].second, byKey[k + 1].second}, fixed});
            edgeOf[byKey[k].second] = edgeOf[byKey[k + 1].second] = e;
            if (!fixed) todo.push_back({e, byKey[k].first});
        }
        k = end;
    }

    const double sign = up ? 1 : -1;
    const auto orient = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 &p = pos[a], &q = pos[b], &r = pos[c];
        return sign * ((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x));
    };
    // Whether d lies inside the circle through a, b, c (wound the face's way),
    // by more than rounding: points on one circle (a bore) are left alone.
    const auto inCircle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        const Vec3& pd = pos[d];
        double m[3][3], scale = 0;
        const std::uint32_t v[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            const double x = pos[v[i]].x - pd.x, y = pos[v[i]].y - pd.y;
            m[i][0] = x, m[i][1] = y, m[i][2] = x * x + y * y;
            scale = std::max(scale, m[i][2]);
        }
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        return sign * det > 1e-9 * scale * scale;
    };
    // The edge that sat in slot `was` now sits in slot `now`.
    const auto move = [&](std::uint32_t e, std::uint32_t was, std::uint32_t now) {
        edgeOf[now] = e;
        if (e == kNone) return;
        for (auto& h : edges[e].half)
            if (h == was) h = now;
    };

    // Each flip makes the triangulation strictly more Delaunay, so this ends;
    // the bound only guards against rounding going round in circles.
    std::size_t budget = 20 * tris.size() + 100;
    while (!todo.empty() && budget-- > 0) {
        const Todo job = todo.back();
        todo.pop_back();
        Edge& edge = edges[job.edge];
        // A flip since has turned this edge into another diagonal.
        if (keyOf(edge.half[0]) != job.key) continue;
        const auto a = static_cast<std::uint32_t>(job.key >> 32);
        const auto b = static_cast<std::uint32_t>(job.key);
        std::uint32_t hi = edge.half[0], hj = edge.half[1];
        if (from(hi) != a) std::swap(hi, hj);  // hi runs a → b, hj runs b → a
        if (from(hi) != a || from(hj) != b) continue;
        const std::uint32_t i = hi >> 2, j = hj >> 2;
        const std::uint32_t c = from(prev(hi)), d = from(prev(hj));
        if (!inCircle(a, b, c, d)) continue;
        // Only a convex pair can swap its diagonal.
        if (!(orient(a, d, c) > 0 && orient(d, b, c) > 0)) continue;
        const std::uint32_t bcAt = next(hi), caAt = prev(hi), adAt = next(hj), dbAt = prev(hj);
        const std::uint32_t bc = edgeOf[bcAt], ca = edgeOf[caAt], ad = edgeOf[adAt],
                            db = edgeOf[dbAt];
        tris[i] = {a, d, c};
        tris[j] = {d, b, c};
        move(ad, adAt, 4 * i);
        move(ca, caAt, 4 * i + 2);
        move(db, dbAt, 4 * j);
        move(bc, bcAt, 4 * j + 1);
        edge.half = {4 * i + 1, 4 * j + 2};
        edge.fixed = isFixed(key(c, d));
        edgeOf[4 * i + 1] = edgeOf[4 * j + 2] = job.edge;
        for (const std::uint32_t e : {ad, db, bc, ca})
            if (e != kNone && !edges[e].fixed) todo.push_back({e, keyOf(edges[e].half[0])});
    }
}

// Whether two edges of the rings cross properly (each passes strictly through
// the other's line). Edges that share an end, touch or overlap do not count:
// the tessellator merges those at no great cost.
bool crosses(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    const auto side = [](const Vec3& p, const Vec3& q, const Vec3& r) {
        const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return (v > 0) - (v < 0);
    };
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// True when some edge of the rings crosses another. Where rings cross over and
// over the tessellator makes a vertex at every crossing and its sweep can run
// for many minutes, so such a face is refused before it gets there. A sweep
// along x over the edges' extents finds the first crossing; a sound outline has
// none, and past a fixed number of comparisons it is given the benefit of the
// doubt, so the check itself stays bounded.
bool ringsCross(const std::vector<Vec3>& pos,
                const std::vector<std::vector<std::uint32_t>>& rings) {
    struct Edge {
        double x0, x1;
        std::uint32_t a, b;
    };
    std::vector<Edge> edges;
    for (const auto& ring : rings)
        for (std::size_t i = 0, n = ring.size(); i < n && n >= 3; ++i) {
            const std::uint32_t a = ring[i], b = ring[(i + 1) % n];
            edges.push_back({std::min(pos[a].x, pos[b].x), std::max(pos[a].x, pos[b].x), a, b});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.x0 < r.x0; });
    constexpr std::uint64_t kMaxComparisons = 50'000'000;
    std::uint64_t comparisons = 0;
    std::vector<std::size_t> active;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const Edge& e = edges[k];
        std::erase_if(active, [&](std::size_t j) { return edges[j].x1 < e.x0; });
        for (const std::size_t j : active) {
            const Edge& f = edges[j];
            if (++comparisons > kMaxComparisons) return false;
            if (f.a == e.a || f.a == e.b || f.b == e.a || f.b == e.b) continue;
            if (std::min(pos[e.a].y, pos[e.b].y) > std::max(pos[f.a].y, pos[f.b].y) ||
                std::min(pos[f.a].y, pos[f.b].y) > std::max(pos[e.a].y, pos[e.b].y))
                continue;
            if (crosses(pos[e.a], pos[e.b], pos[f.a], pos[f.b])) return true;
        }
        active.push_back(k);
    }
    return false;
}

struct TessDeleter {
    void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

}  // namespace

std::vector<Triangle> triangulateFace(const std::vector<Vec3>& positions,
                                      const std::vector<std::vector<std::uint32_t>>& rings,
                                      bool up) {
    std::size_t total = 0;
    for (const auto& r : rings) total += r.size();
    if (rings.empty() || rings.front().size() < 3) return {};
    if (ringsCross(positions, rings))
        throw model::budget::Refused(
            "This solid's outline crosses itself, so it has no inside to fill; "
            "check the tooth counts and profile shifts of the part.");

    // The tessellator keeps pointers to the coordinates and indices until the
    // polygon ends: both live here, sized once.
    std::vector<std::array<GLdouble, 3>> coords;
    std::vector<std::uint32_t> ids;
    coords.reserve(total);
    ids.reserve(total);

    std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
    if (!tess) return {};
    GLUtesselator* t = tess.get();
    gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&onBegin));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&onEdgeFlag));
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&onVertex));
    gluTessCallback(t, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&onEnd));
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&onCombine));
    gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&onError));
    gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(t, 0, 0, 1);

    Collector c;
    gluTessBeginPolygon(t, &c);
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const auto& ring = rings[k];
        if (ring.size() < 3) continue;
        // The boundary counter-clockwise, every hole clockwise.
        const bool reverse = (ringArea(positions, ring) > 0) != (k == 0);
        gluTessBeginContour(t);
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const std::uint32_t id = ring[reverse ? ring.size() - 1 - i : i];
            const Vec3& p = positions[id];
            coords.push_back({p.x, p.y, 0});
            ids.push_back(id);
            gluTessVertex(t, coords.back().data(), &ids.back());
        }
        gluTessEndContour(t);
    }
    gluTessEndPolygon(t);
    if (c.failed) return {};

    // The tessellator winds every triangle alike; turn them all to face the asked way.
    double area = 0;
    for (const Triangle& tri : c.out) {
        const Vec3 &a = positions[tri[0]], &b = positions[tri[1]], &d = positions[tri[2]];
        area += (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
    }
    if ((area > 0) != up)
        for (Triangle& tri : c.out) std::swap(tri[1], tri[2]);
    // A merge can fold a triangle onto two equal corners: it covers nothing.
    std::erase_if(c.out, [](const Triangle& tri) {
        return tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2];
    });
    flipFlatTriangles(positions, c.out, up);
    flipToDelaunay(positions, c.out, rings, up);
    return std::move(c.out);
}

}  // namespace tw::output
