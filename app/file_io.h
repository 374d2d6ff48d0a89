// Files at the shell's edge: bounded reads of regular files only, and writes
// that never leave a file half-written (a temporary file beside the target,
// renamed over it) and otherwise behave as any program's: through symbolic
// links to their target, keeping hard links, straight into devices and pipes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace tw::app {

/// Largest file the program reads; a design document is a few kilobytes to a few megabytes.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

/// The whole regular file, or why it cannot be read: a FIFO, device or folder
/// is refused without waiting on it.
Result<std::string> readFile(const std::string& path, std::size_t maxBytes = kMaxInputBytes);

/// Writes `bytes` to `path`: "-" is standard output; an existing device or FIFO
/// is written to directly; otherwise a temporary file in the target's folder
/// (unnamed, O_TMPFILE, where the file system allows), flushed and renamed over
/// the target once complete. A symbolic link's target is replaced, not the
/// link; a file with other hard links is rewritten in place once the temporary
/// copy is safe; a replaced file keeps its mode and a new one gets 0666 less
/// the umask. Returns the reason on failure; the target is then unchanged.
std::optional<Error> writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace tw::app
