#include "views/gl/gl_renderer.h"

#include "views/gl/gl_context.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tw::views::gl {

namespace {

// Meshes are drawn indexed, their vertices shared between the triangles that
// meet there; the face normal comes from how the surface position changes
// across the pixels, so every triangle is shaded flat with its own normal and
// no vertex has to carry one. A belt strip is first bent along its wrap path.
constexpr const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 pos;
uniform mat4 model;
uniform mat4 viewProj;
uniform bool bend;
uniform float RA, RB, d, p, uA, uB, beta, phiT, WA, WB, L, total, s0;
uniform vec3 toEye;
uniform bool persp;
out vec3 local;
out vec3 eye;
void pathAt(float w, out vec2 pt, out vec2 t) {
    w = mod(w, total);
    float cb = cos(beta), sb = sin(beta);
    if (w < WA) { float th = -phiT - w * uA; pt = RA * vec2(cos(th), sin(th)); t = vec2(sin(th), -cos(th)); return; }
    w -= WA;
    if (w < L) { pt = RA * vec2(cos(phiT), sin(phiT)) + (w * p) * vec2(cb, -sb); t = vec2(cb, -sb); return; }
    w -= L;
    if (w < WB) { float th = phiT - w * uB; pt = vec2(d, 0.0) + RB * vec2(cos(th), sin(th)); t = vec2(sin(th), -cos(th)); return; }
    w -= WB;
    pt = vec2(d + RB * cos(phiT), -RB * sin(phiT)) + (w * p) * vec2(-cb, -sb);
    t = vec2(-cb, -sb);
}
void main() {
    vec3 q = pos;
    if (bend) {
        vec2 pt, t;
        pathAt(s0 + pos.x / p, pt, t);
        q = vec3(pt + pos.y * vec2(t.y, -t.x), pos.z);
    }
    local = q;
    vec4 w = model * vec4(q, 1.0);
    // The way to the eye in the part's own frame: linear across a triangle, so
    // it interpolates exactly, and the surface program needs no model matrix.
    eye = transpose(mat3(model)) * (persp ? toEye - w.xyz : toEye);
    gl_Position = viewProj * w;
}
)";

// The normal and the way to the eye are both taken in the part's own frame,
// where the numbers are small; lit from the viewer, never darker than 78 %.
constexpr const char* kMeshFs = R"(#version 330 core
uniform vec4 colour;
in vec3 local;
in vec3 eye;
out vec4 frag;
void main() {
    vec3 n = cross(dFdx(local), dFdy(local));
    float l = length(n);
    float facing = l > 0.0 ? abs(dot(n / l, normalize(eye))) : 0.0;
    frag = vec4(colour.rgb * (0.78 + 0.22 * facing), colour.a);
}
)";

// Lines one device pixel wide: each segment is a quad two pixels across whose
// fragments are covered by their distance to the line; dashes are measured in
// screen pixels from the arc length. Every corner of the quad carries both ends
// and its own number, so a whole set of lines is one indexed draw: a software
// rasterizer pays dearly for instances.
constexpr const char* kLineVs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in vec4 b;
layout(location = 2) in float cornerId;
uniform mat4 model;
uniform mat4 viewProj;
uniform vec2 viewport;
out float across;
out float arc;
void main() {
    int corner = int(cornerId);
    bool atB = corner == 1 || corner == 3;
    float side = corner >= 2 ? 1.0 : -1.0;
    vec4 ca = viewProj * model * vec4(a.xyz, 1.0);
    vec4 cb = viewProj * model * vec4(b.xyz, 1.0);
    if (ca.w <= 0.0 || cb.w <= 0.0) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); across = 9.0; arc = 0.0; return; }
    vec2 sa = (ca.xy / ca.w * 0.5 + 0.5) * viewport;
    vec2 sb = (cb.xy / cb.w * 0.5 + 0.5) * viewport;
    vec2 dir = sb - sa;
    float len = length(dir);
    dir = len > 1e-6 ? dir / len : vec2(1.0, 0.0);
    vec2 nrm = vec2(-dir.y, dir.x);
    vec4 c = atB ? cb : ca;
    vec2 s = (atB ? sb : sa) + nrm * side * 1.5 + dir * (atB ? 0.5 : -0.5);
    gl_Position = vec4((s / viewport * 2.0 - 1.0) * c.w, c.z, c.w);
    across = side * 1.5;
    arc = atB ? b.w : a.w;
}
)";

// Lines and flat shapes are drawn once, after the surfaces: each fragment
// looks up the nearest surface's depth itself and is faint where it lies
// behind one. The surfaces' depth is read from a framebuffer the decorations
// do not draw into, so no depth test and no second pass are needed.
#define TW_BEHIND                                                        \
    "uniform sampler2D surfaces;\n"                                      \
    "uniform float behind;\n"                                            \
    "float faint() {\n"                                                  \
    "    float d = texelFetch(surfaces, ivec2(gl_FragCoord.xy), 0).r;\n" \
    "    return gl_FragCoord.z <= d ? 1.0 : behind;\n"                   \
    "}\n"

constexpr const char* kLineFs = "#version 330 core\n" TW_BEHIND R"(
uniform vec4 colour;
uniform float pxWorld;
uniform float dash;
uniform float gap;
in float across;
in float arc;
out vec4 frag;
void main() {
    if (dash > 0.0 && mod(arc / pxWorld, dash + gap) > dash) discard;
    float cover = clamp(1.0 - abs(across), 0.0, 1.0);
    if (cover <= 0.0) discard;
    frag = vec4(colour.rgb, colour.a * cover * faint());
}
)";

// Flat sets carry positions and no normals, so there is nothing to shade and their colour goes out
// as it was set.
constexpr const char* kFlatVs = R"(#version 330 core
layout(location = 0) in vec3 pos;
uniform mat4 model;
uniform mat4 viewProj;
void main() { gl_Position = viewProj * model * vec4(pos, 1.0); }
)";

constexpr const char* kFlatFs = "#version 330 core\n" TW_BEHIND R"(
uniform vec4 colour;
out vec4 frag;
void main() { frag = vec4(colour.rgb, colour.a * faint()); }
)";
#undef TW_BEHIND

// The ground grid: a square under the disc; each fragment finds its distance
// to the nearest line of each kind in pixels of its own depth.
constexpr const char* kGridVs = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform mat4 viewProj;
uniform vec3 centre;
uniform float radius;
out vec2 world;
void main() {
    world = centre.xy + corner * radius;
    gl_Position = viewProj * vec4(world, centre.z, 1.0);
}
)";

// Three spacings are overlaid and the strongest coverage wins. With major 10 and sub 10 there are
// lines at 10, at 1 and, because sub is even, at 5; with sub 5 the middle ones are left out. A
// width below one pixel is drawn one pixel wide at lower opacity, and lines fade out as their
// spacing shrinks from 3.5 to 1.5 pixels, where they would merge into a grey sheet. sub is a
// divisor and must be above zero.
constexpr const char* kGridFs = R"(#version 330 core
uniform vec4 colour;
uniform vec3 centre;
uniform float radius;
uniform float major;
uniform float sub;
uniform float ratio;
in vec2 world;
out vec4 frag;
float lines(float spacing, float width, vec2 px) {
    vec2 d = abs(world - spacing * round(world / spacing)) / px;
    float dist = min(d.x, d.y);
    float w = max(width, 1.0);
    float cover = clamp(w / 2.0 + 0.5 - dist, 0.0, 1.0) * min(width, 1.0);
    float screen = spacing / max(px.x, px.y);
    return cover * smoothstep(1.5, 3.5, screen);
}
// No discard: a program that never discards lets the depth test run before
// the shading, which a software rasterizer needs for a grid under the whole view.
void main() {
    float r = length(world - centre.xy);
    vec2 px = max(fwidth(world), vec2(1e-9));
    float cover = lines(major, ratio, px);
    float minor = major / sub;
    cover = max(cover, lines(minor, 0.25 * ratio, px));
    if (mod(sub, 2.0) == 0.0) cover = max(cover, lines(major / 2.0, 0.5 * ratio, px));
    cover *= 1.0 - smoothstep(0.55 * radius, radius, r);
    frag = vec4(colour.rgb, colour.a * cover);
}
)";

struct Buffer {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;     // vertices, instances or indices
    GLenum indexType = 0;  // indexed meshes: the size of their indices
    GLuint last = 0;       // and their highest vertex
    ~Buffer() {
        // Released by the scene's cache while the context is current.
        if (ebo) glDeleteBuffers(1, &ebo);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (vao) glDeleteVertexArrays(1, &vao);
    }
};

// Keeps the order of the elements. The uploads pass GL_FALSE for transposing, so a Mat4 has to be
// stored column by column.
std::array<float, 16> toFloat(const Mat4& m) {
    std::array<float, 16> f{};
    for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(m[i]);
    return f;
}

}  // namespace

struct Renderer::Impl {
    Context gl;
    // The surfaces draw into `fbo`; the decorations into `decor`, which shares
    // its colour but not its depth, so they can read the depth as a texture.
    GLuint fbo = 0, decor = 0, colour = 0, depth = 0;
    int fbWidth = 0, fbHeight = 0;
    GLuint meshProg = 0, lineProg = 0, flatProg = 0, gridProg = 0;
    GLuint gridVao = 0, gridVbo = 0;
    // Uniforms set for every part, looked up once.
    struct {
        GLint model = -1, colour = -1, bend = -1;
        std::array<GLint, 13> path{};
    } mesh;
    struct {
        GLint model = -1, colour = -1, dash = -1, gap = -1, behind = -1;
    } line;
    struct {
        GLint model = -1, colour = -1, behind = -1;
    } flat;

    ~Impl() {
        if (!fbo) return;
        gl.current();
        GLuint fb[2] = {fbo, decor};
        glDeleteFramebuffers(2, fb);
        glDeleteRenderbuffers(1, &colour);
        glDeleteTextures(1, &depth);
    }

    bool open(std::string& error) {
        if (!gl.open(error)) return false;
        try {
            meshProg = program(kMeshVs, kMeshFs);
            lineProg = program(kLineVs, kLineFs);
            flatProg = program(kFlatVs, kFlatFs);
            gridProg = program(kGridVs, kGridFs);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        const auto at = [](GLuint prog, const char* name) {
            return glGetUniformLocation(prog, name);
        };
        mesh.model = at(meshProg, "model");
        mesh.colour = at(meshProg, "colour");
        mesh.bend = at(meshProg, "bend");
        const char* path[] = {"RA",   "RB", "d",  "p", "uA",    "uB", "beta",
                              "phiT", "WA", "WB", "L", "total", "s0"};
        for (std::size_t i = 0; i < mesh.path.size(); ++i) mesh.path[i] = at(meshProg, path[i]);
        line = {at(lineProg, "model"), at(lineProg, "colour"), at(lineProg, "dash"),
                at(lineProg, "gap"), at(lineProg, "behind")};
        flat = {at(flatProg, "model"), at(flatProg, "colour"), at(flatProg, "behind")};
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        gridVao = quadArray(quad, gridVbo);
        return true;
    }

    void current() { gl.current(); }

    void size(int w, int h) {
        if (fbo && w == fbWidth && h == fbHeight) return;
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            glGenFramebuffers(1, &decor);
            glGenRenderbuffers(1, &colour);
            glGenTextures(1, &depth);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, decor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        fbWidth = w;
        fbHeight = h;
    }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::create(std::string* error) {
    std::string why;
    std::unique_ptr<Renderer> r(new Renderer());
    if (!r->impl_->open(why)) {
        if (error) *error = why;
        return nullptr;
    }
    return r;
}

void Renderer::current() {
    impl_->current();
}

void Renderer::release() {
    impl_->gl.release();
}

std::string Renderer::rendererName() const {
    return impl_->gl.rendererName();
}

namespace {

// What a renderer has sent to the driver: buffers made and the bytes in them.
struct Sent {
    std::uint64_t& uploads;
    std::uint64_t& bytes;
};

// A vertex array with one buffer holding DATA, left bound so the caller can
// describe its attributes.
template <typename T>
std::shared_ptr<Buffer> upload(const std::vector<T>& data, Sent sent) {
    auto buf = std::make_shared<Buffer>();
    glGenVertexArrays(1, &buf->vao);
    glBindVertexArray(buf->vao);
    glGenBuffers(1, &buf->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, buf->vbo);
    const auto size = static_cast<GLsizeiptr>(data.size() * sizeof(T));
    glBufferData(GL_ARRAY_BUFFER, size, data.data(), GL_STATIC_DRAW);
    ++sent.uploads;
    sent.bytes += static_cast<std::uint64_t>(size);
    return buf;
}

template <typename Index>
void uploadIndices(Buffer& buf, const std::vector<Index>& ids, GLenum type, Sent sent) {
    glGenBuffers(1, &buf.ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buf.ebo);
    const auto size = static_cast<GLsizeiptr>(ids.size() * sizeof(Index));
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, size, ids.data(), GL_STATIC_DRAW);
    sent.bytes += static_cast<std::uint64_t>(size);
    buf.count = static_cast<GLsizei>(ids.size());
    buf.indexType = type;
    buf.last = ids.empty() ? 0 : static_cast<GLuint>(*std::max_element(ids.begin(), ids.end()));
}

// The element buffer of the vertex array that is bound (it becomes part of
// its state), in 16-bit indices when the vertices allow.
void uploadIndices(Buffer& buf, const std::vector<std::uint32_t>& ids, std::size_t vertices,
                   Sent sent) {
    if (vertices <= 0xffff)
        uploadIndices(buf, std::vector<std::uint16_t>(ids.begin(), ids.end()), GL_UNSIGNED_SHORT,
                      sent);
    else
        uploadIndices(buf, ids, GL_UNSIGNED_INT, sent);
}

// With the range of vertices given, the driver need not scan the indices for
// it at every draw.
void drawIndexed(const Buffer& b) {
    glDrawRangeElements(GL_TRIANGLES, 0, b.last, b.count, b.indexType, nullptr);
}

Buffer* meshBuffer(CachedMesh& m, Sent sent) {
    if (m.gpu) return static_cast<Buffer*>(m.gpu.get());
    std::vector<float> pos;
    pos.reserve(m.mesh.positions.size() * 3);
    for (const auto& p : m.mesh.positions)
        for (double v : {p.x, p.y, p.z}) pos.push_back(static_cast<float>(v));
    std::vector<std::uint32_t> ids;
    ids.reserve(m.mesh.triangles.size() * 3);
    for (const auto& t : m.mesh.triangles) ids.insert(ids.end(), t.begin(), t.end());
    auto buf = upload(pos, sent);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    uploadIndices(*buf, ids, m.mesh.positions.size(), sent);
    glBindVertexArray(0);
    m.gpu = buf;
    // The triangles now live on the GPU; the view keeps only bounds and twist.
    m.mesh.positions = {};
    m.mesh.triangles = {};
    m.mesh.edges = {};
    return buf.get();
}

Buffer* lineBuffer(LineSet& s, Sent sent) {
    if (s.gpu) return static_cast<Buffer*>(s.gpu.get());
    // Four corners a segment, each with both ends and its number; two triangles.
    const std::size_t n = s.segments.size() / 8;
    std::vector<float> corners;
    corners.reserve(n * 36);
    std::vector<std::uint32_t> ids;
    ids.reserve(n * 6);
    for (std::size_t k = 0; k < n; ++k) {
        const float* seg = &s.segments[k * 8];
        for (int c = 0; c < 4; ++c) {
            corners.insert(corners.end(), seg, seg + 8);
            corners.push_back(static_cast<float>(c));
        }
        const auto v = static_cast<std::uint32_t>(4 * k);
        for (std::uint32_t i : {v, v + 1, v + 2, v + 2, v + 1, v + 3}) ids.push_back(i);
    }
    auto buf = upload(corners, sent);
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, i < 2 ? 4 : 1, GL_FLOAT, GL_FALSE, 9 * sizeof(float),
                              reinterpret_cast<void*>(i * 4 * sizeof(float)));
    }
    uploadIndices(*buf, ids, 4 * n, sent);
    glBindVertexArray(0);
    s.gpu = buf;
    return buf.get();
}

Buffer* flatBuffer(FlatSet& s, Sent sent) {
    if (s.gpu) return static_cast<Buffer*>(s.gpu.get());
    auto buf = upload(s.triangles, sent);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindVertexArray(0);
    buf->count = static_cast<GLsizei>(s.triangles.size() / 3);
    s.gpu = buf;
    return buf.get();
}

// Every colour a program writes is its colour uniform times a scalar, so
// handing the uniforms over blue first makes the framebuffer's RGBA bytes the
// BGRA the frame is painted from: the read-back is then a plain copy instead
// of a swizzle of every pixel.
void setColour(GLint at, Colour c, double alphaScale = 1) {
    glUniform4f(at, static_cast<float>(c.b), static_cast<float>(c.g), static_cast<float>(c.r),
                static_cast<float>(c.a * alphaScale));
}

void setMatrix(GLint at, const Mat4& m) {
    const auto f = toFloat(m);
    glUniformMatrix4fv(at, 1, GL_FALSE, f.data());
}

void setMatrix(GLuint prog, const char* name, const Mat4& m) {
    setMatrix(glGetUniformLocation(prog, name), m);
}

}  // namespace

void Renderer::draw(const DrawList& list) {
    Impl& g = *impl_;
    g.current();
    drawCalls_ = 0;
    width_ = list.width;
    height_ = list.height;
    if (width_ <= 0 || height_ <= 0) return;
    g.size(width_, height_);
    const Sent sent{uploads_, uploadedBytes_};
    glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
    glViewport(0, 0, width_, height_);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    // Source over, into premultiplied pixels.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // Rows come out from the top: the picture is flipped in clip space.
    Mat4 flip{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat4 vp = multiply(flip, list.viewProj);

    // The grid lies below every part: seen from above it is behind all of them,
    // from below in front of all of them, so it needs no depth test either way
    // and is drawn once, before or after the surfaces.
    const bool gridBehind = list.perspective ? list.toEye.z > list.grid.z : list.toEye.z > 0;
    auto drawGrid = [&] {
        if (!list.grid.on) return;
        const GridParams& gp = list.grid;
        glDisable(GL_DEPTH_TEST);
        glUseProgram(g.gridProg);
        setMatrix(g.gridProg, "viewProj", vp);
        setColour(glGetUniformLocation(g.gridProg, "colour"), gp.colour);
        glUniform3f(glGetUniformLocation(g.gridProg, "centre"), static_cast<float>(gp.centre.x),
                    static_cast<float>(gp.centre.y), static_cast<float>(gp.z));
        glUniform1f(glGetUniformLocation(g.gridProg, "radius"), static_cast<float>(gp.radius));
        glUniform1f(glGetUniformLocation(g.gridProg, "major"), static_cast<float>(gp.major));
        glUniform1f(glGetUniformLocation(g.gridProg, "sub"), static_cast<float>(gp.sub));
        glUniform1f(glGetUniformLocation(g.gridProg, "ratio"), static_cast<float>(list.pixelRatio));
        glBindVertexArray(g.gridVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++drawCalls_;
    };
    if (gridBehind) drawGrid();

    glEnable(GL_DEPTH_TEST);
    glUseProgram(g.meshProg);
    setMatrix(g.meshProg, "viewProj", vp);
    glUniform3f(glGetUniformLocation(g.meshProg, "toEye"), static_cast<float>(list.toEye.x),
                static_cast<float>(list.toEye.y), static_cast<float>(list.toEye.z));
    glUniform1i(glGetUniformLocation(g.meshProg, "persp"), list.perspective);
    auto drawMeshes = [&](bool colours) {
        for (const DrawMesh& m : list.meshes) {
            Buffer* b = meshBuffer(*m.mesh, sent);
            if (!b->count) continue;
            setMatrix(g.mesh.model, m.model);
            glUniform1i(g.mesh.bend, m.bend.has_value());
            if (m.bend) {
                const BeltBendParams& p = *m.bend;
                const double vals[] = {p.RA,   p.RB, p.d,  p.p, p.uA,    p.uB, p.beta,
                                       p.phiT, p.WA, p.WB, p.L, p.total, p.s0};
                for (std::size_t i = 0; i < g.mesh.path.size(); ++i)
                    glUniform1f(g.mesh.path[i], static_cast<float>(vals[i]));
            }
            if (colours) setColour(g.mesh.colour, m.colour);
            glBindVertexArray(b->vao);
            drawIndexed(*b);
            ++drawCalls_;
        }
    };
    // Depth pass, then the colour pass on the nearest surface of each pixel
    // only, so a translucent part never shows its own back.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthFunc(GL_LESS);
    drawMeshes(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_EQUAL);
    drawMeshes(true);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (!gridBehind) drawGrid();
    glEnable(GL_DEPTH_TEST);

    // Edges and decorations, faint behind the surfaces; then the line of
    // action and its contacts over everything.
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, g.decor);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.depth);
    const float viewport[2] = {static_cast<float>(width_), static_cast<float>(height_)};
    auto drawDecor = [&](bool overAll) {
        const float behind = overAll ? 1.0f : 0.16f;
        glUseProgram(g.lineProg);
        setMatrix(g.lineProg, "viewProj", vp);
        glUniform2fv(glGetUniformLocation(g.lineProg, "viewport"), 1, viewport);
        glUniform1f(glGetUniformLocation(g.lineProg, "pxWorld"), static_cast<float>(list.pxWorld));
        glUniform1i(glGetUniformLocation(g.lineProg, "surfaces"), 0);
        glUniform1f(g.line.behind, behind);
        for (const DrawLines& l : list.lines) {
            if (l.overAll != overAll) continue;
            Buffer* b = lineBuffer(*l.lines, sent);
            if (!b->count) continue;
            setMatrix(g.line.model, l.model);
            setColour(g.line.colour, l.colour ? *l.colour : list.stroke, l.lines->alpha);
            glUniform1f(g.line.dash, static_cast<float>(l.lines->dash));
            glUniform1f(g.line.gap, static_cast<float>(l.lines->gap));
            glBindVertexArray(b->vao);
            drawIndexed(*b);
            ++drawCalls_;
        }
        glUseProgram(g.flatProg);
        setMatrix(g.flatProg, "viewProj", vp);
        glUniform1i(glGetUniformLocation(g.flatProg, "surfaces"), 0);
        glUniform1f(g.flat.behind, behind);
        for (const DrawFlat& f : list.flats) {
            if (f.overAll != overAll) continue;
            Buffer* b = flatBuffer(*f.flat, sent);
            if (!b->count) continue;
            setMatrix(g.flat.model, f.model);
            setColour(g.flat.colour, f.colour);
            glBindVertexArray(b->vao);
            glDrawArrays(GL_TRIANGLES, 0, b->count);
            ++drawCalls_;
        }
    };
    drawDecor(false);
    drawDecor(true);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glFlush();
}

const std::vector<std::uint8_t>& Renderer::readPixels() {
    pixels_.resize(static_cast<std::size_t>(std::max(0, width_)) * std::max(0, height_) * 4);
    if (pixels_.empty()) return pixels_;
    impl_->current();
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->decor);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    return pixels_;
}

}  // namespace tw::views::gl
