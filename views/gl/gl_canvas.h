// The 2D stage over OpenGL: a canvas that keeps each path it is asked to draw
// as triangles in a GPU buffer, in the path's own frame, under the caller's
// key (or, for a path drawn without one, under what the path holds), so that a frame in
// which the drawings only move and turn sends the GPU transforms, colours and
// opacities and nothing else. Fills by either rule go through the stencil
// (every sub-path as a fan, the stencil counting or flipping, then one cover
// of the shape's box where the stencil says inside): exact for holes and for
// self-overlap, with no triangulation. A stroke is its pieces (a quad per
// segment, the joins, the caps, each dash) in the stencil as a union, then the
// same cover, so overlapping pieces of a translucent stroke paint once.
// Edges are smoothed by multisampling. Groups are drawn into a layer of their
// own and laid on at their opacity. The canvas either has an off-screen
// context of its own, whose frame is read back as premultiplied BGRA rows
// from the top, as the 3D view's is; or it draws in a context it is lent (a
// window's GL area) and ends each frame in the framebuffer that was bound
// when the frame began, so nothing comes back to the processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "views/canvas.h"

namespace tw::views::gl {

class GlCanvas final : public Canvas {
  public:
    /// A canvas with a context of its own, or none with the reason.
    static std::unique_ptr<GlCanvas> create(std::string* error = nullptr);
    /// A canvas in the context current on this thread, which stays its
    /// owner's: the canvas's GPU buffers are made now, in it, and the canvas
    /// must be destroyed with that context current. None, with the reason,
    /// when the context lacks what the canvas needs.
    static std::unique_ptr<GlCanvas> inCurrentContext(std::string* error = nullptr);
    ~GlCanvas() override;
    GlCanvas(const GlCanvas&) = delete;
    GlCanvas& operator=(const GlCanvas&) = delete;

    /// Starts a frame on a surface of this many device pixels: the transform
    /// is the identity, no clip, no group, the surface transparent. In a lent
    /// context the frame ends (finish) in the framebuffer bound now, which
    /// must be this size.
    void begin(int width, int height);

    int width() const override;
    int height() const override;
    void clear(const Colour& c) override;
    void save() override;
    void restore() override;
    void transform(const Affine& m) override;
    void setMatrix(const Affine& m) override;
    Affine matrix() const override;
    void clipRect(double x, double y, double w, double h) override;
    using Canvas::fill;
    using Canvas::stroke;
    void fill(const Path& path, const Paint& paint, FillRule rule, DrawKey key) override;
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style,
                DrawKey key) override;
    void beginGroup() override;
    void endGroup(double opacity) override;
    bool drawsCopies() const override { return true; }
    bool placesKeptPaths() const override { return true; }
    void fillCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                    FillRule rule, DrawKey key) override;
    void strokeCopies(const Path& path, const std::vector<Affine>& at, const Paint& paint,
                      const StrokeStyle& style, DrawKey key) override;
    bool restoreBackdrop(std::uint64_t key) override;
    void keepBackdrop(std::uint64_t key) override;
    /// Asks for the frame to be completed: everything drawn is submitted.
    void finish() override;
    /// As finish, then lets go of the shapes the frame did not draw.
    void endFrame() override;

    /// Waits for the frame and copies it out: width × height × 4 bytes,
    /// premultiplied BGRA (Cairo's ARGB32 on a little-endian machine). In a
    /// lent context, the context must be current.
    const std::vector<std::uint8_t>& readPixels();
    std::string rendererName() const;

    struct Counters {
        std::uint64_t geometryBytes = 0;       // uploaded since the canvas was made
        std::uint64_t frameGeometryBytes = 0;  // uploaded since the last begin
        std::size_t shapes = 0;                // kept on the GPU now
        std::size_t frameDraws = 0;            // draw calls since the last begin
    };
    const Counters& counters() const { return counters_; }

    struct Impl;

  private:
    GlCanvas();
    std::unique_ptr<Impl> impl_;
    Counters counters_;
    std::vector<std::uint8_t> pixels_;
};

/// Whether a GL_RENDERER names one of Mesa's software rasterizers, on which
/// our own scan converter draws the 2D stage faster than GL.
bool isSoftwareRenderer(const std::string& name);

}  // namespace tw::views::gl
