/*
 * Turns two settings into a yes or no for GL, reading /dev/dri only when neither of them decides.
 */
#include "src/gui/stage_choice.h"

#include <filesystem>
#include <string_view>

namespace tw::gui {

StageChoice stageChoice(const char* choice) {
    // A string_view must not be built from a null pointer.
    const std::string_view c = choice ? choice : "";
    if (c == "cpu") return StageChoice::Cpu;
    if (c == "gl") return StageChoice::Gl;
    if (c == "probe") return StageChoice::Probe;
    return StageChoice::Best;
}

bool hasRenderNode() {
    std::error_code ec;
    // With ec, a missing directory gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

bool stageMayUseGl(const char* stageSetting, const char* noGlSetting) {
    // Tested first, so it beats even a forced "gl"; "0" or "true" switches nothing off.
    if (noGlSetting && std::string_view(noGlSetting) == "1") return false;
    switch (stageChoice(stageSetting)) {
        case StageChoice::Cpu:
            return false;
        case StageChoice::Gl:
        case StageChoice::Probe:
            return true;
        case StageChoice::Best:
            return hasRenderNode();
    }
    return false;
}

}  // namespace tw::gui
