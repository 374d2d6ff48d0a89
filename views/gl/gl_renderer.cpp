#include "views/gl/gl_renderer.h"

#include "views/gl/gl_context.h"

#include <cmath>

namespace tw::views::gl {

namespace {

// The vertex program turns flat normals by the model and shades from the
// viewer; a belt strip is first bent along its wrap path.
constexpr const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
uniform mat4 model;
uniform mat4 viewProj;
uniform vec3 toEye;
uniform bool persp;
uniform bool bend;
uniform float RA, RB, d, p, uA, uB, beta, phiT, WA, WB, L, total, s0;
flat out float shade;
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
    vec3 n = nrm;
    if (bend) {
        vec2 pt, t;
        pathAt(s0 + pos.x / p, pt, t);
        vec2 across = vec2(t.y, -t.x);
        q = vec3(pt + pos.y * across, pos.z);
        n = vec3(nrm.x * t + nrm.y * across, nrm.z);
    }
    vec4 world = model * vec4(q, 1.0);
    vec3 wn = normalize(mat3(model) * n);
    vec3 e = persp ? normalize(toEye - world.xyz) : toEye;
    shade = 0.78 + 0.22 * abs(dot(wn, e));
    gl_Position = viewProj * world;
}
)";

constexpr const char* kMeshFs = R"(#version 330 core
uniform vec4 colour;
flat in float shade;
out vec4 frag;
void main() { frag = vec4(colour.rgb * shade, colour.a); }
)";

// Lines one device pixel wide: each segment is a quad two pixels across whose
// fragments are covered by their distance to the line; dashes are measured in
// screen pixels from the arc length.
constexpr const char* kLineVs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in vec4 b;
uniform mat4 model;
uniform mat4 viewProj;
uniform vec2 viewport;
out float across;
out float arc;
void main() {
    int corner = gl_VertexID;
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

constexpr const char* kLineFs = R"(#version 330 core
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
    frag = vec4(colour.rgb, colour.a * cover);
}
)";

constexpr const char* kFlatVs = R"(#version 330 core
layout(location = 0) in vec3 pos;
uniform mat4 model;
uniform mat4 viewProj;
void main() { gl_Position = viewProj * model * vec4(pos, 1.0); }
)";

constexpr const char* kFlatFs = R"(#version 330 core
uniform vec4 colour;
out vec4 frag;
void main() { frag = colour; }
)";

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
    GLuint vao = 0, vbo = 0;
    GLsizei count = 0;
    ~Buffer() {
        // Released by the scene's cache while the context is current.
        if (vbo) glDeleteBuffers(1, &vbo);
        if (vao) glDeleteVertexArrays(1, &vao);
    }
};

std::array<float, 16> toFloat(const Mat4& m) {
    std::array<float, 16> f{};
    for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(m[i]);
    return f;
}

}  // namespace

struct Renderer::Impl {
    Context gl;
    GLuint fbo = 0, colour = 0, depth = 0;
    int fbWidth = 0, fbHeight = 0;
    GLuint meshProg = 0, lineProg = 0, flatProg = 0, gridProg = 0;
    GLuint gridVao = 0, gridVbo = 0;

    ~Impl() {
        if (!fbo) return;
        gl.current();
        glDeleteFramebuffers(1, &fbo);
        GLuint rb[2] = {colour, depth};
        glDeleteRenderbuffers(2, rb);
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
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &gridVao);
        glBindVertexArray(gridVao);
        glGenBuffers(1, &gridVbo);
        glBindBuffer(GL_ARRAY_BUFFER, gridVbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
        return true;
    }

    void current() { gl.current(); }

    void size(int w, int h) {
        if (fbo && w == fbWidth && h == fbHeight) return;
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            glGenRenderbuffers(1, &colour);
            glGenRenderbuffers(1, &depth);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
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

std::string Renderer::rendererName() const {
    return impl_->gl.rendererName();
}

namespace {

// A vertex array with one buffer holding DATA, left bound so the caller can
// describe its attributes.
std::shared_ptr<Buffer> uploadFloats(const std::vector<float>& data) {
    auto buf = std::make_shared<Buffer>();
    glGenVertexArrays(1, &buf->vao);
    glBindVertexArray(buf->vao);
    glGenBuffers(1, &buf->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, buf->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    return buf;
}

Buffer* meshBuffer(CachedMesh& m, std::uint64_t& uploads) {
    if (m.gpu) return static_cast<Buffer*>(m.gpu.get());
    // One normal per triangle: every triangle gets its own three vertices.
    std::vector<float> data;
    data.reserve(m.mesh.triangles.size() * 18);
    const auto& pos = m.mesh.positions;
    for (const auto& t : m.mesh.triangles) {
        const auto &a = pos[t[0]], &b = pos[t[1]], &c = pos[t[2]];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (l > 0) nx /= l, ny /= l, nz /= l;
        for (const auto* p : {&a, &b, &c})
            for (double v : {p->x, p->y, p->z, nx, ny, nz}) data.push_back(static_cast<float>(v));
    }
    auto buf = uploadFloats(data);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    buf->count = static_cast<GLsizei>(data.size() / 6);
    m.gpu = buf;
    // The triangles now live on the GPU; the view keeps only bounds and twist.
    m.mesh.positions = {};
    m.mesh.triangles = {};
    m.mesh.edges = {};
    ++uploads;
    return buf.get();
}

Buffer* lineBuffer(LineSet& s, std::uint64_t& uploads) {
    if (s.gpu) return static_cast<Buffer*>(s.gpu.get());
    auto buf = uploadFloats(s.segments);
    for (GLuint i = 0; i < 2; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<void*>(i * 4 * sizeof(float)));
        glVertexAttribDivisor(i, 1);
    }
    glBindVertexArray(0);
    buf->count = static_cast<GLsizei>(s.segments.size() / 8);
    s.gpu = buf;
    ++uploads;
    return buf.get();
}

Buffer* flatBuffer(FlatSet& s, std::uint64_t& uploads) {
    if (s.gpu) return static_cast<Buffer*>(s.gpu.get());
    auto buf = uploadFloats(s.triangles);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindVertexArray(0);
    buf->count = static_cast<GLsizei>(s.triangles.size() / 3);
    s.gpu = buf;
    ++uploads;
    return buf.get();
}

void setColour(GLuint prog, Colour c, double alphaScale = 1) {
    glUniform4f(glGetUniformLocation(prog, "colour"), static_cast<float>(c.r),
                static_cast<float>(c.g), static_cast<float>(c.b),
                static_cast<float>(c.a * alphaScale));
}

void setMatrix(GLuint prog, const char* name, const Mat4& m) {
    const auto f = toFloat(m);
    glUniformMatrix4fv(glGetUniformLocation(prog, name), 1, GL_FALSE, f.data());
}

}  // namespace

void Renderer::draw(const DrawList& list) {
    Impl& g = *impl_;
    g.current();
    width_ = list.width;
    height_ = list.height;
    if (width_ <= 0 || height_ <= 0) return;
    g.size(width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
    glViewport(0, 0, width_, height_);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    // Rows come out from the top: the picture is flipped in clip space.
    Mat4 flip{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat4 vp = multiply(flip, list.viewProj);

    // Depth pass.
    glUseProgram(g.meshProg);
    setMatrix(g.meshProg, "viewProj", vp);
    glUniform3f(glGetUniformLocation(g.meshProg, "toEye"), static_cast<float>(list.toEye.x),
                static_cast<float>(list.toEye.y), static_cast<float>(list.toEye.z));
    glUniform1i(glGetUniformLocation(g.meshProg, "persp"), list.perspective);
    const GLint uModel = glGetUniformLocation(g.meshProg, "model");
    const GLint uBend = glGetUniformLocation(g.meshProg, "bend");
    auto drawMeshes = [&](bool colours) {
        for (const DrawMesh& m : list.meshes) {
            Buffer* b = meshBuffer(*m.mesh, uploads_);
            if (!b->count) continue;
            const auto f = toFloat(m.model);
            glUniformMatrix4fv(uModel, 1, GL_FALSE, f.data());
            glUniform1i(uBend, m.bend.has_value());
            if (m.bend) {
                const BeltBendParams& p = *m.bend;
                const std::pair<const char*, double> vals[] = {
                    {"RA", p.RA}, {"RB", p.RB},       {"d", p.d},       {"p", p.p},   {"uA", p.uA},
                    {"uB", p.uB}, {"beta", p.beta},   {"phiT", p.phiT}, {"WA", p.WA}, {"WB", p.WB},
                    {"L", p.L},   {"total", p.total}, {"s0", p.s0}};
                for (const auto& [name, v] : vals)
                    glUniform1f(glGetUniformLocation(g.meshProg, name), static_cast<float>(v));
            }
            if (colours) setColour(g.meshProg, m.colour);
            glBindVertexArray(b->vao);
            glDrawArrays(GL_TRIANGLES, 0, b->count);
        }
    };
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthFunc(GL_LESS);
    drawMeshes(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // Source over, into premultiplied pixels.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);

    auto drawGrid = [&](GLenum depthFunc) {
        if (!list.grid.on) return;
        const GridParams& gp = list.grid;
        glDepthFunc(depthFunc);
        glUseProgram(g.gridProg);
        setMatrix(g.gridProg, "viewProj", vp);
        setColour(g.gridProg, gp.colour);
        glUniform3f(glGetUniformLocation(g.gridProg, "centre"), static_cast<float>(gp.centre.x),
                    static_cast<float>(gp.centre.y), static_cast<float>(gp.z));
        glUniform1f(glGetUniformLocation(g.gridProg, "radius"), static_cast<float>(gp.radius));
        glUniform1f(glGetUniformLocation(g.gridProg, "major"), static_cast<float>(gp.major));
        glUniform1f(glGetUniformLocation(g.gridProg, "sub"), static_cast<float>(gp.sub));
        glUniform1f(glGetUniformLocation(g.gridProg, "ratio"), static_cast<float>(list.pixelRatio));
        glBindVertexArray(g.gridVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    };
    drawGrid(GL_GREATER);

    // Colour pass: only the nearest surface of each pixel.
    glUseProgram(g.meshProg);
    glDepthFunc(GL_EQUAL);
    drawMeshes(true);
    glDisable(GL_POLYGON_OFFSET_FILL);
    drawGrid(GL_LEQUAL);

    // Edges and decorations: faint behind the surfaces, then full in front.
    const float viewport[2] = {static_cast<float>(width_), static_cast<float>(height_)};
    auto drawDecor = [&](GLenum depthFunc, double alphaScale, bool overAll) {
        glDepthFunc(depthFunc);
        glUseProgram(g.lineProg);
        setMatrix(g.lineProg, "viewProj", vp);
        glUniform2fv(glGetUniformLocation(g.lineProg, "viewport"), 1, viewport);
        glUniform1f(glGetUniformLocation(g.lineProg, "pxWorld"), static_cast<float>(list.pxWorld));
        for (const DrawLines& l : list.lines) {
            if (l.overAll != overAll) continue;
            Buffer* b = lineBuffer(*l.lines, uploads_);
            if (!b->count) continue;
            setMatrix(g.lineProg, "model", l.model);
            setColour(g.lineProg, l.colour ? *l.colour : list.stroke, l.lines->alpha * alphaScale);
            glUniform1f(glGetUniformLocation(g.lineProg, "dash"),
                        static_cast<float>(l.lines->dash));
            glUniform1f(glGetUniformLocation(g.lineProg, "gap"), static_cast<float>(l.lines->gap));
            glBindVertexArray(b->vao);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, b->count);
        }
        glUseProgram(g.flatProg);
        setMatrix(g.flatProg, "viewProj", vp);
        for (const DrawFlat& f : list.flats) {
            if (f.overAll != overAll) continue;
            Buffer* b = flatBuffer(*f.flat, uploads_);
            if (!b->count) continue;
            setMatrix(g.flatProg, "model", f.model);
            setColour(g.flatProg, f.colour, alphaScale);
            glBindVertexArray(b->vao);
            glDrawArrays(GL_TRIANGLES, 0, b->count);
        }
    };
    drawDecor(GL_GREATER, 0.16, false);
    drawDecor(GL_LEQUAL, 1, false);
    glDisable(GL_DEPTH_TEST);
    drawDecor(GL_ALWAYS, 1, true);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glFlush();
}

const std::vector<std::uint8_t>& Renderer::readPixels() {
    pixels_.resize(static_cast<std::size_t>(std::max(0, width_)) * std::max(0, height_) * 4);
    if (pixels_.empty()) return pixels_;
    impl_->current();
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
    return pixels_;
}

}  // namespace tw::views::gl
