// The undo history: two stacks of whole documents as compact JSON text. A
// snapshot is taken before every edit, except that a run of edits under one
// edit key (typing in one field, dragging one slider) with no pause of 1.5 s
// between two of them stays one step. Texts keep the history's memory bounded
// by its depth and make a snapshot independent of the live document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"

namespace tw::app {

class UndoHistory {
  public:
    /// Most undo steps kept; older ones are dropped.
    static constexpr std::size_t kDepth = 200;
    /// Edits with one key closer together than this (ms) merge into one step.
    static constexpr double kMergeMs = 1500;

    /// Records `doc` (the state before an edit) under `key` at time `nowMs`.
    void record(const model::Document& doc, std::optional<std::string_view> key, double nowMs);
    /// The document before the last step, with `current` kept for redo; none when empty.
    std::optional<model::Document> undo(const model::Document& current);
    /// The document the last undo left, with `current` kept for undo; none when empty.
    std::optional<model::Document> redo(const model::Document& current);
    /// Forgets every step.
    void reset();

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::size_t undoDepth() const { return undo_.size(); }
    std::size_t redoDepth() const { return redo_.size(); }

  private:
    static std::optional<model::Document> take(std::vector<std::string>& from,
                                               std::vector<std::string>& to,
                                               const model::Document& current);
    void push(std::string text);

    // Oldest first; a vector drops its front rarely enough (once per edit past
    // the depth, 200 pointer moves) not to need a deque.
    std::vector<std::string> undo_;
    std::vector<std::string> redo_;
    std::optional<std::string> lastKey_;
    double lastTime_ = 0;
};

}  // namespace tw::app
