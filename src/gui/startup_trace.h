// Start-up figures for measuring the desktop program: the time from the
// process's start to its first drawn frame, and its resident memory then.
// Printed to standard error when TOOTHWRIGHT_TRACE is set.
#pragma once

namespace tw::gui {

/// Prints "first frame: {ms} ms after start, {ms} ms of processor time, {kB} kB
/// resident" once, when tracing is on.
void traceFirstFrame();
/// Prints "{what}: {ms} ms after start, {ms} ms of processor time", when tracing
/// is on: the steps on the way.
void traceStep(const char* what);

}  // namespace tw::gui
