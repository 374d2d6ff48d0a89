// Deciding between the headless tool and the desktop program. The desktop
// program is a separate executable beside this one, so a headless run never
// maps a GUI library.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw::app {

/// Name of the desktop program's executable, installed beside `toothwright`.
inline constexpr const char* kDesktopExecutable = "toothwright-gui";

/// True when the arguments ask for the desktop program: none at all, or
/// document paths (the first not a subcommand, none an option).
bool wantsDesktop(const std::vector<std::string>& args);

/// Replaces this process with the desktop program beside `selfPath`, handing
/// it `args`. Returns only on failure, with the reason.
std::string startDesktop(const std::string& selfPath, const std::vector<std::string>& args);

}  // namespace tw::app
