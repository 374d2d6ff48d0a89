// The undo history: two stacks of whole documents. A snapshot is taken before
// every edit, except that a run of edits under one edit key (typing in one
// field, dragging one slider) with no pause of 1.5 s between two of them stays
// one step. Each snapshot is an immutable copy of the document record: taking
// one costs a copy, not a serialisation, and undo hands it back without
// parsing. The depth bounds the memory (a 100-object design is some 230 kB).
#pragma once

#include <cstddef>
#include <memory>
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
    using Snapshot = std::shared_ptr<const model::Document>;
    static std::optional<model::Document> take(std::vector<Snapshot>& from,
                                               std::vector<Snapshot>& to,
                                               const model::Document& current);
    void push(Snapshot doc);

    // Oldest first; a vector drops its front rarely enough (once per edit past
    // the depth, 200 pointer moves) not to need a deque.
    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
    std::optional<std::string> lastKey_;
    double lastTime_ = 0;
};

}  // namespace tw::app
