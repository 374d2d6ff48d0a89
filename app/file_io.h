// Files at the shell's edge: bounded reads, and writes that never leave a file
// half-written (a temporary file beside the target, renamed over it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace tw::app {

/// Largest file the program reads; a design document is a few kilobytes to a few megabytes.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

/// The whole file, or why it cannot be read.
Result<std::string> readFile(const std::string& path, std::size_t maxBytes = kMaxInputBytes);

/// Writes `bytes` to a temporary file in the target's folder, flushes it and
/// renames it over `path`. Returns the reason on failure; the target is then unchanged.
std::optional<Error> writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace tw::app
