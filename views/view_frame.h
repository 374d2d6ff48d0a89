// The camera of the 2D drawing surface: which rectangle of the world is on
// screen, how it pans (at once, smoothed, or by an eased transition) and zooms,
// the background grid's spacing, and how raw pointer input becomes pans, clicks,
// double-clicks and turning drags. It holds no toolkit object: the widget feeds
// it sizes, frame times and pointer events, and draws what it says.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tw::views {

/// A rectangle in view coordinates (x as the world's, y pointing down).
struct ViewBox {
    double x = -100, y = -100, w = 200, h = 200;
    friend bool operator==(const ViewBox&, const ViewBox&) = default;
};

/// A rectangle in world coordinates (y up).
struct WorldRect {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct GridSpacing {
    double major = 10;  // mm between major lines
    int sub = 4;        // subdivisions of one major step
    friend bool operator==(const GridSpacing&, const GridSpacing&) = default;
};

/// Major spacing and subdivisions for a scale (mm per pixel) and unit system.
GridSpacing gridSpacing(double s, bool imperial);

/// The zoom readout, "SCALE {z}%", for a scale in mm per pixel.
std::string zoomReadout(double s);

/// Millimetres per pixel that show 1 mm as 1 mm on a 96 px-per-inch screen.
inline constexpr double kRealSize = 25.4 / 96;

struct PointerEvent {
    double x = 0, y = 0;  // client pixels
    int button = 1;       // 1 primary, 2 middle, 3 secondary
};

class ViewFrame {
  public:
    /// Called after every recomputation with the visible world and the scale.
    std::function<void(const WorldRect&, double)> onView;
    std::function<void(int hit, const PointerEvent&)> onClick;
    std::function<void()> onDblClick;
    /// A true answer makes the press a turning drag instead of a pan.
    std::function<bool(int hit, double wx, double wy, const PointerEvent&)> onDragStart;
    std::function<void(double wx, double wy, const PointerEvent&)> onDragMove;
    std::function<void()> onDragEnd;

    void setSurfaceSize(double w, double h);
    void apply();
    void step(double timeMs);
    void setView(const WorldRect& r, bool animate, double margin = 1.12);
    void setScale(double s, bool animate);
    void setUnitSystem(bool imperial);

    void wheel(double clientX, double clientY, double deltaY, bool ctrl);
    void press(const PointerEvent& e, int hit);
    void move(const PointerEvent& e);
    void release(const PointerEvent& e);
    void cancel();
    void doubleClick();

    /// Restores a saved 2D view (centre and mm per pixel); false when it cannot.
    bool restore(double cx, double cy, double k);

    const ViewBox& box() const { return box_; }
    WorldRect visibleWorld() const { return visible_; }
    double pxPerUnit() const { return s_; }  // mm per screen pixel, the hairline width
    double hairline() const { return s_; }
    /// Whether the box still moves by itself: an eased transition, or a pan gliding to its target.
    bool animating() const { return transition_.has_value() || panTarget_.has_value(); }
    bool grabbing() const { return press_ && press_->moved; }
    /// Whether the press in progress turns the train rather than panning.
    bool turning() const { return press_ && press_->turning; }
    GridSpacing grid() const { return grid_; }
    /// "{major}|{sub}" of the grid last built; changes only when the grid must be rebuilt.
    const std::string& gridKey() const { return gridKey_; }
    /// Client pixels to world millimetres.
    void clientToWorld(double cx, double cy, double& wx, double& wy) const;

  private:
    struct Transition {
        ViewBox from, to;
        double start = 0;
    };
    struct Press {
        ViewBox box;            // the box at the press
        double px = 0, py = 0;  // press point, view coordinates
        double cx = 0, cy = 0;  // press position, client pixels
        int hit = 0;
        bool moved = false;
        bool turning = false;
    };
    void toView(const ViewBox& b, double cx, double cy, double& vx, double& vy) const;
    void startMove(const ViewBox& target, bool animate);

    ViewBox box_;
    double W_ = 1, H_ = 1;
    double s_ = 1;
    WorldRect visible_;
    bool imperial_ = false;
    GridSpacing grid_;
    std::string gridKey_;
    std::optional<Transition> transition_;
    std::optional<std::pair<double, double>> panTarget_;
    std::optional<Press> press_;
    std::optional<double> lastTime_;
    double now_ = 0;
};

}  // namespace tw::views
