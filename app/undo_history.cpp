// The undo and redo stacks, with edits under one edit key merged into one step.
#include "app/undo_history.h"

namespace tw::app {

namespace {

std::string snapshot(const model::Document& doc) {
    return model::documentText(doc, model::JsonLayout::Compact);
}

}  // namespace

void UndoHistory::record(const model::Document& doc, std::optional<std::string_view> key,
                         double nowMs) {
    if (key && lastKey_ && *key == *lastKey_ && nowMs - lastTime_ < kMergeMs) {
        lastTime_ = nowMs;
        return;
    }
    push(snapshot(doc));
    redo_.clear();
    lastKey_ = key ? std::optional<std::string>(*key) : std::nullopt;
    lastTime_ = nowMs;
}

void UndoHistory::push(std::string text) {
    undo_.push_back(std::move(text));
    if (undo_.size() > kDepth) undo_.erase(undo_.begin());
}

std::optional<model::Document> UndoHistory::take(std::vector<std::string>& from,
                                                 std::vector<std::string>& to,
                                                 const model::Document& current) {
    if (from.empty()) return std::nullopt;
    // We wrote the snapshot ourselves, so it reads back; should it not, the
    // stacks stay as they were rather than lose the current document.
    auto doc = model::readDocument(from.back());
    if (!doc) return std::nullopt;
    from.pop_back();
    to.push_back(snapshot(current));
    return std::move(*doc);
}

std::optional<model::Document> UndoHistory::undo(const model::Document& current) {
    auto doc = take(undo_, redo_, current);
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
