// Single keys: the animation, deleting, zooming, the info box and the manual.
#include "views/keys.h"

namespace tw::views {

namespace {

// Letters act with or without Shift.
bool is(std::string_view key, char lower) {
    // Other keys' names are longer than one character, so "space" never matches 's'. For 'f' the
    // sum 102 - 97 + 65 gives 70, which is 'F'.
    return key.size() == 1 && (key[0] == lower || key[0] == lower - 'a' + 'A');
}

}  // namespace

KeyAction keyAction(const KeyPress& k) {
    // This comes first so that even Escape and Delete stay with the dialog or text field in front.
    if (k.modalOpen || k.ctrl || k.alt || k.textFocus) return KeyAction::None;
    const std::string_view key = k.key;
    if (key == "Delete" || key == "BackSpace" || key == "KP_Delete")
        return KeyAction::RemoveSelected;
    if (key == "space" || key == "KP_Space") return KeyAction::TogglePlay;
    // In 3D the zoom keys and "1" give FitLayer.
    const auto zoom = [&](KeyAction twoD) { return k.threeD ? KeyAction::FitLayer : twoD; };
    if (is(key, 'f')) return zoom(KeyAction::ZoomAll);
    if (is(key, 's')) return zoom(KeyAction::ZoomSelection);
    if (is(key, 'c')) return zoom(KeyAction::ZoomConnection);
    if (key == "1" || key == "KP_1") return zoom(KeyAction::Zoom100);
    if (is(key, 'i')) return KeyAction::ToggleInfo;
    if (is(key, 'h')) return KeyAction::ToggleHelp;
    // The manual closes before 3D mode is left, so one press undoes one thing.
    if (key == "Escape") {
        if (k.helpShown) return KeyAction::HideHelp;
        if (k.threeD) return KeyAction::Leave3d;
        return KeyAction::ClearSelection;
    }
    return KeyAction::None;
}

}  // namespace tw::views
