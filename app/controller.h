// The application controller: the one owner of the running design. It holds
// the document, what the layout and the kinematics derive from it, the
// selection, the undo history and the animation clock. Every change of the
// document passes through `edit` (or one of the operations built on it), and
// after every change the derived state is recomputed in one fixed order and
// the views, the panel and the listeners are told. It also runs the frame
// step that advances the drives once per display frame, and keeps the
// autosave slot so that the last state survives a crash.
//
// Everything runs on the user interface's thread: operations, frames and
// timers take turns and never overlap.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "app/document_files.h"
#include "app/frontend.h"
#include "app/start_guard.h"
#include "app/store.h"
#include "app/undo_history.h"
#include "mechanics/geometry_cache.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "mechanics/loads.h"
#include "mechanics/lost_motion.h"
#include "model/document.h"
#include "model/editing.h"

namespace tw::app {

/// What the window's view flags read when the slot holds nothing usable.
inline constexpr std::string_view kDefaultViewClass = "blueprint";

/// The view flags kept in the store, or "blueprint" when absent or not view flags.
std::string readViewClass(const KeyValueStore* store);
/// The document of the autosave slot, or the default document when the slot is empty or unreadable.
model::Document readAutosave(const KeyValueStore* store);
/// A number rounded to 7 significant digits, as saved views keep them.
double roundSaved(double v);

class Controller : public DocumentHost {
  public:
    using Listener = std::function<void()>;
    using Change = std::function<void(model::Document&)>;
    using SettingsChange = std::function<void(model::Settings&)>;
    /// Runs the session restore, then calls its argument (at once or after awaiting the shell).
    using BeforeStart = std::function<void(std::function<void()> done)>;

    static constexpr double kAutosaveMs = 400;
    static constexpr double kViewPollMs = 1000;
    static constexpr double kHudMs = 100;
    static constexpr double kMaxFrameSeconds = 0.1;
    static constexpr double kSpeedTimeConstant = 0.35;
    static constexpr double kSpeedSnap = 0.001;

    /// A controller whose document comes from the autosave slot of `store` (if any).
    Controller(Clock& clock, Frontend frontend, KeyValueStore* store);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Start-up.
    /// Filled by the desktop glue: the session restore.
    BeforeStart beforeStart;
    /// Filled by the window: asks for display frames, which it keeps sending
    /// until `frame` answers that nothing moves any more.
    Listener wantFrames;
    /// The rest of start-up: `beforeStart`, refresh, the saved view, then ready.
    void start();
    /// Calls `fn` once start-up has finished (at once when it has).
    void whenReady(Listener fn);
    bool started() const { return started_; }
    /// The window is being hidden or unloaded: the autosave slot is written now.
    void windowHidden();
    /// The window has drawn its first frame of the document: a later start
    /// may trust the autosave slot again.
    void firstFrameDrawn();

    // The document and its editing.
    const model::Document& document() const override { return doc_; }
    /// Records the document under `key` (none never merges), applies `change`, refreshes.
    void edit(std::optional<std::string_view> key, const Change& change);
    /// A change of one setting: outside the history for the view settings, else an edit.
    void editSettings(std::string_view settingKey, const SettingsChange& change);
    void replaceDocument(model::Document doc, ReplaceOptions options) override;
    void newDocument() override;
    /// Steps back (or forward) in the history, keeping the current view settings; false when empty.
    bool undo();
    bool redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    /// Selects an object (none, or an id naming no object, clears the selection).
    void select(std::optional<model::ObjectId> id);
    /// Adds a child of `type` under the selection, or under the root when nothing is selected.
    void addChild(model::ObjectType type);
    /// Removes the selected object and its subtree; never the root.
    void removeSelected();
    /// Replaces every object and drive by those of a new document, keeping the settings.
    void clearAll();
    /// Changes the selected object's type through the type bank; the reason when refused.
    model::Outcome changeType(model::ObjectType type);
    /// Recomputes layout, motion and loads, then tells the views, panel and listeners.
    void refresh();
    /// A listener called at the end of every refresh and every selection.
    void onChange(Listener fn) { changeListeners_.push_back(std::move(fn)); }
    /// A listener called when the view poll sees a changed view.
    void onViewChange(Listener fn) { viewListeners_.push_back(std::move(fn)); }
    /// Writes the current view into the document's saved view (after start-up only).
    void captureView() override;

    // The open file.
    void setFileName(std::optional<std::string> name) override { fileName_ = std::move(name); }
    const std::optional<std::string>& fileName() const { return fileName_; }
    void showMessage(std::string_view title, std::string_view text) override;
    /// This is the desktop program: the panel leaves out its own file buttons.
    bool isApp() const { return true; }

    // Animation.
    /// Eases the animation to a stop, or starts it again (clearing any turn by hand).
    void togglePlay();
    /// Stops the animation at once.
    void freeze();
    /// Stops the animation and puts every drive back to angle 0.
    void resetAnimation();
    bool isStopped() const { return speed_ == 0 && targetSpeed_ == 0; }
    /// Sets the direction sign of one drive for a turn by hand (0 clears it).
    void setDriveDir(std::size_t drive, int sign);

    // Turning the train by hand, from a first-tooth marker (world millimetres).
    static constexpr double kFlingTimeConstant = 0.7;
    static constexpr double kFlingStop = 0.05;  // drive radians per second
    static constexpr double kFlingMax = 40;     // drive radians per second
    static constexpr double kReleaseStillMs = 80;
    /// Grabs the marker of `member` ("body", "sun", "ring", "A", "B") of object
    /// `id` at the world point; false, changing nothing but ending a fling,
    /// when the animation runs or the member cannot be turned by hand.
    bool startTurn(model::ObjectId id, std::string_view member, double wx, double wy);
    /// The pointer of the turn is now at the world point; the member follows in the frames.
    void moveTurn(double wx, double wy);
    /// Lets go: a pointer still moving fast leaves the train spinning, else
    /// the member lands exactly under the pointer.
    void endTurn();
    /// Whether a press on that marker would start a turn now.
    bool canTurn(model::ObjectId id, std::string_view member) const;
    bool turning() const { return turn_.has_value(); }
    bool flinging() const { return fling_.has_value(); }
    /// The fling's speed in drive radians per second; 0 without one.
    double flingVelocity() const { return fling_ ? fling_->v : 0; }
    /// One display frame at `nowMs`; true while the train moves and more frames are wanted.
    bool frame(double nowMs);
    /// Whether the drives turn (or the speed still eases towards its target).
    bool moving() const;

    // Views.
    /// "2d" or "3d"; "3d" only shows the 3D view when there is one.
    void setViewMode(std::string_view mode);
    const std::string& viewMode() const { return viewMode_; }
    /// Restores the document's saved view, or fits everything when it cannot.
    void restoreView();
    /// The saved view record the current views give.
    model::SavedView currentView() const;

    // Derived state, for the views and readouts.
    const mechanics::Geo& geo() const { return geo_; }
    const mechanics::Kin& kin() const { return kin_; }
    const std::vector<double>& thetas() const { return thetas_; }
    const std::vector<std::optional<double>>& driveDirs() const { return driveDirs_; }
    const std::optional<mechanics::DriveHand>& driveHand() const { return driveHand_; }
    /// The loads of the current layout and motion.
    const mechanics::LoadRecord& forces() const { return forces_; }
    /// Where every mesh sits within its play, from the latest lost-motion run.
    const mechanics::PlayMemory& play() const { return play_; }
    const std::optional<mechanics::Slack>& slack() const { return slack_; }
    double speed() const { return speed_; }
    double targetSpeed() const { return targetSpeed_; }
    const model::TypeBank& bank() const { return bank_; }
    const UndoHistory& history() const { return history_; }
    DisplayContext displayContext() const { return app::displayContext(doc_.settings); }
    SceneState scene() const { return {doc_, geo_, kin_, thetas_, displayContext()}; }

  private:
    void rebuildKinematics();
    void lostMotionStep();
    void computeForces();
    void clearLostMotion();
    void clearHand();
    bool turnStep(double f, double dt);
    bool flingStep(double dt);
    void turnDrive(std::size_t drive, double delta);
    void stopFling();
    void cancelTurn();
    void applyViewFlags();
    void notifyChange();
    void requestFrames();
    void requestAutosave();
    void autosaveNow();
    void pollView();
    void finishStart();

    Clock& clock_;
    Frontend ui_;
    KeyValueStore* store_;
    StartGuard guard_;  // before the document: it decides whether the slot is read

    model::Document doc_;
    mechanics::GeometryCache cache_;
    mechanics::Geo geo_;
    mechanics::Kin kin_;
    mechanics::LoadRecord forces_;
    bool hasMotion_ = false;  // false until the first refresh
    UndoHistory history_;
    model::TypeBank bank_;
    std::string viewMode_ = "2d";
    std::vector<double> thetas_;
    double speed_ = 1;
    double targetSpeed_ = 1;
    std::vector<std::optional<double>> driveDirs_;
    std::optional<mechanics::DriveHand> driveHand_;
    mechanics::PlayMemory play_;
    std::optional<mechanics::Slack> slack_;
    std::optional<double> handPhase_;
    // A turn by hand in progress: the member under the pointer, the drive it
    // moves, the pointer's angle against the member's at the press, where the
    // pointer is, and the drive speed it has been given lately.
    struct Turn {
        model::ObjectId id = 0;
        std::string member;
        std::size_t drive = 0;
        double offset = 0;
        double goalX = 0, goalY = 0;
        double v = 0;
        double lastMove = 0;   // clock milliseconds
        bool settled = false;  // on the pointer and at rest: no frames needed
    };
    struct Fling {
        std::size_t drive = 0;
        double v = 0;
    };
    std::optional<Turn> turn_;
    std::optional<Fling> fling_;
    std::optional<std::string> fileName_;

    bool starting_ = false;
    bool started_ = false;
    bool revealed_ = false;
    std::vector<Listener> readyListeners_;
    std::optional<model::SavedView> lastView_;
    std::optional<double> lastFrame_;
    std::optional<double> lastHud_;
    std::optional<bool> lastStopped_;
    std::string viewClass_;  // what the view-class slot holds
    std::vector<Listener> changeListeners_;
    std::vector<Listener> viewListeners_;
    TimerId autosaveTimer_ = 0;
    TimerId pollTimer_ = 0;
};

}  // namespace tw::app
