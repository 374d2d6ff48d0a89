// The controller's clock-driven side: start-up, the animation and its frame
// step, the view mode, view capture and the view poll, and the debounced
// autosave. The frame step does no layout work: it only advances angles and
// redraws.
#include <algorithm>
#include <cmath>

#include "app/controller.h"
#include "model/json_text.h"

namespace tw::app {

void Controller::start() {
    if (starting_ || started_) return;
    starting_ = true;
    if (!beforeStart) return finishStart();
    beforeStart([this] { finishStart(); });
}

void Controller::finishStart() {
    // The session restore may answer late or, by mistake, twice: start once.
    if (started_) return;
    refresh();
    restoreView();
    started_ = true;
    lastView_ = currentView();
    auto ready = std::move(readyListeners_);
    readyListeners_.clear();
    for (auto& fn : ready) fn();
    if (guard_.lastStartDied) {
        guard_.lastStartDied = false;
        showMessage("Toothwright", recoveryMessage(guard_));
    }
}

void Controller::firstFrameDrawn() {
    if (store_ && started_) startFinished(*store_);
}

void Controller::whenReady(Listener fn) {
    if (started_) return fn();
    readyListeners_.push_back(std::move(fn));
}

void Controller::windowHidden() {
    if (!started_) return;
    clock_.cancelTimer(autosaveTimer_);
    autosaveTimer_ = 0;
    autosaveNow();
}

void Controller::togglePlay() {
    targetSpeed_ = targetSpeed_ > 0 ? 0 : 1;
    stopFling();
    if (targetSpeed_ > 0) {
        // The drives take over from the hand.
        cancelTurn();
        clearHand();
    }
    requestFrames();
}

void Controller::freeze() {
    speed_ = 0;
    targetSpeed_ = 0;
    stopFling();
    requestFrames();
}

void Controller::resetAnimation() {
    speed_ = 0;
    targetSpeed_ = 0;
    std::fill(thetas_.begin(), thetas_.end(), 0.0);
    stopFling();
    cancelTurn();  // its grip was taken on the old pose
    clearLostMotion();
    clearHand();
    // Without its memory every mesh starts again from its loaded flank.
    if (hasMotion_) {
        rebuildKinematics();
        lostMotionStep();
    }
    requestFrames();
}

void Controller::clearHand() {
    const bool any = std::any_of(driveDirs_.begin(), driveDirs_.end(),
                                 [](const auto& d) { return d.has_value(); }) ||
                     driveHand_.has_value();
    if (!any) return;
    driveDirs_.clear();
    driveHand_.reset();
    handPhase_.reset();
    refresh();
}

void Controller::setDriveDir(std::size_t drive, int sign) {
    if (drive >= doc_.drives.size()) return;
    if (driveDirs_.size() <= drive) driveDirs_.resize(drive + 1);
    std::optional<double> want =
        sign == 0 ? std::nullopt : std::optional<double>(sign > 0 ? 1 : -1);
    if (driveDirs_[drive] == want) return;
    driveDirs_[drive] = want;
    if (!hasMotion_) return;
    // New working flanks change the motion and the loads, not the layout.
    rebuildKinematics();
    lostMotionStep();
    computeForces();
    requestFrames();
}

bool Controller::moving() const {
    if (speed_ != targetSpeed_) return true;
    if (fling_ || (turn_ && !turn_->settled)) return true;
    if (speed_ == 0) return false;
    return std::any_of(doc_.drives.begin(), doc_.drives.end(),
                       [](const model::Drive& d) { return d.rpm != 0; });
}

void Controller::requestFrames() {
    if (wantFrames) wantFrames();
}

bool Controller::frame(double nowMs) {
    // A stalled frame (a dialog, a suspended laptop) must not jump the train.
    double dt = lastFrame_ ? (nowMs - *lastFrame_) / 1000 : 0;
    dt = std::clamp(dt, 0.0, kMaxFrameSeconds);
    lastFrame_ = nowMs;

    speed_ += (targetSpeed_ - speed_) * (1 - std::exp(-dt / kSpeedTimeConstant));
    if (std::abs(speed_ - targetSpeed_) < kSpeedSnap) speed_ = targetSpeed_;
    const bool stillMoving = moving();
    // The next frame after a pause starts from rest, not from a jump of the pause.
    if (!stillMoving) lastFrame_.reset();

    const bool stopped = isStopped();
    if (ui_.window && lastStopped_ != stopped) ui_.window->setStopped(stopped);
    lastStopped_ = stopped;

    if (hasMotion_) {
        mechanics::advanceDrives(doc_, thetas_, dt, speed_);
        // A step by hand runs lost motion itself; it need not run twice.
        bool ranLostMotion = false;
        if (turn_) ranLostMotion = turnStep(1 - std::pow(0.5, 60 * dt), dt);
        if (fling_) ranLostMotion = flingStep(dt) || ranLostMotion;
        if (!ranLostMotion) lostMotionStep();
        if (ui_.view2d) ui_.view2d->step(nowMs);
        const SceneState s = scene();
        if (viewMode_ == "3d") {
            if (ui_.view3d) ui_.view3d->frame(dt, s);
        } else if (ui_.view2d) {
            ui_.view2d->frame(s);
        }
        // The last frame before the pause shows the final figures.
        if (!lastHud_ || nowMs - *lastHud_ >= kHudMs || !stillMoving) {
            if (ui_.window)
                ui_.window->setHud(mechanics::hudLines(doc_, geo_, kin_, thetas_, doc_.selectedId,
                                                       viewMode_ == "3d"));
            lastHud_ = nowMs;
        }
    }
    if (started_ && !revealed_) {
        revealed_ = true;
        if (ui_.window) ui_.window->reveal();
    }
    return stillMoving;
}

void Controller::setViewMode(std::string_view mode) {
    if (mode != "2d" && mode != "3d") return;
    if (mode == viewMode_) return;
    viewMode_ = std::string(mode);
    const bool threeD = viewMode_ == "3d";
    if (ui_.window) ui_.window->showViewMode(threeD, ui_.view3d != nullptr);
    if (threeD && ui_.view3d && hasMotion_) {
        ui_.view3d->sync(scene());
        ui_.view3d->enter();
    }
    if (ui_.panel) ui_.panel->render(true);
    requestFrames();
}

void Controller::restoreView() {
    const auto& v = doc_.view;
    if (v && ui_.view2d && ui_.view2d->restore(v->c[0], v->c[1], v->k)) {
        const bool threeD = v->mode == "3d" && ui_.view3d;
        setViewMode(threeD ? "3d" : "2d");
        if (threeD && v->v3) ui_.view3d->restore(*v->v3);
        return;
    }
    if (ui_.view2d) ui_.view2d->fitAll(false);
}

model::SavedView Controller::currentView() const {
    // Start from the document's record so that keys we do not know survive.
    model::SavedView v = doc_.view.value_or(model::SavedView{});
    v.mode = viewMode_;
    if (ui_.view2d) {
        const auto pose = ui_.view2d->pose();
        v.c = {roundSaved(pose[0]), roundSaved(pose[1])};
        v.k = roundSaved(pose[2]);
    }
    if (ui_.view3d) {
        auto cam = ui_.view3d->camera();
        for (double& t : cam.t) t = roundSaved(t);
        cam.y = roundSaved(cam.y);
        cam.p = roundSaved(cam.p);
        cam.d = roundSaved(cam.d);
        v.v3 = cam;
    }
    return v;
}

void Controller::captureView() {
    if (!started_) return;
    doc_.view = currentView();
}

void Controller::pollView() {
    if (!started_) return;
    model::SavedView v = currentView();
    if (v == lastView_) return;
    lastView_ = std::move(v);
    requestAutosave();
    const std::size_t n = viewListeners_.size();
    for (std::size_t i = 0; i < n; ++i) viewListeners_[i]();
}

void Controller::requestAutosave() {
    clock_.cancelTimer(autosaveTimer_);
    autosaveTimer_ = clock_.startTimer(kAutosaveMs, false, [this] {
        autosaveTimer_ = 0;
        autosaveNow();
    });
}

void Controller::autosaveNow() {
    captureView();
    // A failed write costs only the crash copy; the program goes on as it was.
    if (store_)
        (void)store_->set(kDocumentSlot, model::documentText(doc_, model::JsonLayout::Compact));
}

}  // namespace tw::app
