// A framebuffer as a window's GL area has one: a colour renderbuffer without
// alpha, no depth or stencil. The GL stage's tests and its benchmark draw into
// it as the window would, in the current context.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "views/cairo/cairo_canvas.h"

namespace tw::testing {

struct AreaBuffer {
    GLuint fbo = 0, colour = 0;
    int width, height;
    AreaBuffer(int w, int h) : width(w), height(h) {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    }
    AreaBuffer(const AreaBuffer&) = delete;
    AreaBuffer& operator=(const AreaBuffer&) = delete;
    ~AreaBuffer() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
    }
    // Its pixels, rows from the top.
    views::Image image() const {
        views::Image img{width, height, {}};
        img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        std::vector<unsigned char> up(img.rgba.size());
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(up.data() + (height - 1 - y) * row, row, img.rgba.data() + y * row);
        return img;
    }
};

}  // namespace tw::testing
