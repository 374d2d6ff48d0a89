/*
 * Sets up an OpenGL context with no window surface through EGL, and builds shader programs and
 * quad vertex arrays in whichever context is current. A successful open leaves its context current
 * on the calling thread, and the free functions rely on that, since they take no context. Failures
 * travel two ways: open returns false with a message, while the shader functions throw with the
 * driver's log.
 */
#include "views/gl/gl_context.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tw::views::gl {

Context::~Context() {
    if (context_ == EGL_NO_CONTEXT) return;
    // EGL puts off destroying a context that is still current, so it is unbound first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    // The display stays initialised: terminating it unloads the driver,
    // which leaves its own small allocations behind with no module to own them,
    // and a later context initialises the same display again anyway.
}

bool Context::open(std::string& error) {
    // Only the exact value "1" counts; "0" or an empty value leaves OpenGL on.
    if (const char* off = std::getenv("TOOTHWRIGHT_NO_GL"); off && std::strcmp(off, "1") == 0) {
        error = "OpenGL is switched off (TOOTHWRIGHT_NO_GL=1)";
        return false;
    }
    // The surfaceless platform needs no window system; elsewhere the default display.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display_ =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // Without the surfaceless extension display_ is still EGL_NO_DISPLAY here, so the first test
    // alone leads to the default display; a surfaceless display that fails to initialise gets
    // there too.
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
        display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
            display_ = EGL_NO_DISPLAY;
            error = "no EGL display";
            return false;
        }
    }
    // EGL's initial API is OpenGL ES, so without this call eglCreateContext would not make a
    // desktop context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "no desktop OpenGL";
        return false;
    }
    const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    eglChooseConfig(display_, configAttrs, &config, 1, &n);
    const EGLint contextAttrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   3,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
    // With no matching config n stays 0 and the context is created without one.
    context_ = eglCreateContext(display_, n > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                contextAttrs);
    if (context_ == EGL_NO_CONTEXT) {
        error = "no OpenGL 3.3 core context";
        return false;
    }
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        error = "the OpenGL context cannot be made current";
        return false;
    }
    return true;
}

void Context::current() const {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

// Does nothing if no context was created.
void Context::release() const {
    if (context_ != EGL_NO_CONTEXT)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Leaves this context current afterwards, replacing whichever was current before.
std::string Context::rendererName() const {
    current();
    const auto* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

namespace {

GLuint compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw std::runtime_error(std::string("shader: ") + log);
    }
    return s;
}

}  // namespace

GLuint program(const char* vs, const char* fs) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // An attached shader is only marked for deletion here and goes when the program does.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        glDeleteProgram(p);
        throw std::runtime_error(std::string("program: ") + log);
    }
    return p;
}

// The array reference keeps the length, so sizeof gives all 32 bytes, not a pointer's size. The
// caller owns both the returned array and the buffer.
GLuint quadArray(const float (&corners)[8], GLuint& buffer) {
    GLuint array = 0;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Stride 0 means tightly packed: two floats, 8 bytes, per corner.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    return array;
}

}  // namespace tw::views::gl
