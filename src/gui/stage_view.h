// The 2D view as the controller sees it: the scene and the view frame of the
// stage's drawing surface. Drawing happens in the surface's draw handler; the
// controller's calls only bring the scene up to date and ask for a redraw.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/frontend.h"
#include "src/gui/stage_area.h"
#include "src/gui/stage_choice.h"
#include "views/cairo/cairo_canvas.h"
#include "views/gl/gl_canvas.h"
#include "views/scene.h"

namespace tw::gui {

/// How the stage is drawn: by our scan converter into an image (Cpu), or by GL.
enum class StagePath { Cpu, Gl };

class StageView final : public app::View2d {
  public:
    explicit StageView(StageArea& area);
    ~StageView() override;
    StageView(const StageView&) = delete;
    StageView& operator=(const StageView&) = delete;

    void sync(const app::SceneState& scene) override;
    void step(double nowMs) override;
    void frame(const app::SceneState& scene) override;
    void setUnitSystem(bool imperial) override;
    std::array<double, 3> pose() const override;
    bool restore(double cx, double cy, double k) override;
    void fitAll(bool animate) override;

    views::Scene& scene() { return scene_; }
    /// How this stage draws.
    StagePath path() const { return path_; }
    /// The object under a surface point, if any.
    std::optional<views::Hit> hitAt(double cx, double cy) const;
    /// Paints the stage on a surface of the given size: with Cairo on `cr`,
    /// or, when `cr` is null, by GL into the surface's framebuffer. Not
    /// const: what is drawn into, and what its canvas and the scene keep for
    /// the next frame, change with every frame.
    void paint(cairo_t* cr, int width, int height);

  private:
    static views::DisplayContext context(const app::DisplayContext& c);
    /// The GL area's context is current: makes the canvas in it, or says why not.
    std::string glRealized();
    /// After the first frame, when the choice is the best there is: GL when
    /// the renderer is a GPU's.
    void probe();
    void paintCpu(cairo_t* cr, const views::StageView& view);
    void paintGl(const views::StageView& view);

    StageArea& area_;
    views::Scene scene_;
    std::optional<views::WorldRect> bounds_;
    StageChoice choice_;
    StagePath path_ = StagePath::Cpu;
    bool probed_ = false;
    bool glShown_ = false;  // the first GL frame is told on standard error
    bool fitPending_ = false;
    // Our rasterizer draws into an image of the surface's size in device
    // pixels, which is then laid on; GL draws straight into the GL area's
    // framebuffer, in the area's context, where this canvas's buffers live.
    std::unique_ptr<views::ImageCanvas> image_;
    std::unique_ptr<views::gl::GlCanvas> gl_;
};

}  // namespace tw::gui
