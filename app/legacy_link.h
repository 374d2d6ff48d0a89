// Links and files of the previous product generation. Both of its textual
// forms (decimal fields separated by commas, and a packed form of 6-bit
// symbols) end in one legacy record, which is then converted into a design
// document. The format's own constants (the order of its 64 symbols and its
// two check formulas) live in one place, LegacyFormat; a decoder without them
// refuses every link at the step that needs them.
//
// Every read is checked against the end of its data, the number of objects is
// bounded, and the result passes through the same completion as any document
// from outside, so a hostile link gives one refusal or a sound design.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "model/result.h"

namespace tw::app {

/// Most objects a legacy record may hold; the old program drew far fewer.
inline constexpr std::size_t kMaxLegacyObjects = 10000;

/// The constants of the old format. Empty members stand for "not known".
struct LegacyFormat {
    /// The 64 symbols of the packed form in the order of their 6-bit values.
    std::string_view alphabet;
    /// Whether the check field of a comma link matches all the other fields.
    std::function<bool(std::span<const std::string_view> fields, std::string_view check)>
        commaCheck;
    /// The 16-bit check value of the packed bytes from index 3 on.
    std::function<std::uint16_t(std::span<const std::uint8_t> bytes)> packedCheck;
};

/// The legacy format as this program knows it.
const LegacyFormat& legacyFormat();

/// One object of a legacy record; which size fields count depends on `type`
/// (1 gear, 2 internal gear, 3 rack, 4 belt set, 5 chain set, 6 planetary set).
struct LegacyObject {
    double type = 1;
    double id = 0;
    double parentId = -1;  // negative: none
    std::string name;
    double connectionType = 1;   // 1 mesh, anything else axle
    double connectionAngle = 0;  // degrees
    // gears, internal gears, racks (and planetary sets for PA, P)
    double N = 0, PA = 0, P = 0;  // teeth, pressure angle in degrees, teeth per mm
    double hole = 0, spokes = 0, spokem = 0, spokew = 0;
    // belt sets
    double PD = 0, SD = 0, distance = 0;
    // chain sets (P is the chain pitch in mm) and planetary sets
    double PN = 0, SN = 0, RN = 0, numPlanets = 0;
    double fixed = 0, parentConnected = 0, childsConnected = 0;  // 0 sun, 1 carrier, 2 ring
};

/// A whole legacy design as both textual forms deliver it.
struct LegacyRecord {
    double selected = 0;
    double dpi = 0;
    double unit = 0;  // 1 imperial
    double motorX = 0, motorY = 0;
    double rot = 0;
    double rpm = 0;
    double visibility = 0;  // 0, 1, 2
    double animation = 0;
    std::vector<LegacyObject> objects;
};

/// Reads the comma form (decimal fields, the last one a check value).
Result<LegacyRecord> readLegacyCommaForm(std::string_view text, const LegacyFormat& format);
/// Reads the packed form (6-bit symbols in groups of four).
Result<LegacyRecord> readLegacyPackedForm(std::string_view text, const LegacyFormat& format);
/// Turns a legacy record into a complete design document.
Result<model::Document> convertLegacy(const LegacyRecord& record);
/// Reads either form (white space around it and one leading "#" dropped) and converts it.
Result<model::Document> decodeLegacy(std::string_view text,
                                     const LegacyFormat& format = legacyFormat());

}  // namespace tw::app
