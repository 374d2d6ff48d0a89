// The view settings as records, and the text the window's slot keeps of the
// flags: one table of flag names, read and written alike.
#include "model/view_flags.h"

#include <sstream>

namespace tw::model {

Theme themeFromName(std::string_view name) {
    return fromWord<Theme>(name).value_or(Theme::Blueprint);
}

std::string_view themeName(Theme t) {
    return word(t);
}

ViewFlags viewFlags(const Settings& s) {
    ViewFlags f;
    f.theme = s.theme;
    f.hideGrid = !s.grid;
    f.hideGuides = !s.guides;
    f.hideLabels = !s.labels;
    f.hideMarks = !s.centerMarks;
    f.hideCurves = !s.curveTypes;
    f.hideNodes = !s.bezierNodes;
    f.hideLoa = !s.lineOfAction;
    return f;
}

namespace {

// In the order the window's styles list them.
struct FlagName {
    std::string_view name;
    bool ViewFlags::*flag;
};
constexpr FlagName kFlagNames[] = {
    {"hide-grid", &ViewFlags::hideGrid},     {"hide-guides", &ViewFlags::hideGuides},
    {"hide-labels", &ViewFlags::hideLabels}, {"hide-marks", &ViewFlags::hideMarks},
    {"hide-curves", &ViewFlags::hideCurves}, {"hide-nodes", &ViewFlags::hideNodes},
    {"hide-loa", &ViewFlags::hideLoa},
};

bool isThemeName(std::string_view s) {
    return fromWord<Theme>(s).has_value();
}

}  // namespace

std::string viewClassText(const ViewFlags& f) {
    std::string out(themeName(f.theme));
    for (const auto& n : kFlagNames)
        if (f.*n.flag) {
            out += ' ';
            out += n.name;
        }
    return out;
}

ViewFlags parseViewClass(std::string_view text) {
    ViewFlags f;
    // Every flag is off unless named: the text lists the ones that are set.
    for (const auto& n : kFlagNames) f.*n.flag = false;
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word) {
        if (isThemeName(word)) f.theme = themeFromName(word);
        for (const auto& n : kFlagNames)
            if (word == n.name) f.*n.flag = true;
    }
    return f;
}

bool isViewClassText(std::string_view text) {
    std::istringstream words{std::string(text)};
    std::string word;
    if (!(words >> word) || !isThemeName(word)) return false;
    while (words >> word) {
        bool known = false;
        for (const auto& n : kFlagNames) known = known || word == n.name;
        if (!known) return false;
    }
    return true;
}

DisplayContext displayContext(const Settings& s) {
    return {s.unitSystem, s.scale, s.labels, s.lineOfAction};
}

}  // namespace tw::model
