// The Cairo backend of the canvas interface, and off-screen rendering of the
// stage to a PNG: the picture the window would show, without a display. Only
// this backend (and the window) include Cairo; the scene never does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/result.h"
#include "views/canvas.h"
#include "views/raster/raster.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace tw::views {

/// A canvas drawing on a Cairo context that the caller owns (the window's, or an image's).
/// Solid fills and strokes onto an image surface under rectangular clips are
/// scan-converted by our own rasterizer and painted straight into the pixels
/// (the coverage of a keyed path drawn twice the same way is kept, until a
/// frame ends without drawing it);
/// gradients, turned clips and other surfaces go through Cairo. The direct
/// drawings are deferred until `finish` flushes them (or until Cairo must draw), then
/// scan-converted on up to eight threads and painted in the order they were asked for.
class CairoCanvas final : public Canvas {
  public:
    CairoCanvas(cairo_t* cr, int width, int height);
    /// Finishes what is still to be drawn; the context must still be alive.
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;
    int width() const override { return width_; }
    int height() const override { return height_; }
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
    bool restoreBackdrop(std::uint64_t key) override;
    void keepBackdrop(std::uint64_t key) override;
    void finish() override;
    void endFrame() override;
    /// How many keyed paths the canvas keeps something of (their shape, their
    /// coverage): those the last frame drew, and any drawn since.
    std::size_t keptPaths() const;
    /// How many drawings this canvas has scan-converted, rather than painted
    /// from kept coverage or left to Cairo.
    std::size_t scanConverted() const { return scanConverted_; }

    /// The most threads a canvas draws on: this one and seven workers.
    static constexpr int kMostDrawThreads = 8;
    /// Scan-converts and paints on this many threads, 1 … kMostDrawThreads
    /// (this one and n − 1 workers). Finishes what is still to be drawn first.
    void setThreads(int n);
    /// As many as the cores the process may run on, up to kMostDrawThreads;
    /// TOOTHWRIGHT_DRAW_THREADS=1 … 8 sets it for every canvas (to count a
    /// frame's work, or to force the workers on).
    static int defaultThreads();

  private:
    class DrawQueue;
    class KeptPaths;
    class GroupLayers;
    struct GroupLayer;
    /// The whole target as an image surface when nothing narrows it (no group,
    /// no clip); null otherwise.
    cairo_surface_t* wholeImageTarget() const;
    void setPath(const Path& path);
    void setPaint(const Paint& paint);
    /// The clip in the pixels of a target whose pixel (dx, dy) is device (0, 0).
    raster::IRect clipOn(const raster::Pixels& target, int dx, int dy) const;
    /// Composites a finished group with our own painting when its surface and
    /// the target allow (after whatever is still deferred); false otherwise.
    bool layGroup(cairo_pattern_t* group, double opacity);
    /// Starts a group on pixels the canvas keeps from frame to frame, when the
    /// target is an image our own painting takes; false otherwise.
    bool beginKeptGroup();
    /// Draws with our rasterizer when the target and clip allow; false otherwise.
    bool drawDirect(const Path& path, const Colour& colour, const StrokeStyle* stroke,
                    FillRule rule, DrawKey key);
    cairo_t* cr_;
    int width_, height_;
    // The clip in device pixels, as far as it is a rectangle; `turned` once a
    // clip that is not one has been set. Saved and restored with the context.
    struct ClipState {
        bool turned = false;
        bool bounded = false;
        raster::IRect rect;
        std::size_t rects = 0;  // the first this many of clipRects_ make it
    };
    ClipState clip_;
    std::vector<ClipState> saved_;
    // The rectangles clipped to, in the user space of the map each was
    // clipped under, oldest first: what a group drawing on a surface of its
    // own clips to again, so Cairo draws on it exactly as under the clip.
    struct ClipRect {
        Affine m;
        double x, y, w, h;
    };
    std::vector<ClipRect> clipRects_;
    // The groups begun and not yet ended, innermost last: a kept group's
    // context draws on its own surface, and `outer` is the one it replaced
    // (null for a group Cairo pushed).
    struct OpenGroup {
        cairo_t* outer = nullptr;
        cairo_surface_t* surface = nullptr;
        GroupLayer* layer = nullptr;
    };
    std::vector<OpenGroup> groups_;
    // Declared before the queue, so it outlives the drawings the queue holds on its pixels.
    std::unique_ptr<GroupLayers> layers_;
    std::unique_ptr<DrawQueue> queue_;
    std::unique_ptr<KeptPaths> kept_;
    std::size_t scanConverted_ = 0;
    struct Backdrop {
        std::uint64_t key = 0;
        int width = 0, height = 0, stride = 0;
        std::vector<unsigned char> pixels;
    };
    Backdrop backdrop_;
};

/// An RGBA picture, 4 bytes a pixel (straight alpha), rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

/// An off-screen ARGB surface with a canvas drawing on it.
class ImageCanvas {
  public:
    ImageCanvas(int width, int height);
    ~ImageCanvas();
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;
    Canvas& canvas() { return *canvas_; }
    /// As CairoCanvas::setThreads.
    void setThreads(int n) { canvas_->setThreads(n); }
    int width() const { return canvas_->width(); }
    int height() const { return canvas_->height(); }
    /// The Cairo surface drawn on, to paint it elsewhere.
    cairo_surface_t* surface() const { return surface_; }
    /// What has been drawn so far.
    Image image() const;
    /// As CairoCanvas::keptPaths and scanConverted.
    std::size_t keptPaths() const { return canvas_->keptPaths(); }
    std::size_t scanConverted() const { return canvas_->scanConverted(); }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    std::unique_ptr<CairoCanvas> canvas_;
};

/// What to render: surface size, pose time and the object shown as selected.
struct RenderOptions {
    int width = 1280;
    int height = 820;
    double time = 0;                        // seconds at full speed from the rest pose
    std::optional<model::ObjectId> select;  // none: the document's own selection
};

/// The stage as the window shows it at start: theme, flags, the whole design fitted.
Image renderImage(const model::Document& doc, const RenderOptions& options);
/// The same, encoded as PNG bytes.
std::string renderPng(const model::Document& doc, const RenderOptions& options);
/// PNG bytes of an image.
std::string encodePng(const Image& image);
/// An image read from PNG bytes, or an error.
Result<Image> decodePng(const std::string& bytes);

}  // namespace tw::views
