// The desktop program's guard against its own autosave slot. The slot brings
// back the last document at every start; should that document make the start
// die (a crash, the system ending a process that ran out of memory), the next
// start would load it again, and the program could never start again. So a
// start leaves a note in the store before it loads the slot and clears it once
// the first frame of that document is drawn; a start that finds the note still
// there knows the last one died, keeps the slot's document aside as a file in
// the data folder and starts with a new document.
#pragma once

#include <optional>
#include <string>

#include "app/store.h"

namespace tw::app {

/// The note of a start that has not yet drawn its first frame.
inline constexpr std::string_view kStartNoteSlot = "tw3.starting";
/// Where the slot's document goes when no recovery file can be written.
inline constexpr std::string_view kRecoveredSlot = "tw3.recovered";

/// What the guard did at this start.
struct StartGuard {
    bool lastStartDied = false;
    /// The recovery file the slot's document was written to, if one was.
    std::optional<std::string> recoveryFile;
};

/// Run before the autosave slot is read: when the note of the last start is
/// still set, moves the slot's document into a new file in `folder` (or, when
/// that fails, into kRecoveredSlot) and empties the slot; then sets the note
/// for this start.
StartGuard guardStart(KeyValueStore& store, const std::string& folder);

/// Clears the note: the first frame of this start's document is on the screen.
void startFinished(KeyValueStore& store);

/// The one sentence the window shows after a start that followed one that died.
std::string recoveryMessage(const StartGuard& guard);

}  // namespace tw::app
