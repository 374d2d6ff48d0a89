// Every label, tooltip and message of the properties panel, its widgets and
// the stage tools, in one place, so the wording is kept in step and can be
// checked against what the window shows.
#pragma once

#include <array>
#include <string_view>

namespace tw::views::texts {

// Widgets.
inline constexpr std::string_view kFieldTitle = "Math with units allowed, e.g. 10mm+0.5in";
inline constexpr std::string_view kStepperTip =
    "Click: step (Shift: other step) · drag sideways: change continuously";
inline constexpr std::string_view kWarning = "Warning";

// Title.
inline constexpr std::string_view kTitle = "Toothwright 3";

// Animation.
inline constexpr std::string_view kAnimation = "Animation:";
inline constexpr std::string_view kStartStop = "Start/Stop";
inline constexpr std::string_view kFreeze = "Freeze";
inline constexpr std::string_view kReset = "Reset";
inline constexpr std::string_view kSpeed = "Speed:";
inline constexpr std::string_view kRev = "Rev";
inline constexpr std::string_view kRevTip = "Reverse the direction";
inline constexpr std::string_view kSpeedTip = "Shift+Enter: set the RPM of the selected object";
inline constexpr std::string_view kLoad = "Load:";
inline constexpr std::string_view kTorque = "Torque";
inline constexpr std::string_view kPower = "Power";
inline constexpr std::string_view kCoupledTip =
    "Worked out from Drive 1: the member torques of a planetary set are coupled";
inline constexpr std::string_view kRemoveDrive = "Remove drive";
inline constexpr std::string_view kRemoveDriveTip = "The member becomes fixed again";

// Objects.
inline constexpr std::string_view kGears = "Gears:";
inline constexpr std::string_view kAddNew = "Add New";
inline constexpr std::string_view kAddNewTip = "Add a spur gear connected to the selected object";
inline constexpr std::string_view kRemove = "Remove";
inline constexpr std::string_view kRemoveTip =
    "Remove the selected object and everything connected to it";
inline constexpr std::string_view kClear = "Clear";
inline constexpr std::string_view kClearTip = "Start again with a single driver gear";
inline constexpr std::string_view kVisibility = "Visibility:";
inline constexpr std::string_view kVisAll = "All";
inline constexpr std::string_view kVisAllTip = "All layers are visible";
inline constexpr std::string_view kVisLevel = "Same layer";
inline constexpr std::string_view kVisLevelTip = "Selected object's layer only";
inline constexpr std::string_view kVisObject = "Object";
inline constexpr std::string_view kVisObjectTip = "Selected object only";
inline constexpr std::string_view kGearType = "Gear type:";

// Connection.
inline constexpr std::string_view kConnectionProperties = "Connection properties";
inline constexpr std::string_view kDriverNote = "This is the driver: it can be changed but not removed.";
inline constexpr std::string_view kXPosition = "X position:";
inline constexpr std::string_view kYPosition = "Y position:";
inline constexpr std::string_view kDirection = "Direction:";
inline constexpr std::string_view kDirectionTip = "Direction of the second wheel";
inline constexpr std::string_view kParent = "Parent:";
inline constexpr std::string_view kSelect = "Select";
inline constexpr std::string_view kConnection = "Connection:";
inline constexpr std::string_view kAxle = "Axle";
inline constexpr std::string_view kAxleTip = "Shares the parent's axle";
inline constexpr std::string_view kGear = "Gear";
inline constexpr std::string_view kGearTip = "Meshes with the parent's teeth";
inline constexpr std::string_view kNotForPair = "Not possible for this pair";
inline constexpr std::string_view kLoadShare = "Load share:";
inline constexpr std::string_view kAuto = "Auto";
inline constexpr std::string_view kEqualSplitTip = "Equal split between the branches";
inline constexpr std::string_view kLoadShareTip =
    "Part of the parent's torque that goes into this branch (Auto = equal split)";
inline constexpr std::string_view kContactDistance = "Contact distance:";
inline constexpr std::string_view kContactDistanceTip =
    "Distance along the rack from the parent gear's contact point (negative: the other side)";
inline constexpr std::string_view kConnectionAngle = "Connection angle:";
inline constexpr std::string_view kAxlePhase = "Axle phase:";
inline constexpr std::string_view kAxlePhaseTip = "Rotation offset relative to the parent on the shared axle";

// Object rows the window needs before every type has its own.
inline constexpr std::string_view kName = "Name (optional):";
inline constexpr std::string_view kTeeth = "Number of teeth (N):";
inline constexpr std::string_view kTeethTip = "Shift+Enter keeps the pitch diameter (changes the module)";
inline constexpr std::string_view kPitchDiameter = "Pitch diameter (D):";
inline constexpr std::string_view kPitchDiameterTip =
    "Enter: changes the teeth count, Shift+Enter: changes the module";
inline constexpr std::string_view kModule = "Module (M):";
inline constexpr std::string_view kDiametralPitch = "Diametral pitch (P):";
inline constexpr std::string_view kModuleTip = "Shared by all gears meshing together";
inline constexpr std::string_view kPressureAngle = "Pressure angle (PA):";
inline constexpr std::string_view kShiftEnterModule = "* Shift + Enter: modifies the module";
inline constexpr std::string_view kShiftEnterPitch = "* Shift + Enter: modifies the diametral pitch";

// Document.
inline constexpr std::string_view kDocument = "Document";
inline constexpr std::string_view kCurvePrecision = "Curve precision:";
inline constexpr std::string_view kCurvePrecisionTip =
    "Largest distance between the Bézier curves and the exact tooth shape (used by the stage and "
    "every export)";

// Stage tools.
inline constexpr std::string_view k2d = "2D";
inline constexpr std::string_view k2dTip = "The 2D editor";
inline constexpr std::string_view k3d = "3D";
inline constexpr std::string_view k3dTip =
    "3D settings: tooth form, helix and face width of the selected layer (Esc goes back)";
inline constexpr std::string_view kFit = "Fit";
inline constexpr std::string_view kFitTip = "Fit everything (F / double-click)";
inline constexpr std::string_view kFit3dTip = "Fit the layer (F)";
inline constexpr std::string_view kSelection = "Selection";
inline constexpr std::string_view kSelectionTip = "Zoom to the selected object (S)";
inline constexpr std::string_view k100 = "100%";
inline constexpr std::string_view k100Tip = "Real size: 1 mm on screen is 1 mm at 96 px per inch (1)";
inline constexpr std::string_view kAxonometric = "Axonometric";
inline constexpr std::string_view kAxonometricTip = "Parallel projection: sizes don't shrink with distance";
inline constexpr std::string_view kPerspective = "Perspective";
inline constexpr std::string_view kUndoTip = "Undo (Ctrl/Cmd+Z)";
inline constexpr std::string_view kRedoTip = "Redo (Ctrl/Cmd+Shift+Z)";
inline constexpr std::string_view kHelp = "Help";
inline constexpr std::string_view kHelpTip = "Show / hide the user manual (H) · Shift: open it in a new tab";
inline constexpr std::string_view kInfo = "Info";
inline constexpr std::string_view kInfoTip = "Show / hide the details of the selected object (I)";

// Info box.
inline constexpr std::string_view kSelectToSee = "Select an object to see its details.";

/// Planetary member names (the type names are the document's own).
struct Named {
    std::string_view key;
    std::string_view text;
};
inline constexpr std::array<Named, 3> kMemberNames = {
    {{"sun", "Sun Gear"}, {"carrier", "Planet Carrier"}, {"ring", "Ring Gear"}}};

constexpr std::string_view lookup(const auto& table, std::string_view key) {
    for (const Named& n : table)
        if (n.key == key) return n.text;
    return key;
}
constexpr std::string_view memberName(std::string_view member) { return lookup(kMemberNames, member); }

}  // namespace tw::views::texts
