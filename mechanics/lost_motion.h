// Lost motion: the play of every mesh as a dead band. Each object keeps a
// phase, the drive-1 angle at which a rigid train would put it where it is;
// a run clamps every remembered phase into its parent's band, so a driven gear
// stands still after a reversal until the other flank comes round, and the
// takes that result are handed to the placement pass. Phases are pinned to the
// drive angle, not integrated: a mesh driven one way sits exactly on its flank
// however often it has reversed. The same run serves turning by hand: the
// object under the hand becomes the source and the driver moves only when the
// last gap before it has closed.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "mechanics/kinematics.h"

namespace tw::mechanics {

/// The phases of the latest run: per object (a planetary set's input side) and
/// per planetary set its output side. Empty means every mesh starts on its loaded flank.
struct PlayMemory {
    std::map<ObjectId, double> phases;
    std::map<ObjectId, double> setPhases;
    bool empty() const { return phases.empty() && setPhases.empty(); }
    void clear() {
        phases.clear();
        setPhases.clear();
    }
    friend bool operator==(const PlayMemory&, const PlayMemory&) = default;
};

/// Whether lost motion runs: the document allows it and some object has backlash above 0.
bool lostMotionActive(const model::Document& doc);

/// The form's first coefficient when it alone is non-zero (others at most 1e-12, it at least
/// 1e-12).
std::optional<double> singleDriveCoefficient(const Form& f);

/// One run over the train of `kin` (the previous rebuild) at the drive angles:
/// the hand pass when `handPhase` and a turnable `driveHand` are given, then the
/// forward pass from the root. `play` is replaced by this run's phases.
Slack simulateLostMotion(const model::Document& doc, const Kin& kin, PlayMemory& play,
                         const std::vector<double>& thetas,
                         const std::optional<DriveHand>& driveHand = std::nullopt,
                         std::optional<double> handPhase = std::nullopt);

/// The application state a refresh of the kinematics reads and writes, by reference.
struct MotionState {
    const model::Document& doc;
    const Geo& geo;
    Kin& kin;
    PlayMemory& play;
    std::vector<double>& thetas;
    const std::vector<std::optional<double>>& driveDirs;
    const std::optional<DriveHand>& driveHand;
    std::optional<Slack>& slack;
};

/// After a layout and once per frame: with lost motion active, runs it, moves
/// drive 1 to a hand turn's result, rebuilds `kin` with the slack and gives true;
/// when it just stopped being active, clears the memory and slack, rebuilds
/// `kin` plainly and gives false (the caller drops its hand phase); else true.
bool refreshKinematics(const MotionState& st, std::optional<double> handPhase = std::nullopt);

}  // namespace tw::mechanics
