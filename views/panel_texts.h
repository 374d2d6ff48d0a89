// Every label, tooltip and message of the properties panel, its widgets and
// the stage tools, in one place, so the wording is kept in step and can be
// checked against what the window shows.
#pragma once

#include <array>
#include <string_view>

namespace tw::views::texts {

/// A document word and the text shown for it.
struct Named {
    // Compared byte for byte by lookup, so it has to match the document's spelling exactly, case
    // included: "doubleD" is found, "doubled" is not.
    std::string_view key;
    // Both fields are views and own nothing. The tables in this header point them at string
    // literals, which live as long as the program; a table built from temporary strings would
    // leave them dangling.
    std::string_view text;
};

// Widgets.
inline constexpr std::string_view kFieldTitle = "Math with units allowed, e.g. 10mm+0.5in";
// An example that mixes units has one meaning only once both are converted: 10mm+0.5in is 10 +
// 12.7 = 22.7 mm.
inline constexpr std::string_view kStepperTip =
    "Click: step (Shift: other step) · drag sideways: change continuously";
// The "·" here, like the Ø, β, π and − further down, takes more than one byte in UTF-8. There
// size() counts bytes and not characters, so cutting or measuring these texts by index can split a
// symbol.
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
// The number typed with Shift+Enter is the selected object's speed, not the drive's. With one
// drive and a gear turning at half its speed, 30 asks for 60 at the drive.
inline constexpr std::string_view kSpeedTip = "Shift+Enter: set the RPM of the selected object";
inline constexpr std::string_view kLoad = "Load:";
// Torque and power are tied by speed, P = 2π·n·T / 60: 10 N·m at 60 rpm is 62.8 W. At standstill
// the power is zero whatever the torque, so the two words can't be exchanged.
inline constexpr std::string_view kTorque = "Torque";
inline constexpr std::string_view kPower = "Power";
// Without losses the torques of sun, ring and carrier stand in a fixed ratio set by the teeth.
// With 20 sun and 60 ring teeth, 1 N·m on the sun goes with 3 on the ring and 4 against them on
// the carrier, so one known torque settles the other two.
inline constexpr std::string_view kCoupledTip =
    "Worked out from Drive 1: the member torques of a planetary set are coupled";
inline constexpr std::string_view kRemoveDrive = "Remove drive";
// A planetary set has two degrees of freedom. A member that loses its drive must be held, or the
// speeds of the others would be undetermined; that is why the tooltip promises "fixed" and not
// "free".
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
inline constexpr std::string_view kDriverNote =
    "This is the driver: it can be changed but not removed.";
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
// The tooltips of the load share and of the end margin quote this word in their own text, so a new
// wording here has to be carried into kLoadShareTip and kEndMarginTip by hand.
inline constexpr std::string_view kAuto = "Auto";
inline constexpr std::string_view kEqualSplitTip = "Equal split between the branches";
// The share is a part of the parent's torque, not a torque itself: with three branches on Auto, 9
// N·m at the parent gives 3 N·m to each.
inline constexpr std::string_view kLoadShareTip =
    "Part of the parent's torque that goes into this branch (Auto = equal split)";
inline constexpr std::string_view kContactDistance = "Contact distance:";
// The sign picks the side of the parent's contact point, so 30 and -30 are two places on the same
// rack, 60 apart.
inline constexpr std::string_view kContactDistanceTip =
    "Distance along the rack from the parent gear's contact point (negative: the other side)";
inline constexpr std::string_view kConnectionAngle = "Connection angle:";
inline constexpr std::string_view kAxlePhase = "Axle phase:";
inline constexpr std::string_view kAxlePhaseTip =
    "Rotation offset relative to the parent on the shared axle";

// Object rows the window needs before every type has its own.
inline constexpr std::string_view kName = "Name (optional):";
inline constexpr std::string_view kTeeth = "Number of teeth (N):";
// D = M·N explains the choice. A gear with module 2 and 20 teeth has D = 40; going to 25 teeth
// gives D = 50 at the same module, or module 1.6 when Shift+Enter keeps 40. The second way reaches
// the whole mesh group, because meshing gears need one module.
inline constexpr std::string_view kTeethTip =
    "Shift+Enter keeps the pitch diameter (changes the module)";
inline constexpr std::string_view kPitchDiameter = "Pitch diameter (D):";
// The same relation from the other side: typing 50 for a gear with module 2 and 20 teeth means 25
// teeth on Enter, or module 2.5 on Shift+Enter. The keys match setPitchDiameter, whose keepTeeth
// is the Shift case. A count has to be whole, so on Enter the resulting diameter can differ from
// the typed one.
inline constexpr std::string_view kPitchDiameterTip =
    "Enter: changes the teeth count, Shift+Enter: changes the module";
inline constexpr std::string_view kModule = "Module (M):";
// The inch counterpart of the module, and its inverse: P = 25.4 / M, so module 2 is P = 12.7 and a
// larger P means smaller teeth.
inline constexpr std::string_view kDiametralPitch = "Diametral pitch (P):";
inline constexpr std::string_view kModuleTip = "Shared by all gears meshing together";
inline constexpr std::string_view kPressureAngle = "Pressure angle (PA):";
inline constexpr std::string_view kShiftEnterModule = "* Shift + Enter: modifies the module";
// Says the same as kShiftEnterModule for a reader who works in diametral pitch. The wording of the
// two should change together.
inline constexpr std::string_view kShiftEnterPitch =
    "* Shift + Enter: modifies the diametral pitch";

// Object section rows.
inline constexpr std::string_view kShift = "Profile shift (x):";
inline constexpr std::string_view kNoUndercut = "No undercut";
// For standard full-depth teeth the limit is x = 1 - N·sin²(PA) / 2. At 20° a gear with 10 teeth
// needs about 0.415, while one with 18 teeth has a limit just below zero and needs no shift.
inline constexpr std::string_view kNoUndercutTip = "Minimum shift that avoids undercut";
inline constexpr std::string_view kBacklash = "Backlash:";
// "Of this gear" matters: the thinning of both partners adds up in the mesh, so 0.1 on each gives
// 0.2 of play along the pitch circle.
inline constexpr std::string_view kBacklashTip = "Circumferential tooth thinning of this gear";
// The two meshes are sun with planet and planet with ring; one value serves both, unlike the
// per-gear value of kBacklashTip.
inline constexpr std::string_view kBacklashSetTip =
    "Circumferential tooth thinning, shared by both meshes of the set";
inline constexpr std::string_view kRimThickness = "Rim thickness:";
inline constexpr std::string_view kRackEnds = "Rack ends:";
inline constexpr std::string_view kFade = "Fade";
inline constexpr std::string_view kFadeTip = "The rack fades out past the outermost contact points";
inline constexpr std::string_view kCut = "Cut";
inline constexpr std::string_view kCutTip =
    "The rack is cut at fixed lines past the outermost contact points; the teeth slide through";
inline constexpr std::string_view kLength = "Length";
inline constexpr std::string_view kLengthTip = "A rack with a fixed number of teeth that travels";
inline constexpr std::string_view kLengthTeeth = "Length (teeth):";
inline constexpr std::string_view kEndMargin = "End margin:";
// For a largest gear with module 2, 20 teeth and standard tips, the tip radius is 22 and the pitch
// 6.28, which makes 28.28. kEndMarginTip repeats this rule in words, so both must follow if it
// changes.
inline constexpr std::string_view kEndMarginAutoTip = "Largest tip radius + one pitch";
// Adjacent literals are joined with nothing between them. The space before a closing quote is the
// only gap between "one" and "pitch", and rewrapping such a text must keep it.
inline constexpr std::string_view kEndMarginTip =
    "How far the rack reaches past the outermost contact point (Auto: largest tip radius + one "
    "pitch). The value in brackets is the whole teeth used for export";
inline constexpr std::string_view kBodyHeight = "Body height:";
inline constexpr std::string_view kSunTeeth = "Sun gear (SN):";
inline constexpr std::string_view kPlanetTeeth = "Planet gears (PN):";
// Without profile shift the three counts are bound by RN = SN + 2·PN, as all planets share the
// centre distance: 20 and 20 call for a ring of 60. Other counts need shifted teeth to mesh.
inline constexpr std::string_view kRingTeeth = "Ring gear (RN):";
// Evenly spaced planets can be assembled only if (SN + RN) divides by their number: with 20 and 60
// teeth, 4 planets fit (80 / 4 = 20) and 3 do not (26.67).
inline constexpr std::string_view kPlanets = "Number of planets:";
inline constexpr std::string_view kAutoShift = "Auto profile shift:";
inline constexpr std::string_view kRingRim = "Ring rim:";
inline constexpr std::string_view kPlanetarySetup = "Planetary setup";
inline constexpr std::string_view kRoleInput = "Input";
inline constexpr std::string_view kRoleInputTip = "Driven by the parent / driver";
inline constexpr std::string_view kRoleFixed = "Fixed";
inline constexpr std::string_view kRoleDrive = "Drive";
inline constexpr std::string_view kRoleDriveTip = "Driven by its own drive (differential)";
inline constexpr std::string_view kRoleOutput = "Output";
inline constexpr std::string_view kRoleOutputTip = "Children connect here";
inline constexpr std::string_view kChain = "Chain:";
inline constexpr std::string_view kBelt = "Belt:";
inline constexpr std::string_view kPrimaryWheelN = "Primary wheel (PN):";
inline constexpr std::string_view kSecondaryWheelN = "Secondary wheel (SN):";
inline constexpr std::string_view kPrimaryWheelD = "Primary wheel Ø:";
inline constexpr std::string_view kSecondaryWheelD = "Secondary wheel Ø:";
inline constexpr std::string_view kSwapWheels = "Swap wheels";
inline constexpr std::string_view kWheelDistance = "Wheel distance (D):";
// The number of links is even because inner and outer links alternate, and an odd loop would need
// a cranked link. Between equal wheels, two more links move the centres apart by one pitch, so
// with a 12.7 mm pitch the real distance goes in steps of 12.7 mm.
inline constexpr std::string_view kChainDistanceTip =
    "Target distance; the value in brackets is the real one, snapped to a whole, even number of "
    "links";
// A belt without teeth has no pitch to divide its length by, so this text names no snapping,
// unlike the ones on either side of it.
inline constexpr std::string_view kFlatDistanceTip =
    "Target distance; the value in brackets is the real one";
// One more belt tooth lengthens the loop by one pitch, shared by its two straight sides. Between
// equal wheels the distance therefore goes in half pitches, 2.5 mm for a 5 mm belt.
inline constexpr std::string_view kToothedDistanceTip =
    "Target distance; the value in brackets is the real one, snapped to a whole number of belt "
    "teeth";
// The placeholders are filled by position: the tooth form first, at the start of the sentence and
// so capitalised, then the angle. Swapping them gives a readable but wrong sentence. At β = 20°
// the factor is 1.064, so 20 teeth of normal module 2 have a pitch diameter of 42.57 and not 40.
inline constexpr std::string_view kHelixWarning =
    "{} teeth (β = {}): every diameter and centre distance here is 1 / cos β larger than the "
    "normal "
    "module gives. Tooth form and angle are 3D settings.";

// Holes section.
inline constexpr std::string_view kHolesSection = "Holes & shaft joints";
inline constexpr std::string_view kCenterHole = "Center hole";
inline constexpr std::string_view kScrewHoles = "Screw holes";
inline constexpr std::string_view kRimScrewHoles = "Rim screw holes";
inline constexpr std::string_view kSunHole = "Sun gear hole";
inline constexpr std::string_view kPlanetHoles = "Planet gear holes";
inline constexpr std::string_view kRingScrewHoles = "Ring gear screw holes";
inline constexpr std::string_view kWheelHole = "{} wheel hole";
inline constexpr std::string_view kWheelScrewHoles = "{} wheel screw holes";
// The number put in is a diameter, while the bolt circle row kBoltRadius is a radius. Under a hub
// of Ø 40, a 5 mm hole on radius 15 reaches 17.5 from the axis and stays within the hub's 20.
inline constexpr std::string_view kHubReachNote =
    "The hub reaches Ø {}: holes inside it are bored through the hub, ones outside it through the "
    "body alone.";
inline constexpr std::string_view kHoleType = "Type:";
inline constexpr std::string_view kDiameter = "Diameter:";
inline constexpr std::string_view kAcrossD = "Across the D:";
inline constexpr std::string_view kAcrossFlats = "Across flats:";
inline constexpr std::string_view kNutSize = "Nut size:";
inline constexpr std::string_view kCount = "Count:";
// A diameter, for the nut traps; the screw holes use kBoltRadius instead. The same 40 mm circle is
// 40 in this row and 20 in that one, so the two labels can't stand in for each other.
inline constexpr std::string_view kBoltCircle = "Bolt circle Ø:";
inline constexpr std::string_view kBoltCircleTip = "0 = one nut at the centre";
inline constexpr std::string_view kCentreBore = "Centre bore Ø:";
inline constexpr std::string_view kClearance = "Clearance:";
inline constexpr std::string_view kRotation = "Rotation:";
inline constexpr std::string_view kKeyNote = "Key size follows DIN 6885 for the bore diameter.";
inline constexpr std::string_view kHoleCount = "Number of holes:";
inline constexpr std::string_view kHoleCountTip = "0 = no screw holes";
inline constexpr std::string_view kBoltRadius = "Bolt circle radius:";
inline constexpr std::string_view kBoltRadiusTip = "Radius of the circle the holes sit on";
inline constexpr std::string_view kHoleDiameter = "Hole diameter:";
inline constexpr std::string_view kScrewsDontFit =
    "These holes don't fit: too close to the teeth, the centre hole or each other. They are left "
    "out.";

/// Hole types in the order of the type list.
inline constexpr std::array<Named, 8> kHoleTypes = {{{"none", "None"},
                                                     {"round", "Round"},
                                                     {"dflat", "D-flat"},
                                                     {"doubleD", "Double-D"},
                                                     {"keyway", "Keyway (DIN 6885)"},
                                                     {"hex", "Hex"},
                                                     {"square", "Square"},
                                                     {"nutTrap", "Nut traps (ISO 4032)"}}};

// 3D section.
inline constexpr std::string_view kChainSpurNote =
    "Chain sprockets are always spur: a roller chain can't run on helical teeth.";
// Takes two values in this order: the width, then the chain it belongs to.
inline constexpr std::string_view kChainBodyNote =
    "The toothed body is {} wide: the ISO 606 tooth width for {}, so it runs between the chain's "
    "inner plates. The chain decides that much — the chamfer on the teeth and the hubs below are "
    "yours.";
inline constexpr std::string_view kToothChamfer = "Tooth chamfer:";
inline constexpr std::string_view kChamferAutoTip = "10°, a workshop chamfer";
// Measured from the face and not from the axis, so a small angle is a shallow cut: at 10°, 5 mm of
// radial depth takes only 0.88 mm off the width at the tips.
inline constexpr std::string_view kChamferTip =
    "The angle of the chamfer to the face. It is turned onto the outer edge of the wheel, from "
    "where "
    "the roller seats end out to the tips, so the chain rolls on and off instead of catching a "
    "square "
    "corner. 3D only";
inline constexpr std::string_view kWheelHub = "{} wheel hub";
inline constexpr std::string_view kHub = "Hub:";
inline constexpr std::string_view kHubNone = "None";
inline constexpr std::string_view kHubNoneTip = "The wheel is the toothed body alone";
inline constexpr std::string_view kHubOne = "One side";
inline constexpr std::string_view kHubOneTip =
    "The hub stands out on one face, the other flush with the teeth";
inline constexpr std::string_view kHubBoth = "Both sides";
inline constexpr std::string_view kHubBothTip = "The hub is centred on the body";
inline constexpr std::string_view kHubDiameter = "Hub Ø:";
inline constexpr std::string_view kHubDiameterTip =
    "The chain plates have to pass over it where they wrap on: ISO 606 puts the limit at "
    "p·cot(π/N) − 1 − h₂";
inline constexpr std::string_view kHubWidth = "Hub width:";
// Since the body is included, a 20 mm hub on a 7 mm body stands out by 13 mm on one side, or by
// 6.5 mm on each when it is centred.
inline constexpr std::string_view kHubWidthTip =
    "The whole width of the wheel at the hub, the toothed body included";
inline constexpr std::string_view kHubHolesNote =
    "Holes are set in the 2D view: the ones that fit inside the hub are bored through it, the rest "
    "through the body alone.";
inline constexpr std::string_view kBeltSpurNote =
    "Belt pulleys are always spur: a timing belt can't run on helical teeth.";
inline constexpr std::string_view kToothForm = "Tooth form:";
inline constexpr std::string_view kSpur = "Spur";
inline constexpr std::string_view kSpurTip = "Straight teeth";
inline constexpr std::string_view kHelical = "Helical";
inline constexpr std::string_view kHelicalTip = "Teeth on a helix: quieter, with an axial force";
// Shorter than the "Double helical" of kFormNames, which notes and the info box use. The other
// three forms read the same in both places, so a rename has to be made twice.
inline constexpr std::string_view kDouble = "Double";
inline constexpr std::string_view kDoubleTip =
    "Double helical: two opposite helices with a groove between them";
inline constexpr std::string_view kHerringbone = "Herringbone";
inline constexpr std::string_view kHerringboneTip = "Two opposite helices meeting in the middle";
inline constexpr std::string_view kHelixAngle = "Helix angle:";
// The placeholder ends the sentence after "Shared by" and needs a phrase in lower case, which
// kWholeSet and kEveryMeshingGear are worded to fit.
inline constexpr std::string_view kHelixAngleTip =
    "Normal module and pressure angle are kept; the transverse profile widens by 1 / cos β. Shared "
    "by {}.";
inline constexpr std::string_view kHand = "Hand:";
// Only the sun's hand needs naming, because the rest follows: an external mesh needs opposite
// hands and an internal one equal hands. A right-hand sun gives left-hand planets and a left-hand
// ring.
inline constexpr std::string_view kHandSun = "Hand (sun):";
inline constexpr std::string_view kRight = "Right";
inline constexpr std::string_view kLeft = "Left";
inline constexpr std::string_view kGrooveWidth = "Groove width:";
// A face width of 20 gives a groove of 5 and leaves 7.5 for each of the two helices.
inline constexpr std::string_view kGrooveAutoTip = "A quarter of the face width";
inline constexpr std::string_view kToothFormNote =
    "The tooth form is shared by {}; hands follow the meshes.";
inline constexpr std::string_view kWholeSet = "the whole set";
inline constexpr std::string_view kEveryMeshingGear = "every gear meshing with it";
inline constexpr std::string_view kFaceWidth = "Face width:";
inline constexpr std::string_view kFaceWidthAll = "Face width (all):";
inline constexpr std::string_view kFaceWidthTip = "Thickness of the part along its axis";

/// Display names of the tooth forms, as the notes and the info box write them.
inline constexpr std::array<Named, 4> kFormNames = {{{"spur", "Spur"},
                                                     {"helical", "Helical"},
                                                     {"double", "Double helical"},
                                                     {"herringbone", "Herringbone"}}};

// Document.
inline constexpr std::string_view kDocument = "Document";
inline constexpr std::string_view kCurvePrecision = "Curve precision:";
// A tolerance, so a smaller number is the more precise one and generally costs more curve
// segments, on the stage and in the exported files alike.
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
// At 96 px per inch one millimetre is 96 / 25.4 = 3.78 px. The size on the glass is true only
// where the screen really has that density. The "(1)" is the shortcut key, as in the tooltips
// around it.
inline constexpr std::string_view k100Tip =
    "Real size: 1 mm on screen is 1 mm at 96 px per inch (1)";
inline constexpr std::string_view kAxonometric = "Axonometric";
inline constexpr std::string_view kAxonometricTip =
    "Parallel projection: sizes don't shrink with distance";
inline constexpr std::string_view kPerspective = "Perspective";
inline constexpr std::string_view kUndoTip = "Undo (Ctrl/Cmd+Z)";
inline constexpr std::string_view kRedoTip = "Redo (Ctrl/Cmd+Shift+Z)";
inline constexpr std::string_view kHelp = "Help";
inline constexpr std::string_view kHelpTip =
    "Show / hide the user manual (H) · Shift: open it in a new tab";
inline constexpr std::string_view kInfo = "Info";
inline constexpr std::string_view kInfoTip = "Show / hide the details of the selected object (I)";

// Info box.
inline constexpr std::string_view kSelectToSee = "Select an object to see its details.";

/// Planetary member names (the type names are the document's own).
inline constexpr std::array<Named, 3> kMemberNames = {
    {{"sun", "Sun Gear"}, {"carrier", "Planet Carrier"}, {"ring", "Ring Gear"}}};

// Finds the display text for a document word; the tables are short and in display order, so a
// plain scan serves. `table` can be any range of Named, whatever its size. A hit returns a view of
// the table's text, a miss the caller's own `key`, so the result must not outlive the string
// passed in.
constexpr std::string_view lookup(const auto& table, std::string_view key) {
    // The first match wins, so a key entered twice would hide its later text.
    for (const Named& n : table)
        if (n.key == key) return n.text;
    // An unknown word shows up as it is instead of leaving a blank label: lookup(kFormNames,
    // "double") gives "Double helical", while a word without a row comes back unchanged. An empty
    // key returns empty, as no table here has an empty one.
    return key;
}
// "carrier" becomes "Planet Carrier". "planet" has no row in kMemberNames and comes back in lower
// case, and the lifetime rule of lookup holds for that result too.
constexpr std::string_view memberName(std::string_view member) {
    return lookup(kMemberNames, member);
}

}  // namespace tw::views::texts
