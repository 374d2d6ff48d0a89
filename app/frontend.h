// What the controller drives: the 2D view, the 3D view, the properties panel
// and the window around them. Each is a small interface the toolkit side
// implements; the controller holds no toolkit object, so it builds and runs in
// tests with recording stand-ins. Any of them may be absent (a null pointer),
// as the 3D view is on a machine without OpenGL.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "model/view_flags.h"

namespace tw::app {

/// What drawing and readouts need from the settings, computed on demand.
using model::DisplayContext;
using model::displayContext;

/// The running design as the views draw it.
struct SceneState {
    const model::Document& doc;
    const mechanics::Geo& geo;
    const mechanics::Kin& kin;
    const std::vector<double>& thetas;
    DisplayContext ctx;
};

/// The 2D view: its camera (the view frame) and its scene.
class View2d {
  public:
    virtual ~View2d() = default;
    /// The document, its layout or the selection changed: rebuild the drawings.
    virtual void sync(const SceneState& scene) = 0;
    /// Moves the camera's transitions on to the frame time `nowMs`.
    virtual void step(double nowMs) = 0;
    /// Draws one display frame at the current drive angles.
    virtual void frame(const SceneState& scene) = 0;
    /// The unit system of the grid and the rulers.
    virtual void setUnitSystem(bool imperial) = 0;
    /// Centre of the visible world (mm) and millimetres per pixel.
    virtual std::array<double, 3> pose() const = 0;
    /// Shows the saved centre and scale; false when it cannot (no size yet, bad scale).
    virtual bool restore(double cx, double cy, double k) = 0;
    /// Fits everything drawn into view.
    virtual void fitAll(bool animate) = 0;
};

/// The 3D view, when the machine can show one.
class View3d {
  public:
    virtual ~View3d() = default;
    virtual void sync(const SceneState& scene) = 0;
    /// Fits the camera once the view mode has become 3D.
    virtual void enter() = 0;
    /// One display frame of dt seconds.
    virtual void frame(double dt, const SceneState& scene) = 0;
    /// The camera as the saved view keeps it.
    virtual model::SavedView::View3 camera() const = 0;
    /// Puts the camera where a saved view left it.
    virtual void restore(const model::SavedView::View3& camera) = 0;
};

/// The properties panel.
class Panel {
  public:
    virtual ~Panel() = default;
    /// Rebuilds what the document or the selection changed; `force` rebuilds all.
    virtual void render(bool force) = 0;
};

/// The window around the views.
class AppWindow {
  public:
    virtual ~AppWindow() = default;
    /// The view flags (theme and hide flags) the styles and the stage draw by.
    virtual void setViewFlags(const model::ViewFlags& flags) = 0;
    /// The theme of the embedded manual.
    virtual void setManualTheme(std::string_view theme) = 0;
    /// Shows the 2D or the 3D surface (or the notice that 3D is unavailable) and the zoom readout.
    virtual void showViewMode(bool threeD, bool threeDAvailable) = 0;
    /// Whether the animation stands still (cursors and markers follow it).
    virtual void setStopped(bool stopped) = 0;
    /// The heads-up display's lines and hint.
    virtual void setHud(const mechanics::HudLines& hud) = 0;
    /// Shows the window's content, hidden until start-up has finished.
    virtual void reveal() = 0;
    /// A message box with a title and one sentence.
    virtual void showMessage(std::string_view title, std::string_view text) = 0;
};

/// The parts the controller talks to; null ones are left out.
struct Frontend {
    View2d* view2d = nullptr;
    View3d* view3d = nullptr;
    Panel* panel = nullptr;
    AppWindow* window = nullptr;
};

}  // namespace tw::app
