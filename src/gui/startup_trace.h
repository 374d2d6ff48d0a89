// Start-up figures for measuring the desktop program: the time from the
// process's start to its first drawn frame, and its resident memory then.
// Printed once to standard error when TOOTHWRIGHT_TRACE is set.
#pragma once

namespace tw::gui {

/// Prints "first frame: {ms} ms after start, {kB} kB resident" once, when tracing is on.
void traceFirstFrame();

}  // namespace tw::gui
