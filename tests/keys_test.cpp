// The window's single keys: which action a press asks for, and when the key
// is left alone (modifiers, a text field with the focus, a modal sheet).
#include <gtest/gtest.h>

#include <vector>

#include "views/keys.h"

using namespace tw::views;

TEST(KeyAction, KeysAndTheirConditions) {
    using A = KeyAction;
    struct Case {
        KeyPress press;
        KeyAction action;
    };
    const std::vector<Case> cases = {
        {{.key = "Delete"}, A::RemoveSelected},
        {{.key = "BackSpace"}, A::RemoveSelected},
        {{.key = "space"}, A::TogglePlay},
        {{.key = "f"}, A::ZoomAll},
        {{.key = "F"}, A::ZoomAll},  // Shift or not
        {{.key = "s"}, A::ZoomSelection},
        {{.key = "c"}, A::ZoomConnection},
        {{.key = "1"}, A::Zoom100},
        {{.key = "i"}, A::ToggleInfo},
        {{.key = "H"}, A::ToggleHelp},
        {{.key = "x"}, A::None},
        {{.key = "2"}, A::None},
        // In 3D every zoom key fits the layer.
        {{.key = "f", .threeD = true}, A::FitLayer},
        {{.key = "S", .threeD = true}, A::FitLayer},
        {{.key = "1", .threeD = true}, A::FitLayer},
        // Escape: the manual first, then 3D, then the selection.
        {{.key = "Escape", .helpShown = true, .threeD = true}, A::HideHelp},
        {{.key = "Escape", .threeD = true}, A::Leave3d},
        {{.key = "Escape"}, A::ClearSelection},
        // Keys that belong to someone else.
        {{.key = "z", .ctrl = true}, A::None},
        {{.key = "Delete", .alt = true}, A::None},
        {{.key = "f", .textFocus = true}, A::None},
        {{.key = "space", .textFocus = true}, A::None},
        {{.key = "Escape", .modalOpen = true}, A::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.press.key));
        EXPECT_EQ(keyAction(c.press), c.action);
    }
}
