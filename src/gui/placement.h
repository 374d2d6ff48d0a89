// Where the main window was: its size, position and maximized and full-screen
// states, kept in a small file of ours between runs. Visibility is not kept:
// the window stays hidden until the user interface is ready.
#pragma once

#include <gtkmm/window.h>

#include <optional>
#include <string>

namespace tw::gui {

/// The placement file; nothing when the user has no configuration folder.
std::optional<std::string> placementFilePath();
/// Puts the window where the placement file says, before it is first shown.
void restorePlacement(Gtk::Window& window, const std::string& label);
/// Writes the window's placement into the placement file.
void savePlacement(Gtk::Window& window, const std::string& label);

}  // namespace tw::gui
