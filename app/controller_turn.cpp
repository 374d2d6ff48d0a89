// Turning the train by hand. While the animation stands still, a first-tooth
// marker can be dragged: the member under it follows the pointer, smoothed
// frame by frame, by moving the drive that moves it most, so a gear deep in a
// train follows the hand and the driver turns by the inverse ratio. With
// lost motion on, a turn of drive 1 moves the grabbed object's own phase and
// the lost-motion run back-drives the train through its play, the driver
// moving only once the last gap before it has closed. Let go while moving
// fast, the train keeps spinning and slows down.
#include <algorithm>
#include <cmath>

#include "app/controller.h"

namespace tw::app {

namespace {

using model::kPi;
constexpr double kTiny = 1e-9;

// The rotation form a marker's member follows and the point it turns about.
struct Handle {
    const mechanics::Form* form = nullptr;
    double px = 0, py = 0;
};

std::optional<Handle> handleOf(const mechanics::Kin& kin, model::ObjectId id,
                               std::string_view member) {
    auto it = kin.states.find(id);
    if (it == kin.states.end()) return std::nullopt;
    const mechanics::ObjectState& s = it->second;
    using mechanics::ObjKind;
    switch (s.type) {
        case ObjKind::Gear:
        case ObjKind::Internal:
            if (member == "body") return Handle{&s.rot, s.x, s.y};
            break;
        case ObjKind::Planetary:
            // Planets ride the carrier: their markers are never handles.
            if (!s.planetary) break;
            if (member == "sun") return Handle{&s.planetary->sun, s.x, s.y};
            if (member == "ring") return Handle{&s.planetary->ring, s.x, s.y};
            break;
        case ObjKind::Chain:
        case ObjKind::Belt:
            if (member == "A") return Handle{&s.A, s.x, s.y};
            if (member == "B") return Handle{&s.B, s.bx, s.by};
            break;
        case ObjKind::Rack:
            break;
    }
    return std::nullopt;
}

// The drive that moves a form most (the first on a tie); none for a fixed member.
std::optional<std::size_t> strongestDrive(const mechanics::Form& f) {
    std::optional<std::size_t> best;
    double most = kTiny;
    for (std::size_t j = 0; j < f.k.size(); ++j)
        if (std::abs(f.k[j]) > most) {
            most = std::abs(f.k[j]);
            best = j;
        }
    return best;
}

// An angle brought into (-π, π], so that the pointer crossing the far side of
// the pivot never asks for a whole extra turn.
double wrapAngle(double a) {
    a = std::remainder(a, 2 * kPi);
    return a <= -kPi ? a + 2 * kPi : a;
}

}  // namespace

bool Controller::canTurn(model::ObjectId id, std::string_view member) const {
    if (!isStopped() || !hasMotion_) return false;
    const auto h = handleOf(kin_, id, member);
    if (!h) return false;
    const auto d = strongestDrive(*h->form);
    return d && *d < thetas_.size();
}

bool Controller::startTurn(model::ObjectId id, std::string_view member, double wx, double wy) {
    stopFling();
    if (turn_ || !canTurn(id, member)) return false;
    const std::size_t drive = *strongestDrive(*handleOf(kin_, id, member)->form);

    // The hand decides which flanks work and which way the play is crossed.
    driveHand_ = mechanics::DriveHand{id, std::string(member)};
    rebuildKinematics();
    lostMotionStep();
    computeForces();
    const auto h = handleOf(kin_, id, member);
    if (!h) return false;

    handPhase_.reset();
    const mechanics::ObjectState& st = kin_.states.at(id);
    if (drive == 0 && st.phase && st.type != mechanics::ObjKind::Planetary) handPhase_ = *st.phase;

    Turn t;
    t.id = id;
    t.member = std::string(member);
    t.drive = drive;
    t.offset = std::atan2(wy - h->py, wx - h->px) - mechanics::evalForm(*h->form, thetas_);
    t.goalX = wx;
    t.goalY = wy;
    t.lastMove = clock_.now();
    t.settled = true;  // nothing to do until the pointer moves
    turn_ = std::move(t);
    return true;
}

void Controller::moveTurn(double wx, double wy) {
    if (!turn_) return;
    turn_->goalX = wx;
    turn_->goalY = wy;
    turn_->lastMove = clock_.now();
    turn_->settled = false;
    requestFrames();
}

void Controller::endTurn() {
    if (!turn_) return;
    const bool stillMoving = clock_.now() - turn_->lastMove <= kReleaseStillMs;
    const double v = stillMoving ? std::clamp(turn_->v, -kFlingMax, kFlingMax) : 0.0;
    if (std::abs(v) > kFlingStop) {
        fling_ = Fling{turn_->drive, v};
        turn_.reset();
        requestFrames();
        return;
    }
    // A slow release leaves the member exactly where the pointer let go.
    turnStep(1, 0);
    cancelTurn();
    lostMotionStep();
    computeForces();
    requestFrames();
}

// Moves drive `drive` by `delta` for the hand: through the grabbed object's
// phase while lost motion follows it (the train then moves drive 1 once the
// play is taken up), else the drive angle itself.
void Controller::turnDrive(std::size_t drive, double delta) {
    setDriveDir(drive, delta > 0 ? 1 : -1);
    if (handPhase_) {
        *handPhase_ += delta;
        lostMotionStep();
        if (handPhase_ && slack_ && slack_->handled) return;
        // The run could not carry the hand to the driver: turn the drive instead.
        handPhase_.reset();
    }
    thetas_[drive] += delta;
    lostMotionStep();
}

bool Controller::turnStep(double f, double dt) {
    const auto h = handleOf(kin_, turn_->id, turn_->member);
    // An edit during the turn (an undo, say) may have taken the member or its drive away.
    if (!h || turn_->drive >= thetas_.size()) {
        cancelTurn();
        return false;
    }
    Turn& t = *turn_;
    const double k = t.drive < h->form->k.size() ? h->form->k[t.drive] : 0.0;
    const double desired = std::atan2(t.goalY - h->py, t.goalX - h->px) - t.offset;
    const double error = wrapAngle(desired - mechanics::evalForm(*h->form, thetas_));
    const double delta = std::abs(error) > kTiny && std::abs(k) > kTiny ? f * error / k : 0.0;
    if (delta != 0) turnDrive(t.drive, delta);
    if (!turn_) return delta != 0;
    if (dt > 0) {
        turn_->v += (delta / dt - turn_->v) * 0.5;
        if (delta == 0 && std::abs(turn_->v) < kTiny) {
            turn_->v = 0;
            turn_->settled = true;
        }
    }
    return delta != 0;
}

bool Controller::flingStep(double dt) {
    if (fling_->drive >= thetas_.size()) {
        stopFling();
        return false;
    }
    const double delta = fling_->v * dt;
    if (delta != 0) turnDrive(fling_->drive, delta);
    fling_->v *= std::exp(-dt / kFlingTimeConstant);
    if (std::abs(fling_->v) < kFlingStop) {
        stopFling();
        computeForces();
    }
    return delta != 0;
}

void Controller::stopFling() {
    if (!fling_) return;
    fling_.reset();
    handPhase_.reset();
}

void Controller::cancelTurn() {
    if (!turn_) return;
    turn_.reset();
    handPhase_.reset();
}

}  // namespace tw::app
