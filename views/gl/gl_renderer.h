// The 3D view's drawing over OpenGL 3.3 core: an off-screen context of its own
// (EGL, so no toolkit has to set GL up for the window), buffers for the cached
// meshes and lines, the few shader programs, and the passes of a frame. The
// frame ends as premultiplied BGRA pixels, rows from the top, ready to paint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "views/solid_scene.h"

namespace tw::views::gl {

class Renderer {
  public:
    /// A renderer with its context, or none with the reason. TOOTHWRIGHT_NO_GL=1
    /// in the environment makes it fail, as a machine without OpenGL would.
    static std::unique_ptr<Renderer> create(std::string* error = nullptr);
    ~Renderer();

    /// Draws the list at its device size. Meshes and lines met for the first
    /// time are uploaded (their triangles are then dropped from the list's cache).
    void draw(const DrawList& list);
    /// Waits for the drawing and copies it out: width × height × 4 bytes.
    const std::vector<std::uint8_t>& readPixels();
    int width() const { return width_; }
    int height() const { return height_; }

    /// Uploads since the renderer was made (meshes, line sets and flat sets),
    /// and the bytes they held.
    std::uint64_t uploads() const { return uploads_; }
    std::uint64_t uploadedBytes() const { return uploadedBytes_; }
    /// Draw calls of the last frame.
    int drawCalls() const { return drawCalls_; }
    std::string rendererName() const;
    /// Makes the renderer's context current on this thread, for freeing what
    /// was made in it (the buffers a scene keeps).
    void current();
    /// Leaves the renderer's context no longer current on this thread; the
    /// next call makes it current again.
    void release();

    struct Impl;

  private:
    Renderer();
    std::unique_ptr<Impl> impl_;
    int width_ = 0, height_ = 0;
    std::uint64_t uploads_ = 0, uploadedBytes_ = 0;
    int drawCalls_ = 0;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace tw::views::gl
