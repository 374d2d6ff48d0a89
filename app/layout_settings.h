// What the desktop program asks before a cut sheet or a print plate: the
// sheet (or bed) size, the gap between parts, the kerf, and whether only the
// selection is laid out. The answers are kept in the store between runs, and
// the export itself goes the way every other export does, through
// `save_export` under its proposed name.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/controller.h"
#include "app/shell.h"
#include "app/store.h"
#include "model/result.h"

namespace tw::app {

/// Store slots of the last answers, one for sheets and one for plates.
inline constexpr std::string_view kSheetSlot = "tw3.sheet";
inline constexpr std::string_view kPlateSlot = "tw3.plate";

struct LayoutSettings {
    bool plate = false;
    double width = 600, height = 400;  // mm
    double gap = 2;                    // mm between parts and from the edge
    double kerf = 0;                   // mm the laser cuts away; sheets only
    bool selectedOnly = false;         // the selected object and what hangs on it
    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
};

/// The settings a first export starts from: the command line's defaults.
LayoutSettings defaultLayoutSettings(bool plate);

/// A named size the dialog offers.
struct SizePreset {
    std::string_view label;
    double width, height;
};
/// The sizes offered for sheets or beds, the default first.
std::span<const SizePreset> sizePresets(bool plate);

/// The sentence that says what is wrong with the settings, or none.
std::optional<std::string> checkLayoutSettings(const LayoutSettings& settings);

/// The last answers kept in the store; the defaults when there are none or
/// they cannot be read.
LayoutSettings readLayoutSettings(const KeyValueStore* store, bool plate);
/// Keeps the answers for the next export (the store reports its own failures).
void writeLayoutSettings(KeyValueStore* store, const LayoutSettings& settings);

/// Lays out the running design at rest (format "svg", "dxf", "stl" or "obj")
/// and hands it to `save_export` under its proposed name. Returns the sentence
/// that says why nothing was exported (bad settings, a part larger than the
/// sheet, too much work), or none when the file went to the shell.
std::optional<std::string> exportLayout(const Controller& controller, Shell& shell,
                                        std::string_view format, const LayoutSettings& settings);

}  // namespace tw::app
