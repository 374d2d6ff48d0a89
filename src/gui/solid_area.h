// The 3D surface of the stage: hosts the solid scene and its OpenGL drawing
// (made off-screen and painted here), and turns GTK's pointer and wheel events
// into orbiting, panning, picking and turning by a marker. The GL context is
// made the first time the surface is needed, so a start in 2D never loads GL.
#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controller.h"
#include "app/frontend.h"
#include "src/gui/frame_pacing.h"
#include "views/gl/gl_renderer.h"
#include "views/solid_scene.h"

namespace tw::gui {

class SolidArea final : public Gtk::DrawingArea, public app::View3d {
  public:
    SolidArea();
    ~SolidArea() override;

    void attach(app::Controller& controller) { controller_ = &controller; }
    /// Makes the GL context on first use; false when the machine has none.
    bool ensureRenderer();
    /// Whether GL was switched off before start (TOOTHWRIGHT_NO_GL=1).
    static bool switchedOff();

    // What the controller asks of its 3D view.
    void sync(const app::SceneState& scene) override;
    void enter() override;
    void frame(double dt, const app::SceneState& scene) override;
    model::SavedView::View3 camera() const override;
    void restore(const model::SavedView::View3& camera) override;

    void fit(bool animate);
    void setStopped(bool stopped);
    /// Asks for display frames while the camera or the train moves.
    void wake();
    /// Called once per display frame; true while the train moves.
    std::function<bool(double timeMs)> tick;
    const std::string& cursorName() const { return cursorName_; }
    views::SolidScene& scene() { return scene_; }

  protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    void on_realize() override;

  private:
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    /// Frames again once the main loop has run what waited behind a slow one.
    bool resume();
    void updateCursor(double x, double y);
    views::SceneInput input() const;
    double pixelRatio() const;

    // The scene's buffers go before the context that holds them.
    std::unique_ptr<views::gl::Renderer> gl_;
    bool tried_ = false;
    views::SolidScene scene_;
    app::Controller* controller_ = nullptr;
    const model::Document* doc_ = nullptr;
    const mechanics::Geo* geo_ = nullptr;
    const mechanics::Kin* kin_ = nullptr;
    const std::vector<double>* thetas_ = nullptr;
    double pendingDt_ = 0;
    std::optional<double> lastTickMs_;
    guint tickId_ = 0;
    FramePacer pacer_;

    enum class Drag { None, Orbit, Pan, Turn };
    Drag drag_ = Drag::None;
    int button_ = 0;
    bool moved_ = false;
    double pressX_ = 0, pressY_ = 0, lastX_ = 0, lastY_ = 0;
    double turnZ_ = 0;
    std::string cursorName_;
};

}  // namespace tw::gui
