// An off-screen OpenGL 3.3 core context of this program's own (EGL, so no
// toolkit has to set GL up for the window), and the shader helper the drawing
// layers build their programs with. The 3D view and the 2D stage each make one.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string>

namespace tw::views::gl {

class Context {
  public:
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Makes the context current on this thread, or says why there is none.
    /// TOOTHWRIGHT_NO_GL=1 in the environment makes it fail, as a machine
    /// without OpenGL would.
    bool open(std::string& error);
    void current() const;
    /// Leaves no context current on this thread, so that another window
    /// system's (a toolkit's GLX context) can be made current on it.
    void release() const;
    /// GL_RENDERER of the open context.
    std::string rendererName() const;

  private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

/// A linked program of a vertex and a fragment shader; throws with the log.
GLuint program(const char* vs, const char* fs);

/// A vertex array of one quad, drawn as a triangle strip of its four corners
/// (x, y pairs) at attribute 0; `buffer` gets the buffer that holds them.
GLuint quadArray(const float (&corners)[8], GLuint& buffer);

}  // namespace tw::views::gl
