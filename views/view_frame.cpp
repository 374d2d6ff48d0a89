// The 2D drawing surface's camera: panning, zooming, transitions and pointer gestures.
#include "views/view_frame.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

namespace tw::views {

// Keeps a box of the world in view coordinates and derives from it the scale, the visible world
// rectangle and the grid spacing. Whatever changes the box ends in apply(), which recomputes those
// values and reports them through onView. Animated moves and pans only record a target; step(),
// called with the frame time in milliseconds, carries the box there. Gestures run from press()
// through move() to release() or cancel(), and view y points down while world y points up.
GridSpacing gridSpacing(double s, bool imperial) {
    if (!(s > 0) || !std::isfinite(s)) return {};
    double r = imperial ? 25.4 : 10;
    // Bounded loops: a scale between 1e-300 and 1e300 takes a few hundred steps at most.
    for (int i = 0; i < 400 && r / s < 10; ++i) r *= imperial ? 12 : 10;
    // Major lines stay 10 to 480 pixels apart where the floor on r permits. Metric at s = 0.01: 10
    // mm would be 1000 pixels, so r drops to 1 mm, 100 pixels, with 10 subdivisions.
    for (int i = 0; i < 400 && r / s > 480 && r > 0.0001; ++i) r /= imperial ? 2 : 10;
    GridSpacing g;
    g.major = r;
    g.sub = r / s > 40 ? (imperial ? 8 : 10) : 4;
    return g;
}

std::string zoomReadout(double s) {
    const double z = 100 * kRealSize / s;
    std::string text;
    if (z >= 10) {
        text = fmt::format("{}", static_cast<long long>(std::floor(z + 0.5)));
    } else if (z >= 1) {
        text = fmt::format("{:.1f}", std::floor(z * 10 + 0.5) / 10);
    } else {
        text = fmt::format("{:.2g}", z);
        // Two significant digits, trailing zero kept: 0.5 is "0.50".
        const auto dot = text.find('.');
        // Rounding can drop the fraction: 0.996 prints as "1" and becomes "1.0".
        if (dot == std::string::npos) {
            text += ".0";
        }
        size_t digits = 0;
        bool leading = true;
        for (char c : text) {
            if (c >= '1' && c <= '9') leading = false;
            if (!leading && c >= '0' && c <= '9') ++digits;
        }
        if (digits < 2) text += '0';
    }
    return "SCALE " + text + "%";
}

void ViewFrame::setSurfaceSize(double w, double h) {
    W_ = w > 0 ? w : 1;
    H_ = h > 0 ? h : 1;
    apply();
}

void ViewFrame::apply() {
    // Until the surface has a real size the box is kept but no scale is derived from it.
    if (W_ < 2 || H_ < 2) return;
    // The larger ratio makes the whole box fit: a 200 × 200 box on 400 × 200 pixels gives s_ = 1,
    // and the visible world widens to 400.
    s_ = std::max(box_.w / W_, box_.h / H_);
    const double cx = box_.x + box_.w / 2, cy = box_.y + box_.h / 2;
    visible_ = {cx - W_ * s_ / 2, cx + W_ * s_ / 2, -(cy + H_ * s_ / 2), -(cy - H_ * s_ / 2)};
    grid_ = gridSpacing(s_, imperial_);
    const std::string key = fmt::format("{}|{}", grid_.major, grid_.sub);
    if (key != gridKey_) gridKey_ = key;
    if (onView) onView(visible_, s_);
}

void ViewFrame::setUnitSystem(bool imperial) {
    imperial_ = imperial;
    gridKey_.clear();
    apply();
}

void ViewFrame::startMove(const ViewBox& target, bool animate) {
    // A glide left running would pull the box away from the new target in step().
    panTarget_.reset();
    if (animate) {
        transition_ = Transition{box_, target, now_};
    } else {
        transition_.reset();
        box_ = target;
        apply();
    }
}

void ViewFrame::setView(const WorldRect& r, bool animate, double margin) {
    const double width = std::max(1.0, (r.x1 - r.x0) * margin);
    const double height = std::max(1.0, (r.y1 - r.y0) * margin);
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // World y is negated here: y from 0 to 100 with margin 1.12 gives a box from -106 to 6.
    startMove({cx - width / 2, -cy - height / 2, width, height}, animate);
}

void ViewFrame::setScale(double s, bool animate) {
    const double cx = box_.x + box_.w / 2, cy = box_.y + box_.h / 2;
    const double w = W_ * s, h = H_ * s;
    startMove({cx - w / 2, cy - h / 2, w, h}, animate);
}

void ViewFrame::step(double t) {
    // Capped at 0.1 s so that a long pause between frames does not become one big jump.
    const double dt = lastTime_ ? std::min(0.1, std::max(0.0, t - *lastTime_) / 1000) : 1.0 / 60;
    lastTime_ = t;
    now_ = t;
    if (panTarget_) {
        // Halves the remaining distance every 1/60 s whatever the frame rate; a 1/30 s step covers
        // 0.75 of it.
        const double f = 1 - std::pow(0.5, 60 * dt);
        box_.x += (panTarget_->first - box_.x) * f;
        box_.y += (panTarget_->second - box_.y) * f;
        // Within a hundredth of a pixel the box snaps to the target, otherwise animating() would
        // stay true long after the motion is visible.
        if (std::fabs(panTarget_->first - box_.x) + std::fabs(panTarget_->second - box_.y) <
            0.01 * s_) {
            box_.x = panTarget_->first;
            box_.y = panTarget_->second;
            panTarget_.reset();
        }
        apply();
    }
    if (transition_) {
        const double p = std::min(1.0, (t - transition_->start) / 420);
        // Cubic ease-out over 420 ms: at half time, 0.875 of the way is done.
        const double e = 1 - std::pow(1 - p, 3);
        const ViewBox& a = transition_->from;
        const ViewBox& b = transition_->to;
        box_ = {a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.w + (b.w - a.w) * e,
                a.h + (b.h - a.h) * e};
        // a and b refer into transition_, so it may be cleared only after the box is computed.
        if (p >= 1) transition_.reset();
        apply();
    }
}

// Client pixels to view coordinates for a given box: the box is centred in the
// surface at the scale it implies.
void ViewFrame::toView(const ViewBox& b, double cx, double cy, double& vx, double& vy) const {
    const double s = std::max(b.w / W_, b.h / H_);
    vx = b.x + b.w / 2 + (cx - W_ / 2) * s;
    vy = b.y + b.h / 2 + (cy - H_ / 2) * s;
}

void ViewFrame::clientToWorld(double cx, double cy, double& wx, double& wy) const {
    double vx, vy;
    toView(box_, cx, cy, vx, vy);
    wx = vx;
    wy = -vy;
}

void ViewFrame::wheel(double clientX, double clientY, double deltaY, bool ctrl) {
    transition_.reset();
    // Lands a running pan first, so the zoom starts from where the pan was heading and no old
    // target drags the box back.
    if (panTarget_) {
        box_.x = panTarget_->first;
        box_.y = panTarget_->second;
        panTarget_.reset();
        apply();
    }
    double px, py;
    toView(box_, clientX, clientY, px, py);
    // q above 1 zooms out. The bounds keep the box's shorter side at least 0.2 and its longer side
    // at most 100000.
    const double q = std::clamp(std::exp(deltaY * (ctrl ? 0.01 : 0.0015)),
                                0.2 / std::min(box_.w, box_.h), 100000 / std::max(box_.w, box_.h));
    // Scaling about the pointer's view point keeps that point under the pointer.
    box_ = {px - (px - box_.x) * q, py - (py - box_.y) * q, box_.w * q, box_.h * q};
    apply();
    if (press_ && !press_->turning) {
        // Re-anchor the pan so it continues from the new zoom without a jump.
        press_->box = box_;
        toView(box_, press_->cx, press_->cy, press_->px, press_->py);
    }
}

void ViewFrame::press(const PointerEvent& e, int hit) {
    if (e.button != 1 && e.button != 2) return;
    transition_.reset();
    Press p;
    p.box = box_;
    p.cx = e.x;
    p.cy = e.y;
    p.hit = hit;
    toView(box_, e.x, e.y, p.px, p.py);
    // Only the primary button can start a turn; the middle one always pans.
    if (e.button == 1 && onDragStart) p.turning = onDragStart(hit, p.px, -p.py, e);
    press_ = p;
}

void ViewFrame::move(const PointerEvent& e) {
    if (!press_) return;
    if (!press_->moved) {
        // Up to 4 pixels of travel still counts as a click; once passed, the press stays a drag
        // even if the pointer returns.
        if (std::hypot(e.x - press_->cx, e.y - press_->cy) <= 4) return;
        press_->moved = true;
    }
    double vx, vy;
    // Measured in the box saved at the press, since the live box is gliding and would feed its own
    // motion back into the pan.
    toView(press_->box, e.x, e.y, vx, vy);
    if (press_->turning) {
        double wx, wy;
        clientToWorld(e.x, e.y, wx, wy);
        if (onDragMove) onDragMove(wx, wy, e);
        return;
    }
    panTarget_ = {press_->box.x - (vx - press_->px), press_->box.y - (vy - press_->py)};
}

void ViewFrame::release(const PointerEvent& e) {
    if (!press_) return;
    // Copied and cleared before the callbacks, so they already see no press in progress. A turning
    // press that never moved fires both onDragEnd and onClick.
    const Press p = *press_;
    press_.reset();
    if (p.turning && onDragEnd) onDragEnd();
    if (!p.moved && onClick) onClick(p.hit, e);
}

// Ends a turn like release() but never reports a click.
void ViewFrame::cancel() {
    if (!press_) return;
    const bool turning = press_->turning;
    press_.reset();
    if (turning && onDragEnd) onDragEnd();
}

void ViewFrame::doubleClick() {
    if (onDblClick) onDblClick();
}

bool ViewFrame::restore(double cx, double cy, double k) {
    if (!(k > 0) || !std::isfinite(k) || W_ <= 1 || H_ <= 1) return false;
    const double w = W_ * k, h = H_ * k;
    // Margin 1 brings back the saved scale: 800 pixels at k = 0.25 give a box 200 wide, hence s_ =
    // 0.25 again.
    setView({cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2}, false, 1);
    return true;
}

}  // namespace tw::views
