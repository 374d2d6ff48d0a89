// What the document's view settings ask of the views, as records: the theme
// and the hide flags (ViewFlags), and what a drawing depends on besides its
// object (DisplayContext). The controller makes them and hands them to the
// views in-process; only the window's key-value slot keeps the flags as
// text, so the next start can take the theme before the document is read.
#pragma once

#include <string>
#include <string_view>

#include "model/document.h"
#include "model/words.h"

namespace tw::model {

/// The theme of its word: "light", "dark" or (for anything else) "blueprint".
Theme themeFromName(std::string_view name);
std::string_view themeName(Theme t);

/// The theme and one hide flag per view setting that is off.
struct ViewFlags {
    Theme theme = Theme::Blueprint;
    bool hideGrid = false, hideGuides = false, hideLabels = false, hideMarks = false,
         hideCurves = true, hideNodes = true, hideLoa = true;
    friend bool operator==(const ViewFlags&, const ViewFlags&) = default;
};
/// The flags of a document's view settings.
ViewFlags viewFlags(const Settings& s);
/// The flags as the slot keeps them: the theme name, then the set flags'
/// names in a fixed order, space separated.
std::string viewClassText(const ViewFlags& f);
/// Flags read back from their text ("blueprint" and no flags when empty or unknown).
ViewFlags parseViewClass(std::string_view text);
/// Whether a text is view flags as viewClassText writes them: a theme first,
/// then only flag names. The window makes its style classes of them.
bool isViewClassText(std::string_view text);

/// What a drawing depends on besides its object: units, labels, line of action.
struct DisplayContext {
    UnitSystem unitSystem = UnitSystem::Metric;
    double pxPerMm = 4;
    bool labels = true;
    bool lineOfAction = false;
    friend bool operator==(const DisplayContext&, const DisplayContext&) = default;
};
/// The display context of a document's settings.
DisplayContext displayContext(const Settings& s);

}  // namespace tw::model
