// The undo and redo stacks, with edits under one edit key merged into one step.
#include "app/undo_history.h"

namespace tw::app {

void UndoHistory::record(const model::Document& doc, std::optional<std::string_view> key,
                         double nowMs) {
    // A merged edit stores nothing, because the snapshot from the run's first edit is the state to
    // go back to. The time still moves on, so the limit applies to each gap: edits at 0, 1000 and
    // 2000 ms make one step, and one at 3500 starts another.
    if (key && lastKey_ && *key == *lastKey_ && nowMs - lastTime_ < kMergeMs) {
        lastTime_ = nowMs;
        return;
    }
    push(std::make_shared<const model::Document>(doc));
    redo_.clear();
    lastKey_ = key ? std::optional<std::string>(*key) : std::nullopt;
    lastTime_ = nowMs;
}

void UndoHistory::push(Snapshot doc) {
    undo_.push_back(std::move(doc));
    if (undo_.size() > kDepth) undo_.erase(undo_.begin());
}

std::optional<model::Document> UndoHistory::take(std::vector<Snapshot>& from,
                                                 std::vector<Snapshot>& to,
                                                 const model::Document& current) {
    // Returning before the push matters: `current` must not land on the other stack when there is
    // no step to take.
    if (from.empty()) return std::nullopt;
    Snapshot snapshot = std::move(from.back());
    from.pop_back();
    to.push_back(std::make_shared<const model::Document>(current));
    return *snapshot;
}

std::optional<model::Document> UndoHistory::undo(const model::Document& current) {
    auto doc = take(undo_, redo_, current);
    // Without this, an edit with the same key soon after could merge, storing no snapshot and
    // leaving outdated redo steps.
    if (doc) lastKey_.reset();
    return doc;
}

std::optional<model::Document> UndoHistory::redo(const model::Document& current) {
    // The undo stack is bounded even when redo refills it.
    auto doc = take(redo_, undo_, current);
    if (doc) {
        if (undo_.size() > kDepth) undo_.erase(undo_.begin());
        lastKey_.reset();
    }
    return doc;
}

void UndoHistory::reset() {
    undo_.clear();
    redo_.clear();
    lastKey_.reset();
}

}  // namespace tw::app
