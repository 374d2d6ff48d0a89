#include "views/gl/gl_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <map>
#include <unordered_map>

#include "views/gl/gl_context.h"

namespace tw::views::gl {

namespace {

// One program for both passes, so that a shape and its cover, drawn one
// after the other many times a frame, need no switch of program. Shapes go
// into the stencil in the object's frame (mode 0: `model` maps them to
// device pixels, y down; mode 1: copies, each instance bringing its whole
// map), writing nothing; the cover (mode 2) is a device rectangle, its
// corners from the vertex's index, painted where the stencil is set with a
// colour or a linear gradient of user space (reached through the inverse
// map). Rows come out from the top. A stroke with butt-ended dashes that
// move is kept whole, each vertex with its length along its sub-path, and its
// dashes are cut in the stencil pass by the pattern and offset, which are
// paint: a dash pattern running along a moving belt changes no geometry. A clip under a turned map
// is up to eight device half-planes that cut the shapes as they go into the stencil, so its edges
// are as smooth as the shapes'; the cover needs no cutting.
constexpr const char* kPaintVs = R"(#version 330 core
// A stroke with moving dashes brings its length along the path as the third
// coordinate; the others give two, and the third reads as zero.
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 m0;
layout(location = 2) in vec2 m1;
layout(location = 3) in vec2 m2;
uniform int mode;
uniform mat3x2 model;
uniform vec4 rect;
uniform vec2 viewport;
// Arrays of numbers are packed four to a vector: every uniform vector the
// program has is copied again each time a draw changes one.
uniform vec4 planes[6];  // eight (a, b, c) one after another
uniform int planeCount;
out float gl_ClipDistance[8];
out float alongPath;
float planeNumber(int j) { return planes[j >> 2][j & 3]; }
vec3 plane(int i) { return vec3(planeNumber(3 * i), planeNumber(3 * i + 1), planeNumber(3 * i + 2)); }
void main() {
    alongPath = pos.z;
    vec2 d;
    if (mode == 2)
        d = mix(rect.xy, rect.zw, vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)));
    else if (mode == 1)
        d = mat3x2(m0, m1, m2) * vec3(pos.xy, 1.0);
    else
        d = model * vec3(pos.xy, 1.0);
    for (int i = 0; i < 8; ++i)
        gl_ClipDistance[i] = mode == 2 || i >= planeCount ? 1.0 : dot(plane(i), vec3(d, 1.0));
    gl_Position = vec4(d / viewport * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kPaintFs = R"(#version 330 core
in float alongPath;
uniform int mode;
uniform vec4 dashes[2];  // on, off, on, … lengths
uniform vec3 dashing;    // how many lengths, their sum, the offset within it
uniform vec4 colour;
uniform int stops;
uniform vec4 offsets[2];
uniform vec4 colours[8];
uniform mat3x2 toUser;
uniform vec4 line;
out vec4 frag;
void main() {
    if (mode != 2) {
        // A dashed stroke's gaps: where the pattern stands at this length along it.
        int count = int(dashing.x);
        if (count > 0) {
            float t = mod(alongPath + dashing.z, dashing.y);
            for (int i = 0; i < count; ++i) {
                float d = dashes[i >> 2][i & 3];
                if (t < d) {
                    if ((i & 1) == 1) discard;
                    break;
                }
                t -= d;
            }
        }
        frag = vec4(0.0);
        return;
    }
    vec4 c = colour;
    if (stops > 0) {
        vec2 u = toUser * vec3(gl_FragCoord.xy, 1.0);
        vec2 dir = line.zw - line.xy;
        float t = clamp(dot(u - line.xy, dir) / max(dot(dir, dir), 1e-30), 0.0, 1.0);
        c = colours[0];
        for (int i = 1; i < stops; ++i) {
            float at = offsets[i >> 2][i & 3], before = offsets[(i - 1) >> 2][(i - 1) & 3];
            if (t <= at) {
                float span = at - before;
                float k = span > 0.0 ? (t - before) / span : 1.0;
                c = mix(colours[i - 1], colours[i], k);
                break;
            }
            c = colours[i];
        }
    }
    frag = vec4(c.rgb * c.a, c.a);
}
)";

// A group's layer laid on: a device rectangle from the unit square's corners.
constexpr const char* kLayerVs = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 rect;
uniform vec2 viewport;
void main() {
    vec2 d = mix(rect.xy, rect.zw, corner);
    gl_Position = vec4(d / viewport * 2.0 - 1.0, 0.0, 1.0);
}
)";

// A finished group laid on at its opacity.
constexpr const char* kLayerFs = R"(#version 330 core
uniform sampler2D layer;
uniform float opacity;
out vec4 frag;
void main() { frag = texelFetch(layer, ivec2(gl_FragCoord.xy), 0) * opacity; }
)";

struct IRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

IRect meet(const IRect& a, const IRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    bool empty() const { return !(x1 >= x0 && y1 >= y0); }
};

// The device box of an object box under m.
Box mapped(const Box& b, const Affine& m) {
    Box out;
    if (b.empty()) return out;
    for (Point p : {Point{b.x0, b.y0}, Point{b.x1, b.y0}, Point{b.x0, b.y1}, Point{b.x1, b.y1}})
        out.add(apply(m, p));
    return out;
}

// What one shape is made for: a path (by the caller's key, or else by what
// it holds), a zoom band (the flattening is fine enough for any scale within
// the band), a fill or a stroke of a style.
struct ShapeKey {
    bool keyed = false;
    std::uint64_t path = 0, version = 0;
    int band = 0;
    int kind = 0;  // 0 fill, 1 stroke, 2 stroke whose dashes the shader cuts
    double width = 0, dashOffset = 0;
    int cap = 0, join = 0;
    std::vector<double> dash;
    auto operator<=>(const ShapeKey&) const = default;
};

struct Shape {
    GLuint vao = 0, vbo = 0;
    GLsizei count = 0;
    bool along = false;       // its vertices carry their length along the path
    Box box;                  // object frame
    std::uint64_t frame = 0;  // the last frame that drew it
};

// A zoom band is half an octave of scale; within it the flattening keeps to
// this many device pixels at worst.
constexpr double kTolerancePx = 0.2;
int bandOf(double scale) {
    return static_cast<int>(std::floor(std::log2(std::max(scale, 1e-9)) * 2));
}
double toleranceOf(int band) {
    // The band's largest scale, so the bound holds across it.
    return kTolerancePx / std::exp2((band + 1) / 2.0);
}

struct Polyline2 {
    std::vector<Point> pts;
    bool closed = false;
};

// Sub-paths flattened within `tol` user units; repeated points dropped.
std::vector<Polyline2> flatten(const Path& path, double tol) {
    std::vector<Polyline2> out;
    const auto& pts = path.points();
    std::size_t k = 0;
    auto push = [&](Point p) {
        auto& v = out.back().pts;
        if (v.empty() || v.back().x != p.x || v.back().y != p.y) v.push_back(p);
    };
    for (Path::Op op : path.ops()) {
        switch (op) {
            case Path::Op::Move:
                out.push_back({});
                out.back().pts.push_back(pts[k++]);
                break;
            case Path::Op::Line:
                if (out.empty()) out.push_back({});
                push(pts[k++]);
                break;
            case Path::Op::Curve: {
                if (out.empty()) out.push_back({});
                const Point p0 = out.back().pts.empty() ? pts[k] : out.back().pts.back();
                const Point p1 = pts[k], p2 = pts[k + 1], p3 = pts[k + 2];
                k += 3;
                const double d = std::max(geometry::length(p0 - 2 * p1 + p2),
                                          geometry::length(p1 - 2 * p2 + p3));
                const int n =
                    std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * d / tol))), 1, 512);
                for (int i = 1; i <= n; ++i) {
                    const double t = static_cast<double>(i) / n, u = 1 - t;
                    push(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
                }
                break;
            }
            case Path::Op::Close:
                if (!out.empty()) {
                    out.back().closed = true;
                    // A path drawn on after a close starts where the closed one did.
                    const Point start = out.back().pts.front();
                    out.push_back({});
                    out.back().pts.push_back(start);
                }
                break;
        }
    }
    for (auto& s : out)
        if (s.closed && s.pts.size() > 1 && s.pts.front().x == s.pts.back().x &&
            s.pts.front().y == s.pts.back().y)
            s.pts.pop_back();
    return out;
}

struct Triangles {
    std::vector<float> v;
    Box box;
    // With `withAlong`, every vertex also carries a length along its run:
    // `at` for what `add` adds.
    bool withAlong = false;
    double at = 0;
    void vertex(Point p, double along) {
        v.push_back(static_cast<float>(p.x));
        v.push_back(static_cast<float>(p.y));
        if (withAlong) v.push_back(static_cast<float>(along));
        box.add(p);
    }
    void add(Point a, Point b, Point c) {
        for (Point p : {a, b, c}) vertex(p, at);
    }
    void quad(Point a, Point b, Point c, Point d) {
        add(a, b, c);
        add(a, c, d);
    }
    // A quad whose sides a–d and b–c stand at lengths sa and sb along the run.
    void quadAlong(Point a, Point b, Point c, Point d, double sa, double sb) {
        vertex(a, sa), vertex(b, sb), vertex(c, sb);
        vertex(a, sa), vertex(c, sb), vertex(d, sa);
    }
    void disc(Point c, double r, double tol) {
        const double step = r > tol ? 2 * std::acos(std::max(-1.0, 1 - tol / r)) : 1;
        const int n = std::clamp(static_cast<int>(std::ceil(2 * geometry::kPi / step)), 8, 128);
        Point prev = c + Point{r, 0};
        for (int i = 1; i <= n; ++i) {
            const double a = 2 * geometry::kPi * i / n;
            const Point p = c + Point{r * std::cos(a), r * std::sin(a)};
            add(c, prev, p);
            prev = p;
        }
    }
};

// A fill's fans: every closed-up sub-path from its first point.
Triangles fillTriangles(const Path& path, double tol) {
    Triangles t;
    for (const auto& s : flatten(path, tol)) {
        const auto& p = s.pts;
        for (std::size_t i = 1; i + 1 < p.size(); ++i) t.add(p[0], p[i], p[i + 1]);
    }
    return t;
}

Point unit(Point d) {
    const double l = geometry::length(d);
    return l > 0 ? Point{d.x / l, d.y / l} : Point{1, 0};
}

// The pieces of one open or closed run of a stroke, half-width h.
void strokeRun(Triangles& t, const std::vector<Point>& p, bool closed, const StrokeStyle& st,
               double h, double tol) {
    const std::size_t n = p.size();
    if (n == 0) return;
    if (n == 1) {
        // A run of no length: a dot for round caps, a square for square ones.
        if (st.cap == LineCap::Round)
            t.disc(p[0], h, tol);
        else if (st.cap == LineCap::Square)
            t.quad(p[0] + Point{-h, -h}, p[0] + Point{h, -h}, p[0] + Point{h, h},
                   p[0] + Point{-h, h});
        return;
    }
    const std::size_t segs = closed ? n : n - 1;
    std::vector<double> length(n, 0.0);  // along the run, for the shader's dashes
    for (std::size_t i = 0; i < segs; ++i) {
        const Point a = p[i], b = p[(i + 1) % n];
        const Point d = unit(b - a), nn{-d.y * h, d.x * h};
        if (t.withAlong) {
            if (i + 1 < n) length[i + 1] = length[i] + geometry::length(b - a);
            t.quadAlong(a + nn, b + nn, b - nn, a - nn, length[i], length[(i + 1) % n]);
        } else {
            t.quad(a + nn, b + nn, b - nn, a - nn);
        }
    }
    auto join = [&](Point a, Point b, Point c) {
        const Point d0 = unit(b - a), d1 = unit(c - b);
        const double cross = d0.x * d1.y - d0.y * d1.x, dot = d0.x * d1.x + d0.y * d1.y;
        if (std::abs(cross) < 1e-12 && dot > 0) return;
        if (st.join == LineJoin::Round) {
            t.disc(b, h, tol);
            return;
        }
        const double s = cross > 0 ? -1 : 1;  // the outer side
        const Point n0{-d0.y * h * s, d0.x * h * s}, n1{-d1.y * h * s, d1.x * h * s};
        t.add(b, b + n0, b + n1);
        if (st.join == LineJoin::Miter) {
            const Point sum = n0 + n1;
            const double len2 = sum.x * sum.x + sum.y * sum.y;
            // The miter's length over the line's width, against the usual limit of 10.
            if (len2 > 0 && 2 * h / std::sqrt(len2) <= 10)
                t.add(b + n0, b + (2 * h * h / len2) * sum, b + n1);
        }
    };
    for (std::size_t i = 1; i + 1 < n; ++i) {
        t.at = length[i];
        join(p[i - 1], p[i], p[i + 1]);
    }
    if (closed) {
        join(p[n - 2], p[n - 1], p[0]);
        join(p[n - 1], p[0], p[1]);
        return;
    }
    auto cap = [&](Point end, Point dir) {
        if (st.cap == LineCap::Round) {
            t.disc(end, h, tol);
        } else if (st.cap == LineCap::Square) {
            const Point nn{-dir.y * h, dir.x * h}, f = dir * h;
            t.quad(end + nn, end + nn + f, end - nn + f, end - nn);
        }
    };
    cap(p[n - 1], unit(p[n - 1] - p[n - 2]));
    cap(p[0], unit(p[0] - p[1]));
}

// The dashes of a run, each an open run; the pattern starts afresh on each sub-path.
void dashRuns(Triangles& t, std::vector<Point> p, bool closed, const StrokeStyle& st, double h,
              double tol) {
    if (closed && !p.empty()) p.push_back(p.front());
    // An odd pattern runs twice, so that on and off take turns.
    std::vector<double> dash = st.dash;
    if (dash.size() % 2) dash.insert(dash.end(), st.dash.begin(), st.dash.end());
    double total = 0;
    for (double d : dash) total += std::max(0.0, d);
    if (!(total > 0)) return strokeRun(t, p, false, st, h, tol);
    std::size_t di = 0;
    // A negative offset wraps round the pattern, as the scan converter's does.
    double left = std::fmod(st.dashOffset, total);
    if (!(left >= 0)) left = std::isfinite(left) ? left + total : 0;
    while (left >= dash[di]) {
        left -= dash[di];
        di = (di + 1) % dash.size();
    }
    left = dash[di] - left;
    bool on = di % 2 == 0;
    std::vector<Point> run;
    if (on) run.push_back(p[0]);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        Point a = p[i];
        const Point b = p[i + 1];
        double seg = geometry::length(b - a);
        while (seg >= left) {
            const Point m = a + (left / seg) * (b - a);
            if (on) {
                run.push_back(m);
                strokeRun(t, run, false, st, h, tol);
                run.clear();
            } else {
                run.push_back(m);
            }
            on = !on;
            seg -= left;
            a = m;
            di = (di + 1) % dash.size();
            left = dash[di];
            if (left <= 0 && seg <= 0) break;
        }
        left -= seg;
        if (on) run.push_back(b);
    }
    if (on && run.size() > 1) strokeRun(t, run, false, st, h, tol);
}

// A butt-ended dashed stroke drawn whole, its vertices carrying their length
// along each sub-path (restarted on each, as the dashes are), a closed one
// run round once from its first point with no join there.
Triangles alongTriangles(const Path& path, const StrokeStyle& st, double tol) {
    Triangles t;
    t.withAlong = true;
    const double h = st.width / 2;
    if (!(h > 0)) return t;
    for (auto& s : flatten(path, tol)) {
        if (s.closed && s.pts.size() > 1) s.pts.push_back(s.pts.front());
        strokeRun(t, s.pts, false, st, h, tol);
    }
    return t;
}

// The pattern a shader cuts a moving stroke's dashes by: on, off, on, …
// lengths, an odd list taken twice as the dashers do; none (no lengths) when
// the stroke is better cut into pieces (dashes that stand still, caps at the
// ends of dashes, a pattern too long, no length).
struct DashPattern {
    std::array<float, 8> lengths{};
    int count = 0;
    double period = 0;
    bool none() const { return count == 0; }
    friend bool operator==(const DashPattern&, const DashPattern&) = default;
};

DashPattern shaderDashes(const StrokeStyle& st) {
    DashPattern p;
    const std::size_t n = st.dash.size();
    if (n == 0 || !st.dashesMove || st.cap != LineCap::Butt ||
        (n % 2 ? 2 * n : n) > p.lengths.size())
        return p;
    double total = 0;
    for (std::size_t i = 0; i < (n % 2 ? 2 * n : n); ++i) {
        const double v = st.dash[i % n];
        if (!(v >= 0) || !std::isfinite(v)) return {};
        p.lengths[i] = static_cast<float>(v);
        total += v;
    }
    if (!(total > 0)) return {};
    p.count = static_cast<int>(n % 2 ? 2 * n : n);
    p.period = total;
    return p;
}

Triangles strokeTriangles(const Path& path, const StrokeStyle& st, double tol) {
    Triangles t;
    const double h = st.width / 2;
    if (!(h > 0)) return t;
    for (const auto& s : flatten(path, tol)) {
        if (s.pts.empty()) continue;
        if (st.dash.empty())
            strokeRun(t, s.pts, s.closed && s.pts.size() > 2, st, h, tol);
        else
            dashRuns(t, s.pts, s.closed, st, h, tol);
    }
    return t;
}

// A hash of a path's points and operations, to find again a path remade the
// same (a guide clipped afresh for a turned map, an overlay remade each
// frame). Points count to a thousandth of a unit, so a path remade through a
// map that differs in its last bits (a turn's sine and cosine) is the same.
std::uint64_t contentHash(const Path& p) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ p.ops().size();
    auto mix = [&h](std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
    };
    for (Path::Op op : p.ops()) mix(static_cast<std::uint64_t>(op));
    for (const Point& q : p.points())
        for (double v : {q.x, q.y})
            mix(static_cast<std::uint64_t>(std::llround(std::clamp(v, -1e12, 1e12) * 1024)));
    return h;
}

std::array<float, 6> floats(const Affine& m) {
    return {static_cast<float>(m.xx), static_cast<float>(m.yx), static_cast<float>(m.xy),
            static_cast<float>(m.yy), static_cast<float>(m.x0), static_cast<float>(m.y0)};
}

// A framebuffer that is drawn on multisampled and resolved into a texture.
struct Layer {
    GLuint msFbo = 0, msColour = 0, msStencil = 0, fbo = 0, tex = 0;
    int width = 0, height = 0;
    void release() {
        if (msFbo) glDeleteFramebuffers(1, &msFbo);
        if (fbo) glDeleteFramebuffers(1, &fbo);
        GLuint rb[2] = {msColour, msStencil};
        if (msColour) glDeleteRenderbuffers(2, rb);
        if (tex) glDeleteTextures(1, &tex);
        *this = {};
    }
    void size(int w, int h, int samples) {
        if (msFbo && w == width && h == height) return;
        release();
        glGenFramebuffers(1, &msFbo);
        glGenRenderbuffers(1, &msColour);
        glGenRenderbuffers(1, &msStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, msColour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, msStencil);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  msStencil);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        width = w;
        height = h;
    }
};

// A device half-plane a·x + b·y + c ≥ 0.
using Plane = std::array<float, 3>;
static_assert(sizeof(Plane) == 3 * sizeof(float), "planes go to the shader packed");
constexpr std::size_t kMaxPlanes = 8;

struct State {
    Affine m;
    IRect clip;
    // The edges of clips set under a turned map: the scissor (`clip`) holds
    // only their device box.
    std::array<Plane, kMaxPlanes> planes{};
    std::size_t planeCount = 0;
};

}  // namespace

struct GlCanvas::Impl {
    // The canvas's own context, or none when it draws in one it is lent;
    // first, so that it goes last.
    std::unique_ptr<Context> own;
    // Where a frame in a lent context ends: the framebuffer bound at its
    // begin (a GL area's, not the window's 0).
    GLuint target = 0;
    GLuint paintProg = 0, layerProg = 0, quadVao = 0, quadVbo = 0;
    // The maps of the copies being drawn, re-specified for each call; every
    // shape's vertex array reads its instances from here.
    GLuint instanceVbo = 0;
    std::vector<float> instances;
    struct {
        GLint mode, model, rect, viewport, colour, stops, offsets, colours, toUser, line, planes,
            planeCount, dashes, dashing;
    } paintU{};
    // What the context holds now, so that a frame of many small shapes does
    // not set the same program, vertex array, stencil mode or uniform again:
    // every call the driver is handed costs the frame thread, GPU or not.
    enum class Mode { Unknown, Stroke, EvenOdd, NonZero, Cover };
    Mode mode = Mode::Unknown;
    GLuint usedProg = 0, boundVao = 0;
    std::array<std::array<int, 2>, 2> viewportOf{};  // paint, layer
    int paintMode_ = -1;
    std::array<float, 4> coverColour{-1, -1, -1, -1};
    int coverStops = -1;
    // The dash pattern the shader cuts by now and its offset, if known.
    DashPattern dashesSet;
    float dashPhaseSet = 0;
    bool dashesKnown = false;
    bool sampleShading = false;
    std::size_t enabledPlanes = 0;
    std::array<Plane, kMaxPlanes> setPlanes{};
    std::size_t setPlaneCount = 0;
    bool planesSet = false;
    struct {
        GLint rect, viewport, layer, opacity;
    } layerU{};
    int samples = 4;
    int width = 0, height = 0;
    State state;
    std::vector<State> saved;
    std::vector<Layer> layers;  // 0: the frame; then one per open group
    Layer backdrop;             // the background and grid, kept under a key
    std::uint64_t backdropKey = 0;
    bool hasBackdrop = false;
    std::size_t depth = 0;  // open groups
    std::vector<IRect> groupClips;
    std::map<ShapeKey, Shape> shapes;
    std::uint64_t frame = 1;

    ~Impl() {
        if (!paintProg) return;
        if (own) own->current();
        for (auto& [k, s] : shapes) drop(s);
        for (auto& l : layers) l.release();
        backdrop.release();
        glDeleteBuffers(1, &quadVbo);
        glDeleteBuffers(1, &instanceVbo);
        glDeleteVertexArrays(1, &quadVao);
        for (GLuint p : {paintProg, layerProg}) glDeleteProgram(p);
    }

    static void drop(Shape& s) {
        if (s.vbo) glDeleteBuffers(1, &s.vbo);
        if (s.vao) glDeleteVertexArrays(1, &s.vao);
        s.vbo = s.vao = 0;
    }

    bool open(std::string& error) {
        own = std::make_unique<Context>();
        return own->open(error) && setUp(error);
    }

    // The programs and buffers every frame uses, in the current context.
    bool setUp(std::string& error) {
        try {
            paintProg = program(kPaintVs, kPaintFs);
            layerProg = program(kLayerVs, kLayerFs);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        auto at = [&](const char* name) { return glGetUniformLocation(paintProg, name); };
        paintU = {at("mode"),   at("model"),      at("rect"),    at("viewport"), at("colour"),
                  at("stops"),  at("offsets"),    at("colours"), at("toUser"),   at("line"),
                  at("planes"), at("planeCount"), at("dashes"),  at("dashing")};
        // Dashes cut in the shader end where a sample's length along the
        // stroke says, so they are smooth only when every sample is shaded.
        sampleShading = epoxy_gl_version() >= 40;
        layerU = {
            glGetUniformLocation(layerProg, "rect"), glGetUniformLocation(layerProg, "viewport"),
            glGetUniformLocation(layerProg, "layer"), glGetUniformLocation(layerProg, "opacity")};
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        // A software renderer pays for every sample on the processor: four
        // there, eight on a GPU.
        const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        samples = std::clamp(most, 1, name && isSoftwareRenderer(name) ? 4 : 8);
        const float quad[] = {0, 0, 1, 0, 0, 1, 1, 1};
        quadVao = quadArray(quad, quadVbo);
        // One placement to begin with: a draw of one shape still fetches
        // its instance, which it does not use.
        glGenBuffers(1, &instanceVbo);
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        const float one[6] = {1, 0, 0, 1, 0, 0};
        glBufferData(GL_ARRAY_BUFFER, sizeof one, one, GL_STREAM_DRAW);
        return glGetError() == GL_NO_ERROR || (error = "OpenGL setup failed", false);
    }

    IRect whole() const { return {0, 0, width, height}; }

    void scissor(const IRect& r) {
        glScissor(r.x0, r.y0, std::max(0, r.x1 - r.x0), std::max(0, r.y1 - r.y0));
    }

    // Forgets what the context holds: at the start of a frame, whose context
    // another drawer may have used in between.
    void forget() {
        mode = Mode::Unknown;
        usedProg = boundVao = 0;
        usePlanes(0);
        planesSet = false;
        dashesKnown = false;
    }

    // The pattern for the next stencil pass; none for a shape without
    // dashes of the shader's. The paint program must be in use.
    void useDashes(const Shape& s, const StrokeStyle* style) {
        // Most shapes have none, and the last one had none.
        if (!s.along && dashesKnown && dashesSet.none()) return;
        const DashPattern dash = s.along && style ? shaderDashes(*style) : DashPattern{};
        const double offset = style ? style->dashOffset : 0;
        float phase = 0;
        if (!dash.none()) {
            // The offset within one period, so a long-running one keeps its bits.
            double within = std::fmod(offset, dash.period);
            if (within < 0) within += dash.period;
            phase = static_cast<float>(within);
        }
        if (dashesKnown && dashesSet == dash && dashPhaseSet == phase) return;
        if (!dash.none() && !(dashesKnown && dashesSet.lengths == dash.lengths))
            glUniform4fv(paintU.dashes, 2, dash.lengths.data());
        glUniform3f(paintU.dashing, static_cast<float>(dash.count), static_cast<float>(dash.period),
                    phase);
        dashesSet = dash;
        dashPhaseSet = phase;
        dashesKnown = true;
    }

    // Turns on as many of the clip's half-planes as the state has; the paint
    // program must be in use when there are any.
    void usePlanes(std::size_t n) {
        for (std::size_t i = n; i < enabledPlanes; ++i)
            glDisable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i));
        for (std::size_t i = enabledPlanes; i < n; ++i)
            glEnable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i));
        enabledPlanes = n;
    }

    void applyPlanes() {
        if (state.planeCount == 0 && enabledPlanes == 0 && planesSet && setPlaneCount == 0) return;
        usePlanes(state.planeCount);
        if (planesSet && setPlaneCount == state.planeCount &&
            (state.planeCount == 0 || setPlanes == state.planes))
            return;
        glUniform1i(paintU.planeCount, static_cast<GLint>(state.planeCount));
        if (state.planeCount > 0)
            glUniform4fv(paintU.planes, static_cast<GLsizei>(3 * kMaxPlanes / 4),
                         state.planes[0].data());
        setPlanes = state.planes;
        setPlaneCount = state.planeCount;
        planesSet = true;
    }

    void use(GLuint prog, std::size_t which, GLint viewportAt) {
        if (usedProg != prog) {
            glUseProgram(prog);
            usedProg = prog;
        }
        // A program keeps its uniforms: the surface's size is set again only
        // when it changes.
        if (viewportOf[which] != std::array<int, 2>{width, height}) {
            glUniform2f(viewportAt, static_cast<float>(width), static_cast<float>(height));
            viewportOf[which] = {width, height};
        }
    }

    void paintMode(int m) {
        if (paintMode_ == m) return;
        glUniform1i(paintU.mode, m);
        paintMode_ = m;
    }

    void bind(GLuint vao) {
        if (boundVao != vao) {
            glBindVertexArray(vao);
            boundVao = vao;
        }
    }

    // The stencil passes write no colour, which a GPU (and the software
    // rasterizer) draws much faster than a pass that blends nothing in.
    void stencilMode(Mode m) {
        if (mode == m) return;
        const bool colour = m == Mode::Cover;
        if (mode == Mode::Unknown || (mode == Mode::Cover) != colour) {
            const GLboolean on = colour ? GL_TRUE : GL_FALSE;
            glColorMask(on, on, on, on);
        }
        switch (m) {
            case Mode::Stroke:
                glStencilFunc(GL_ALWAYS, 1, 0xff);
                glStencilMask(0xff);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                break;
            case Mode::EvenOdd:
                glStencilFunc(GL_ALWAYS, 1, 0xff);
                glStencilMask(0x01);
                glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
                break;
            case Mode::NonZero:
                glStencilFunc(GL_ALWAYS, 1, 0xff);
                glStencilMask(0xff);
                glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
                glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
                break;
            case Mode::Cover:
                glStencilMask(0xff);
                glStencilFunc(GL_NOTEQUAL, 0, 0xff);
                glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
                break;
            case Mode::Unknown:
                break;
        }
        mode = m;
    }

    Shape* shapeFor(const Path& path, DrawKey drawKey, int kind, const StrokeStyle* st,
                    Counters& counters) {
        const Affine& m = state.m;
        const double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
        ShapeKey key;
        key.keyed = static_cast<bool>(drawKey);
        // A path without a key is found again by what it holds: a guide
        // clipped afresh for a turned map, an overlay remade each frame.
        key.path = drawKey ? drawKey.id : contentHash(path);
        key.version = drawKey.version;
        key.band = bandOf(scale);
        key.kind = kind;
        const bool along = st && !shaderDashes(*st).none();
        if (st) {
            key.width = st->width;
            // Dashes the shader cuts are paint: the shape is the whole stroke.
            if (along) {
                key.kind = 2;
            } else {
                key.dash = st->dash;
                key.dashOffset = st->dash.empty() ? 0 : st->dashOffset;
            }
            key.cap = static_cast<int>(st->cap);
            key.join = static_cast<int>(st->join);
        }
        auto it = shapes.find(key);
        if (it != shapes.end()) {
            it->second.frame = frame;
            return &it->second;
        }
        const double tol = toleranceOf(key.band);
        Triangles t = along ? alongTriangles(path, *st, tol)
                      : st  ? strokeTriangles(path, *st, tol)
                            : fillTriangles(path, tol);
        Shape s;
        s.box = t.box;
        s.frame = frame;
        s.along = along;
        const std::size_t floatsPerVertex = along ? 3 : 2;
        s.count = static_cast<GLsizei>(t.v.size() / floatsPerVertex);
        if (s.count > 0) {
            glGenVertexArrays(1, &s.vao);
            glBindVertexArray(s.vao);
            glGenBuffers(1, &s.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
            // The cover is drawn with the shape's vertex array bound, as four
            // vertices it fetches and does not use: a single triangle's buffer
            // holds that many.
            if (t.v.size() < 4 * floatsPerVertex) t.v.resize(4 * floatsPerVertex, 0.0f);
            const auto bytes = static_cast<GLsizeiptr>(t.v.size() * sizeof(float));
            glBufferData(GL_ARRAY_BUFFER, bytes, t.v.data(), GL_STATIC_DRAW);
            const auto stride = static_cast<GLsizei>(floatsPerVertex * sizeof(float));
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, static_cast<GLint>(floatsPerVertex), GL_FLOAT, GL_FALSE,
                                  stride, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
            for (GLuint a = 1; a <= 3; ++a) {
                glEnableVertexAttribArray(a);
                glVertexAttribPointer(a, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                      reinterpret_cast<const void*>((a - 1) * 2 * sizeof(float)));
                glVertexAttribDivisor(a, 1);
            }
            glBindVertexArray(0);
            boundVao = 0;
            counters.geometryBytes += static_cast<std::uint64_t>(bytes);
            counters.frameGeometryBytes += static_cast<std::uint64_t>(bytes);
        }
        ++counters.shapes;
        return &shapes.emplace(std::move(key), s).first->second;
    }

    static void shadeSamples(bool on) {
        if (on) {
            glEnable(GL_SAMPLE_SHADING);
            glMinSampleShading(1.0f);
        } else {
            glDisable(GL_SAMPLE_SHADING);
        }
    }

    // Lets go of the shapes this frame did not draw: paths that are gone,
    // older versions of a key, other zoom bands.
    void sweep(Counters& counters) {
        for (auto it = shapes.begin(); it != shapes.end();) {
            if (it->second.frame != frame) {
                drop(it->second);
                it = shapes.erase(it);
                --counters.shapes;
            } else {
                ++it;
            }
        }
        ++frame;
    }

    // Puts the shape into the stencil at each placement, then covers the
    // device box of them all with the paint where the stencil is set.
    void draw(Shape& s, const std::vector<Affine>* at, const Paint& paint, bool stroke,
              FillRule rule, Counters& counters, const StrokeStyle* style = nullptr) {
        if (!s.count) return;
        Box box;
        if (at) {
            for (const Affine& c : *at) {
                const Box b = mapped(s.box, compose(state.m, c));
                box.add({b.x0, b.y0});
                box.add({b.x1, b.y1});
            }
        } else {
            box = mapped(s.box, state.m);
        }
        if (box.empty() || !std::isfinite(box.x0) || !std::isfinite(box.x1) ||
            !std::isfinite(box.y0) || !std::isfinite(box.y1))
            return;
        IRect r{static_cast<int>(std::floor(std::max(box.x0, -1.0))) - 1,
                static_cast<int>(std::floor(std::max(box.y0, -1.0))) - 1,
                static_cast<int>(std::ceil(std::min(box.x1, width + 1.0))) + 1,
                static_cast<int>(std::ceil(std::min(box.y1, height + 1.0))) + 1};
        r = meet(r, state.clip);
        if (r.empty()) return;
        scissor(r);

        stencilMode(stroke                      ? Mode::Stroke
                    : rule == FillRule::EvenOdd ? Mode::EvenOdd
                                                : Mode::NonZero);
        bind(s.vao);
        if (at) {
            // Composed here, in doubles, as a single placement's map is.
            instances.clear();
            for (const Affine& c : *at) {
                const auto f = floats(compose(state.m, c));
                instances.insert(instances.end(), f.begin(), f.end());
            }
            use(paintProg, 0, paintU.viewport);
            applyPlanes();
            useDashes(s, style);
            paintMode(1);
            glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(float)),
                         instances.data(), GL_STREAM_DRAW);
            if (s.along && sampleShading) shadeSamples(true);
            glDrawArraysInstanced(GL_TRIANGLES, 0, s.count, static_cast<GLsizei>(at->size()));
            if (s.along && sampleShading) shadeSamples(false);
        } else {
            use(paintProg, 0, paintU.viewport);
            applyPlanes();
            useDashes(s, style);
            paintMode(0);
            const auto f = floats(state.m);
            glUniformMatrix3x2fv(paintU.model, 1, GL_FALSE, f.data());
            if (s.along && sampleShading) shadeSamples(true);
            glDrawArrays(GL_TRIANGLES, 0, s.count);
            if (s.along && sampleShading) shadeSamples(false);
        }
        ++counters.frameDraws;

        stencilMode(Mode::Cover);
        paintMode(2);
        const float rect[4] = {static_cast<float>(r.x0), static_cast<float>(r.y0),
                               static_cast<float>(r.x1), static_cast<float>(r.y1)};
        glUniform4fv(paintU.rect, 1, rect);
        const Colour& c = paint.colour;
        const std::array<float, 4> colour{static_cast<float>(c.r), static_cast<float>(c.g),
                                          static_cast<float>(c.b), static_cast<float>(c.a)};
        if (colour != coverColour) {
            glUniform4fv(paintU.colour, 1, colour.data());
            coverColour = colour;
        }
        const auto* g = paint.gradient ? &*paint.gradient : nullptr;
        const int stops = g ? static_cast<int>(std::min<std::size_t>(g->stops.size(), 8)) : 0;
        if (stops != coverStops) {
            glUniform1i(paintU.stops, stops);
            coverStops = stops;
        }
        if (stops > 0) {
            float offsets[8] = {}, colours[32];
            for (int i = 0; i < stops; ++i) {
                const GradientStop& st = g->stops[static_cast<std::size_t>(i)];
                offsets[i] = static_cast<float>(st.offset);
                const double v[4] = {st.colour.r, st.colour.g, st.colour.b, st.colour.a};
                for (int k = 0; k < 4; ++k) colours[4 * i + k] = static_cast<float>(v[k]);
            }
            glUniform4fv(paintU.offsets, 2, offsets);
            glUniform4fv(paintU.colours, stops, colours);
            // Fragment centres are device pixel centres: gl_FragCoord is device.
            const auto inv = floats(inverse(state.m));
            glUniformMatrix3x2fv(paintU.toUser, 1, GL_FALSE, inv.data());
            glUniform4f(paintU.line, static_cast<float>(g->from.x), static_cast<float>(g->from.y),
                        static_cast<float>(g->to.x), static_cast<float>(g->to.y));
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++counters.frameDraws;
    }

    void bindLayer(std::size_t i) {
        glBindFramebuffer(GL_FRAMEBUFFER, layers[i].msFbo);
        glViewport(0, 0, width, height);
    }
};

bool isSoftwareRenderer(const std::string& name) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

GlCanvas::GlCanvas() : impl_(std::make_unique<Impl>()) {}
GlCanvas::~GlCanvas() = default;

std::unique_ptr<GlCanvas> GlCanvas::create(std::string* error) {
    std::unique_ptr<GlCanvas> c(new GlCanvas());
    std::string why;
    if (!c->impl_->open(why)) {
        if (error) *error = why;
        return nullptr;
    }
    return c;
}

std::unique_ptr<GlCanvas> GlCanvas::inCurrentContext(std::string* error) {
    std::unique_ptr<GlCanvas> c(new GlCanvas());
    std::string why;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 33) {
        why = "OpenGL 3.3 is needed";
    } else if (c->impl_->setUp(why)) {
        return c;
    }
    if (error) *error = why;
    return nullptr;
}

std::string GlCanvas::rendererName() const {
    if (impl_->own) return impl_->own->rendererName();
    const auto* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

void GlCanvas::begin(int width, int height) {
    Impl& g = *impl_;
    if (g.own) {
        g.own->current();
    } else {
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        g.target = static_cast<GLuint>(bound);
    }
    g.width = std::max(1, width);
    g.height = std::max(1, height);
    g.state = {Affine{}, g.whole()};
    g.saved.clear();
    g.depth = 0;
    g.groupClips.clear();
    if (g.layers.empty()) g.layers.emplace_back();
    g.layers[0].size(g.width, g.height, g.samples);
    counters_.frameGeometryBytes = 0;
    counters_.frameDraws = 0;
    g.bindLayer(0);
    g.forget();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    // Premultiplied colours laid OVER premultiplied pixels.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xff);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
}

int GlCanvas::width() const {
    return impl_->width;
}
int GlCanvas::height() const {
    return impl_->height;
}

void GlCanvas::clear(const Colour& c) {
    Impl& g = *impl_;
    g.scissor(g.state.clip);
    glClearColor(static_cast<float>(c.r * c.a), static_cast<float>(c.g * c.a),
                 static_cast<float>(c.b * c.a), static_cast<float>(c.a));
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlCanvas::save() {
    impl_->saved.push_back(impl_->state);
}

void GlCanvas::restore() {
    Impl& g = *impl_;
    if (g.saved.empty()) return;
    g.state = g.saved.back();
    g.saved.pop_back();
}

void GlCanvas::transform(const Affine& m) {
    impl_->state.m = compose(impl_->state.m, m);
}

void GlCanvas::setMatrix(const Affine& m) {
    impl_->state.m = m;
}

Affine GlCanvas::matrix() const {
    return impl_->state.m;
}

void GlCanvas::clipRect(double x, double y, double w, double h) {
    Impl& g = *impl_;
    Box b;
    for (Point p : {Point{x, y}, Point{x + w, y}, Point{x, y + h}, Point{x + w, y + h}})
        b.add(apply(g.state.m, p));
    if (b.empty() || !std::isfinite(b.x0 + b.x1 + b.y0 + b.y1)) {
        g.state.clip = {};
        return;
    }
    const Affine& m = g.state.m;
    if (m.xy == 0 && m.yx == 0) {
        // To whole pixels, as the scan converter's clips are.
        auto px = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1e6, 1e6)); };
        g.state.clip = meet(g.state.clip, {px(b.x0), px(b.y0), px(b.x1), px(b.y1)});
        return;
    }
    // Turned: the scissor takes the whole pixels the rectangle touches, and
    // its edges cut what is drawn exactly, as the scan converter's turned
    // clips do. Past the planes there are, the box alone clips.
    auto out = [](double v, bool up) {
        return static_cast<int>(std::clamp(up ? std::ceil(v) : std::floor(v), -1e6, 1e6));
    };
    g.state.clip =
        meet(g.state.clip, {out(b.x0, false), out(b.y0, false), out(b.x1, true), out(b.y1, true)});
    const Point c[4] = {apply(m, {x, y}), apply(m, {x + w, y}), apply(m, {x + w, y + h}),
                        apply(m, {x, y + h})};
    const Point mid = 0.25 * (c[0] + c[1] + c[2] + c[3]);
    for (int i = 0; i < 4 && g.state.planeCount < kMaxPlanes; ++i) {
        const Point a = c[i], e = c[(i + 1) % 4];
        // The edge's normal, turned to point inside.
        double nx = -(e.y - a.y), ny = e.x - a.x;
        if (nx * (mid.x - a.x) + ny * (mid.y - a.y) < 0) nx = -nx, ny = -ny;
        const double len = std::hypot(nx, ny);
        if (!(len > 0)) continue;
        nx /= len, ny /= len;
        g.state.planes[g.state.planeCount++] = {static_cast<float>(nx), static_cast<float>(ny),
                                                static_cast<float>(-(nx * a.x + ny * a.y))};
    }
}

void GlCanvas::fill(const Path& path, const Paint& paint, FillRule rule, DrawKey key) {
    if (path.empty()) return;
    Impl& g = *impl_;
    if (Shape* s = g.shapeFor(path, key, 0, nullptr, counters_))
        g.draw(*s, nullptr, paint, false, rule, counters_);
}

void GlCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style, DrawKey key) {
    if (path.empty() || !(style.width > 0)) return;
    Impl& g = *impl_;
    if (Shape* s = g.shapeFor(path, key, 1, &style, counters_))
        g.draw(*s, nullptr, paint, true, FillRule::NonZero, counters_, &style);
}

void GlCanvas::fillCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                          FillRule rule, DrawKey key) {
    if (path.empty() || at.empty()) return;
    Impl& g = *impl_;
    if (Shape* s = g.shapeFor(path, key, 0, nullptr, counters_))
        g.draw(*s, &at, paint, false, rule, counters_);
}

void GlCanvas::strokeCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                            const StrokeStyle& style, DrawKey key) {
    if (path.empty() || at.empty() || !(style.width > 0)) return;
    Impl& g = *impl_;
    if (Shape* s = g.shapeFor(path, key, 1, &style, counters_))
        g.draw(*s, &at, paint, true, FillRule::NonZero, counters_, &style);
}

void GlCanvas::beginGroup() {
    Impl& g = *impl_;
    ++g.depth;
    if (g.layers.size() <= g.depth) g.layers.emplace_back();
    g.layers[g.depth].size(g.width, g.height, g.samples);
    g.groupClips.push_back(g.state.clip);
    g.bindLayer(g.depth);
    g.scissor(g.state.clip);
    glClearColor(0, 0, 0, 0);
    glStencilMask(0xff);
    g.mode = Impl::Mode::Unknown;
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GlCanvas::endGroup(double opacity) {
    Impl& g = *impl_;
    if (g.depth == 0) return;
    const IRect r = g.groupClips.back();
    g.groupClips.pop_back();
    Layer& layer = g.layers[g.depth];
    --g.depth;
    if (r.empty()) {
        g.bindLayer(g.depth);
        return;
    }
    g.scissor(r);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, layer.msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer.fbo);
    glBlitFramebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    g.bindLayer(g.depth);
    glDisable(GL_STENCIL_TEST);
    g.usePlanes(0);
    g.use(g.layerProg, 1, g.layerU.viewport);
    const float rect[4] = {static_cast<float>(r.x0), static_cast<float>(r.y0),
                           static_cast<float>(r.x1), static_cast<float>(r.y1)};
    glUniform4fv(g.layerU.rect, 1, rect);
    glUniform1f(g.layerU.opacity, static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, layer.tex);
    glUniform1i(g.layerU.layer, 0);
    g.bind(g.quadVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++counters_.frameDraws;
    glEnable(GL_STENCIL_TEST);
}

namespace {

void copyWhole(GLuint from, GLuint to, int w, int h) {
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
}

}  // namespace

// The backdrop is the whole surface's first drawing: kept and put back only
// outside groups and clips, where it is the whole frame so far.
bool GlCanvas::restoreBackdrop(std::uint64_t key) {
    Impl& g = *impl_;
    if (!g.hasBackdrop || g.backdropKey != key || g.depth != 0 || g.backdrop.width != g.width ||
        g.backdrop.height != g.height || g.state.clip.x0 != 0 || g.state.clip.y0 != 0 ||
        g.state.clip.x1 != g.width || g.state.clip.y1 != g.height)
        return false;
    copyWhole(g.backdrop.msFbo, g.layers[0].msFbo, g.width, g.height);
    g.bindLayer(0);
    return true;
}

void GlCanvas::keepBackdrop(std::uint64_t key) {
    Impl& g = *impl_;
    if (g.depth != 0) return;
    g.backdrop.size(g.width, g.height, g.samples);
    copyWhole(g.layers[0].msFbo, g.backdrop.msFbo, g.width, g.height);
    g.bindLayer(0);
    g.backdropKey = key;
    g.hasBackdrop = true;
}

void GlCanvas::finish() {
    Impl& g = *impl_;
    if (g.layers.empty()) return;
    while (g.depth > 0) endGroup(1);
    glDisable(GL_SCISSOR_TEST);
    Layer& l = g.layers[0];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, l.msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, l.fbo);
    glBlitFramebuffer(0, 0, g.width, g.height, 0, 0, g.width, g.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    if (g.own) {
        glEnable(GL_SCISSOR_TEST);
        g.bindLayer(0);
    } else {
        // Into the lent framebuffer, turned over: its rows go up, ours down.
        // A multisampled picture cannot be resolved and turned in one blit,
        // hence the resolved layer. What the frame turned on is turned off
        // and the lent framebuffer left bound, as its owner expects to find them.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, l.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.target);
        glBlitFramebuffer(0, 0, g.width, g.height, 0, g.height, g.width, 0, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, g.target);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glBindVertexArray(0);
        glUseProgram(0);
        g.forget();
    }
    glFlush();
}

void GlCanvas::endFrame() {
    finish();
    impl_->sweep(counters_);
}

const std::vector<std::uint8_t>& GlCanvas::readPixels() {
    Impl& g = *impl_;
    pixels_.resize(static_cast<std::size_t>(g.width) * g.height * 4);
    if (g.layers.empty()) {
        std::fill(pixels_.begin(), pixels_.end(), 0);
        return pixels_;
    }
    GLint bound = 0;
    if (g.own)
        g.own->current();
    else
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);  // a lent context's, put back
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.layers[0].fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, g.width, g.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
    if (!g.own) glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    return pixels_;
}

}  // namespace tw::views::gl
