// An invariant check that stays on in release builds. Used where later code
// relies on something that no type or test makes visible at the place it
// could break; a failure prints the file, line, condition and message to
// standard error and aborts, since going on would give wrong results.
#pragma once

namespace tw {

/// Reports a failed TW_CHECK and aborts; never returns.
[[noreturn]] void checkFailed(const char* condition, const char* message, const char* file,
                              int line);

}  // namespace tw

/// Aborts with `message`, the file and the line when `condition` is false, in every build.
#define TW_CHECK(condition, message)    \
    ((condition) ? static_cast<void>(0) \
                 : ::tw::checkFailed(#condition, message, __FILE__, __LINE__))
