// The controller's document side: editing through the history, the refresh
// sequence, selection, and the slots it reads at start. The animation, the
// views and the timers are in controller_frame.cpp.
#include "app/controller.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/user_dirs.h"
#include "model/json_text.h"

namespace tw::app {

std::string readViewClass(const KeyValueStore* store) {
    if (!store) return std::string(kDefaultViewClass);
    auto text = store->get(kViewClassSlot);
    // The flags become the window's style classes: accept only what we write.
    if (!text || !model::isViewClassText(*text)) return std::string(kDefaultViewClass);
    return *text;
}

model::Document readAutosave(const KeyValueStore* store) {
    if (store)
        if (auto text = store->get(kDocumentSlot))
            if (auto doc = model::readDocument(*text)) return std::move(*doc);
    return model::defaultDocument();
}

double roundSaved(double v) {
    if (!std::isfinite(v) || v == 0) return v;
    // Decimal rounding through text: exact where scaling by a power of ten is not.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6e", v);
    return std::strtod(buf, nullptr);
}

Controller::Controller(Clock& clock, Frontend frontend, KeyValueStore* store)
    : clock_(clock),
      ui_(frontend),
      store_(store),
      guard_(store ? guardStart(*store, userDataFolder().value_or(store->folder())) : StartGuard{}),
      doc_(readAutosave(store)) {
    viewClass_ = readViewClass(store_);
    thetas_.assign(doc_.drives.size(), 0.0);
    pollTimer_ = clock_.startTimer(kViewPollMs, true, [this] { pollView(); });
}

Controller::~Controller() {
    clock_.cancelTimer(pollTimer_);
    clock_.cancelTimer(autosaveTimer_);
}

void Controller::edit(std::optional<std::string_view> key, const Change& change) {
    history_.record(doc_, key, clock_.now());
    change(doc_);
    refresh();
}

void Controller::editSettings(std::string_view settingKey, const SettingsChange& change) {
    if (model::isViewSetting(settingKey)) {
        change(doc_.settings);
        refresh();
        return;
    }
    const std::string key = "settings:" + std::string(settingKey);
    edit(key, [&change](model::Document& d) { change(d.settings); });
}

void Controller::replaceDocument(model::Document doc, ReplaceOptions options) {
    if (options.resetHistory) {
        history_.reset();
    } else {
        history_.record(doc_, std::nullopt, clock_.now());
    }
    doc_ = std::move(doc);
    thetas_.assign(doc_.drives.size(), 0.0);
    turn_.reset();
    fling_.reset();
    clearLostMotion();
    refresh();
    if (options.fit) restoreView();
}

void Controller::newDocument() {
    fileName_.reset();
    model::Document fresh = model::defaultDocument();
    model::copyViewSettings(fresh, doc_);
    replaceDocument(std::move(fresh), {.resetHistory = true, .fit = true});
}

bool Controller::undo() {
    auto doc = history_.undo(doc_);
    if (!doc) return false;
    model::copyViewSettings(*doc, doc_);
    doc_ = std::move(*doc);
    refresh();
    return true;
}

bool Controller::redo() {
    auto doc = history_.redo(doc_);
    if (!doc) return false;
    model::copyViewSettings(*doc, doc_);
    doc_ = std::move(*doc);
    refresh();
    return true;
}

void Controller::select(std::optional<model::ObjectId> id) {
    doc_.selectedId = id && doc_.objects.count(*id) ? id : std::nullopt;
    if (hasMotion_) {
        const SceneState s = scene();
        if (ui_.view2d) ui_.view2d->sync(s);
        if (viewMode_ == "3d" && ui_.view3d) ui_.view3d->sync(s);
    }
    if (ui_.panel) ui_.panel->render(false);
    requestAutosave();
    notifyChange();
}

void Controller::addChild(model::ObjectType type) {
    const model::ObjectId parent = doc_.selectedId.value_or(doc_.rootId);
    auto it = doc_.objects.find(parent);
    // A child the parent cannot carry would leave an empty step in the history.
    if (it == doc_.objects.end() || model::allowedConnections(it->second.type, type).empty())
        return;
    edit(std::nullopt,
         [parent, type](model::Document& d) { model::addChildObject(d, parent, type); });
}

void Controller::removeSelected() {
    if (!doc_.selectedId) return;
    auto it = doc_.objects.find(*doc_.selectedId);
    if (it == doc_.objects.end() || !it->second.parentId) return;
    const model::ObjectId id = it->first;
    edit(std::nullopt, [id](model::Document& d) { model::removeObject(d, id); });
}

void Controller::clearAll() {
    edit(std::nullopt, [](model::Document& d) { model::clearDocument(d); });
}

model::Outcome Controller::changeType(model::ObjectType type) {
    if (!doc_.selectedId) return {false, "Nothing is selected."};
    auto it = doc_.objects.find(*doc_.selectedId);
    if (it == doc_.objects.end()) return {false, "Nothing is selected."};
    if (it->second.type == type) return {};
    const model::ObjectId id = it->first;
    // A refused change must not leave an empty step in the history.
    model::Outcome check = model::checkTypeChange(doc_, id, type);
    if (!check.ok) return check;
    model::Outcome outcome;
    edit(std::nullopt, [this, id, type, &outcome](model::Document& d) {
        outcome = model::changeObjectType(d, id, type, bank_);
    });
    return outcome;
}

void Controller::refresh() {
    geo_ = mechanics::computeLayout(doc_, cache_);
    rebuildKinematics();
    thetas_.resize(doc_.drives.size(), 0.0);
    lostMotionStep();
    computeForces();
    hasMotion_ = true;
    applyViewFlags();
    const SceneState s = scene();
    if (ui_.view2d) {
        ui_.view2d->setUnitSystem(doc_.settings.unitSystem == model::UnitSystem::Imperial);
        ui_.view2d->sync(s);
    }
    if (viewMode_ == "3d" && ui_.view3d) ui_.view3d->sync(s);
    if (ui_.panel) ui_.panel->render(false);
    requestAutosave();
    notifyChange();
}

void Controller::notifyChange() {
    // The changed figures and drawings reach the screen on the next frame.
    requestFrames();
    // A listener may add listeners; those hear the next change, not this one.
    const std::size_t n = changeListeners_.size();
    for (std::size_t i = 0; i < n; ++i) changeListeners_[i]();
}

void Controller::rebuildKinematics() {
    kin_ = mechanics::placeObjects(doc_, geo_, driveDirs_, driveHand_, slack_ ? &*slack_ : nullptr);
}

// With play in the meshes, each one keeps its place within its play from one
// run to the next; a hand phase that can no longer be followed is dropped.
void Controller::lostMotionStep() {
    const mechanics::MotionState st{doc_,    geo_,       kin_,       play_,
                                    thetas_, driveDirs_, driveHand_, slack_};
    if (!mechanics::refreshKinematics(st, handPhase_)) handPhase_.reset();
}

void Controller::computeForces() {
    forces_ = mechanics::computeLoads(doc_, geo_, kin_);
}

void Controller::clearLostMotion() {
    play_.clear();
    slack_.reset();
    handPhase_.reset();
}

void Controller::applyViewFlags() {
    const model::ViewFlags flags = model::viewFlags(doc_.settings);
    if (ui_.window) {
        ui_.window->setViewFlags(flags);
        ui_.window->setManualTheme(model::word(doc_.settings.theme));
    }
    // The slot only spares a flash of the wrong theme at the next start.
    std::string text = model::viewClassText(flags);
    if (text != viewClass_) {
        viewClass_ = std::move(text);
        if (store_) (void)store_->set(kViewClassSlot, viewClass_);
    }
}

void Controller::showMessage(std::string_view title, std::string_view text) {
    if (ui_.window) ui_.window->showMessage(title, text);
}

}  // namespace tw::app
