// Where per-user files live, by the freedesktop.org base-directory rules: an
// absolute path in the environment variable wins, else a folder under the
// home folder. Every file of ours sits in a folder named for the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::app {

/// The folder, named for the program, that holds our files of one kind.
inline constexpr std::string_view kAppFolder = "toothwright";

/// `$envVar` when it is an absolute path, else `$HOME/homeRelative`, then
/// kAppFolder inside it; nothing when neither gives a folder.
std::optional<std::string> userFolder(const char* envVar, std::string_view homeRelative);

/// Our folder in the user's configuration directory ($XDG_CONFIG_HOME or ~/.config).
std::optional<std::string> userConfigFolder();
/// Our folder in the user's data directory ($XDG_DATA_HOME or ~/.local/share).
std::optional<std::string> userDataFolder();

}  // namespace tw::app
