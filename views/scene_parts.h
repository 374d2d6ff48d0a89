// The inside of the 2D scene, shared by its source files: the scene entry (one
// object's drawing with what it was built from), the builders of each object
// type's drawing, and the per-frame updates that move them. Not for use
// outside views/.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "geometry/rack.h"
#include "output/labels.h"
#include "views/scene.h"

namespace tw::views {

/// What a drawing was built from besides the object's record: the identities of
/// its outlines (the layout's cache hands out the same pointer for an unchanged
/// outline) and, for chains and belts, the numbers of the wrap path.
struct GeometryIdentity {
    std::vector<const void*> outlines;
    std::vector<double> path;
    friend bool operator==(const GeometryIdentity&, const GeometryIdentity&) = default;
};

/// A rack's shown stretch and what its per-frame body is made of.
struct RackData {
    geometry::RackProfile profile;
    geometry::RackWindow window;
    std::string windowKey;  // the window's values at six decimals
};

/// A chain's or belt's running parts.
struct SetData {
    geometry::ChainPath path;
    int count = 0;
    double NA = 0;
    bool flat = false;
    double stripeScale = 0;  // belt: R + back/2, the stripe's run per radian of chainParam
};

/// What a drawing was built from besides its geometry: the object's record,
/// the unit system and the labels flag. Compared as records, field by field.
struct BuildKey {
    model::DesignObject object;
    model::UnitSystem unitSystem = model::UnitSystem::Metric;
    bool labels = true;
    friend bool operator==(const BuildKey&, const BuildKey&) = default;
};
/// The build key of an object in a display context.
BuildKey buildKey(const model::DesignObject& obj, const DisplayContext& ctx);
/// Whether a drawing built under `key` still stands for the object in the
/// context; compared in place, so a sync that rebuilds nothing copies nothing.
bool builtFor(const BuildKey& key, const model::DesignObject& obj, const DisplayContext& ctx);

struct Scene::Entry {
    ObjectId id = 0;
    mechanics::ObjKind kind = mechanics::ObjKind::Gear;
    BuildKey key;
    GeometryIdentity identity;
    int level = 0;
    bool selected = false, related = false, dimmed = false;
    Node root;
    std::optional<WorldRect> bounds;  // where the drawing lies, for sizing its groups
    double planetOrbit = 0;           // planetary sets: the carrier radius
    std::optional<RackData> rack;
    std::optional<SetData> set;
    bool construction = true;  // built with construction curves and nodes
};

/// The identity of an object's geometry.
GeometryIdentity geometryIdentity(const mechanics::ObjectGeometry& g);

/// Builds an object's drawing into `e` (root and per-type data); false when the
/// geometry holds nothing to draw.
bool buildEntry(Scene::Entry& e, const model::Document& doc, const mechanics::ObjectGeometry& g,
                const mechanics::ObjectState& st, const DisplayContext& ctx);
/// Moves and turns an entry's drawing to the drive angles.
void updateEntry(Scene::Entry& e, const mechanics::ObjectGeometry& g,
                 const mechanics::ObjectState& st, const std::vector<double>& thetas);

/// The drawing of one wheel: guides, spinning group (body, hub, construction,
/// marker, label) and centre mark; `hubR` above 0 adds a hub circle.
Node wheelNode(const geometry::WheelProfile& profile, const geometry::HoleSet* holes,
               const output::Decoration* decor, double hubR, bool construction);
/// Construction curves by segment type and Bézier nodes of an outline.
void addConstruction(std::vector<Element>& out, const std::vector<geometry::Segment>& segs,
                     const std::vector<geometry::SegType>& types);

/// Style of an element as drawn: colours, widths (hairlines unless in mm), dash.
struct ElementStyle {
    std::optional<Colour> fill;
    std::optional<Colour> stroke;
    double width = 1;          // hairlines
    std::vector<double> dash;  // hairlines (mm for the flat-belt stripe)
    bool dashInMm = false;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
};
/// The look of an element kind in a theme, for an entry's state.
ElementStyle elementStyle(const Element& el, Theme theme, bool selected, bool hovered);
/// Whether the flags (and the entry's relation to the selection) hide an element.
bool hiddenBy(const Element& el, const ViewFlags& flags, bool related);
/// Whether a click on the element selects its object.
bool hittable(ElementKind k);

/// The world box an object's drawing lies in; wheel sets grown by `setMargin`.
std::optional<WorldRect> objectBounds(const mechanics::ObjectState& st,
                                      const mechanics::ObjectGeometry& g, double setMargin);

/// Whether the flags show construction curves or nodes, which drawings then carry.
inline bool showsConstruction(const ViewFlags& f) {
    return !f.hideCurves || !f.hideNodes;
}

/// Texts of dimensions: stroke-font paths at 1.7 px per font unit, centred on
/// `anchor`, along `dir` (turned to read upright), `offsetPx` to its left.
/// With `turn`, `anchor` and `dir` are in a frame turned that far from the
/// world's, and the text is laid out in that frame, reading upright in the world.
void addDimensionText(Path& out, const std::string& text, Point anchor, Point dir, double offsetPx,
                      double mmPerPx, double turn = 0);

}  // namespace tw::views
