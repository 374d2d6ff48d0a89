// The window's single-key shortcuts without the toolkit: which action a key
// press asks for, given where the keyboard focus is and what is shown. The
// window turns GDK's key events into a KeyPress and runs the action.
#pragma once

#include <string_view>

namespace tw::views {

enum class KeyAction {
    None,
    RemoveSelected,
    TogglePlay,
    ZoomAll,
    ZoomSelection,
    ZoomConnection,
    Zoom100,
    FitLayer,  // any zoom key in 3D mode
    ToggleInfo,
    ToggleHelp,
    HideHelp,
    Leave3d,
    ClearSelection,
};

struct KeyPress {
    std::string_view key;  // the key's name as GDK gives it ("space", "Delete", "f", "F", "1")
    bool ctrl = false;     // Ctrl, or the command key
    bool alt = false;
    bool modalOpen = false;  // a message, prompt or share dialog is up
    bool textFocus = false;  // focus in a text field, text area or list box
    bool helpShown = false;  // the embedded manual is showing
    bool threeD = false;     // the view mode is 3D
};

/// The action of a key press; None leaves the key to whoever has the focus.
KeyAction keyAction(const KeyPress& k);

}  // namespace tw::views
