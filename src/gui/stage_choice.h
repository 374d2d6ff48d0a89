// How the stage is to be drawn, decided from the environment and the machine
// before anything is drawn: early enough that the program's start can leave
// GDK's own GL off when the stage will never ask for it.
#pragma once

namespace tw::gui {

/// What TOOTHWRIGHT_STAGE asks for: "cpu", "gl", or (null or anything else)
/// the best there is: GL on a GPU, the scan converter on a software renderer
/// or without GL. A GL path that cannot be had falls back to Cpu. "probe"
/// goes the way the best there is goes on a machine with a GPU, whatever the
/// machine has: the scan converter until the first frame shows, then GL in
/// the window (so the switch can be tried where there is no GPU).
enum class StageChoice { Best, Cpu, Gl, Probe };
StageChoice stageChoice(const char* choice);

/// Whether the kernel offers a render node: without one there is no GPU to
/// draw on, and looking further would load the software renderer for nothing.
bool hasRenderNode();

/// Whether the stage may be drawn by GL in the window: forced, or left to the
/// best there is on a machine with a render node, and GL not switched off
/// (TOOTHWRIGHT_NO_GL=1). The arguments are the two settings' values.
bool stageMayUseGl(const char* stageSetting, const char* noGlSetting);

}  // namespace tw::gui
