// Wheel labels and decorations. A wheel's label is a line of stroke text bent
// along a circle in the free ring of material between its bore, its screw
// holes and its tooth roots, so it can be engraved with the outline and never
// cuts into a hole or a tooth. The decoration set gathers what every view and
// export draws around a wheel besides its outline: guide circles, the
// first-tooth marker, the centre mark's size and the label. The views and the
// writers all take the same set, so a label sits in the same place everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/external_gear.h"
#include "geometry/holes.h"
#include "geometry/internal_gear.h"
#include "geometry/pulley.h"
#include "geometry/rack.h"
#include "geometry/sprocket.h"
#include "mechanics/units.h"
#include "model/document.h"

namespace tw::output {

/// A label: the text, the radius its line y = 5 is laid on, and mm per grid unit.
struct Label {
    std::string text;
    double radius = 0;
    double size = 0;
    friend bool operator==(const Label&, const Label&) = default;
};

/// A ring [r0, r1] of free material.
struct Band {
    double r0 = 0;
    double r1 = 0;
    friend bool operator==(const Band&, const Band&) = default;
};

/// Smallest label size worth engraving, mm per grid unit.
inline constexpr double kMinLabelSize = 0.25;

/// Smallest and largest grid y of a text's ink (2 and 8 when it has none).
struct InkRange {
    int a = 2;
    int b = 8;
};
InkRange inkRange(std::string_view text);

/// The free bands from `inner` to `outer`, split around a screw band when there is one.
std::vector<Band> labelBands(double inner, double outer, std::optional<Band> screwBand = {});

/// The label that fits a text into the band giving it the largest size (margins of
/// one ink height, then half one), at the preferred radius clamped into the band or
/// centred; none when no band allows kMinLabelSize.
std::optional<Label> fitLabel(std::string_view text, const std::vector<Band>& bands,
                              double largestSize, std::optional<double> preferredRadius = {});

/// The wheels of the design objects, as labels and decorations know them.
enum class WheelKind { Gear, Internal, Ring, Sun, Planet, ChainA, ChainB, BeltA, BeltB };

/// The label text of one wheel of an object in the unit system; empty for a wheel
/// that carries none (belt wheels, the chain wheel with fewer teeth).
std::string labelText(const model::DesignObject& obj, WheelKind kind, mechanics::UnitSystem system);

/// What a wheel keeps free of holes: the bore's extent and the ring of screw holes.
struct HoleRoom {
    double centre = 0;              // extent of the kept bore (0 when none)
    std::optional<Band> screwBand;  // the ring the kept screw holes occupy
};

/// The room a wheel's kept holes take.
HoleRoom holeRoom(const geometry::HoleSet& holes);

/// What the decorations read of one wheel's geometry; a radius the wheel lacks is 0.
struct WheelGeometry {
    double r = 0;     // reference radius; the pitch radius R of a sprocket or pulley
    double rb = 0;    // base radius of an involute wheel
    double ra = 0;    // tip radius; the outside radius Ro of a pulley
    double rf = 0;    // root radius; seat bottom of a sprocket, groove bottom of a pulley
    double rOut = 0;  // outer radius of the rim of an internal gear or ring
    HoleRoom holes;
};

/// An external gear's radii and holes (a gear, a planetary sun or planet).
WheelGeometry wheelGeometry(const geometry::ExternalProfile& gear, const geometry::HoleSet& holes);
/// A ring gear's radii and holes (an internal gear, a planetary ring).
WheelGeometry wheelGeometry(const geometry::InternalProfile& ring, const geometry::HoleSet& holes);
/// A sprocket's radii and holes.
WheelGeometry wheelGeometry(const geometry::SprocketProfile& wheel, const geometry::HoleSet& holes);
/// A pulley's or flat wheel's radii and holes.
WheelGeometry wheelGeometry(const geometry::PulleyProfile& wheel, const geometry::HoleSet& holes);

/// What the decorations read of an object's layout entry: its wheels in order
/// (gear or internal gear: one; planetary set: ring, sun, planet, the planet's
/// geometry shared by all planets; chain and belt sets: primary, secondary).
struct WheelSetGeometry {
    std::vector<WheelGeometry> wheels;
};

/// A guide circle by name ("root", "base", "ref", "tip") and radius; for racks a height.
struct NamedGuide {
    std::string_view name;
    double r = 0;
    friend bool operator==(const NamedGuide&, const NamedGuide&) = default;
};

/// The first-tooth marker: a dot's centre in the wheel's frame and its radius.
struct Marker {
    double x = 0;
    double y = 0;
    double r = 0;
};

/// Everything drawn around one wheel besides its outline.
struct Decoration {
    WheelKind kind = WheelKind::Gear;
    std::string member;              // "body", "ring", "sun", "planet:{i}", "A", "B"
    std::vector<NamedGuide> guides;  // in drawing order; only radii above 0
    Marker marker;
    std::optional<Label> label;
    double mark = 0;  // centre-mark size
};

/// The decoration set of one wheel of an object.
Decoration wheelDecoration(const model::DesignObject& obj, WheelKind kind,
                           const WheelGeometry& wheel, mechanics::UnitSystem system);

/// The decoration sets of every wheel of an object, in the order of its export shapes
/// (a planetary set: ring, sun, then each planet); none for racks and unknown types.
std::vector<Decoration> decorations(const model::DesignObject& obj,
                                    const WheelSetGeometry& geometry,
                                    const model::Settings& settings);

/// A label laid along its circle, centred on π/2 of the wheel's frame, as every
/// view and export draws it: polylines in mm in the wheel's frame.
std::vector<geometry::Polyline> labelStrokes(const Label& label);

/// A rack's guide lines by height: "ref" 0, "tip" ha, "root" −hf.
std::vector<NamedGuide> rackGuides(const geometry::RackProfile& rack);

}  // namespace tw::output
