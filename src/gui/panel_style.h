// The panel's look in the three themes, loaded once into one style provider
// for the screen; the window's theme class picks the colours.
#pragma once

#include <string>

namespace tw::gui {

/// The style sheet of every theme, each scoped by its class ("theme-light", ...).
std::string panelStyleSheet();

/// Loads the style sheet for the default screen (once).
void installPanelStyle();

}  // namespace tw::gui
