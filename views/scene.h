// The 2D scene: what the drawing surface shows of a design. It keeps one
// drawing per object, made of paths in the object's own frame, and rebuilds a
// drawing only when the object's record, the unit system, the labels setting
// or the object's geometry changed; every frame it only moves and turns the
// drawings to the motion state and redraws the overlays (line of action,
// contacts, dimensions of the selection). Drawing goes through the canvas
// interface, so the same scene paints the window and off-screen pictures, and
// hit testing is a pure question about the scene.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mechanics/kinematics.h"
#include "model/document.h"
#include "views/canvas.h"
#include "views/view_frame.h"

namespace tw::views {

using model::ObjectId;

using Theme = model::Theme;
/// "light", "dark" or (for anything else) "blueprint".
Theme themeFromName(std::string_view name);
std::string_view themeName(Theme t);

/// Colour roles of a theme.
enum class Role {
    Screen,
    Grid,
    GearFill,
    SelectedFill,
    HoverFill,
    Stroke,
    Accent,
    Dimension,
    Belt,
    SelectedLinkFill
};
/// The colour of a role in a theme.
Colour themeColour(Theme t, Role r);
/// Opacity of the belt group, for a selected belt set or another.
double beltOpacity(Theme t, bool selected);

/// The theme and one hide flag per view setting that is off.
struct ViewFlags {
    Theme theme = Theme::Blueprint;
    bool hideGrid = false, hideGuides = false, hideLabels = false, hideMarks = false,
         hideCurves = true, hideNodes = true, hideLoa = true;
    friend bool operator==(const ViewFlags&, const ViewFlags&) = default;
};
/// The flags of a document's view settings.
ViewFlags viewFlags(const model::Settings& s);
/// The flags as the store keeps them: the theme name and the set flags' names, space separated.
std::string viewClassText(const ViewFlags& f);
/// Flags read back from their stored text ("blueprint" and no flags when empty or unknown).
ViewFlags parseViewClass(std::string_view text);

/// What a drawing depends on besides its object: units, labels, line of action.
struct DisplayContext {
    std::string unitSystem = "metric";
    double pxPerMm = 4;
    bool labels = true;
    bool lineOfAction = false;
};
/// The display context of a document's settings.
DisplayContext displayContext(const model::Document& doc);

/// What each element of a drawing is, which decides its look and which flag hides it.
enum class ElementKind {
    Body,
    Hub,
    GuideRef,
    GuideBase,
    GuideTip,
    GuideRoot,
    CentreMark,
    Marker,
    Label,
    Curve,
    NodeHandles,
    AnchorDots,
    ControlDots,
    CarrierArms,
    ChainLink,
    BeltBand,
    BeltEdge,
    BeltTooth,
    BeltToothEdge,
    FlatStripe,
    PitchPath
};

/// A rack body's fade: a gradient along the rack from x0 to x1 with end fraction f.
struct Fade {
    double x0 = 0, x1 = 1, f = 0.1;
};

/// A guide drawn clipped to the visible rectangle: a circle about the frame's
/// origin, or a polyline in the frame. The screen path is kept until the
/// transform or the surface size changes.
struct Guide {
    double radius = 0;        // a circle when above 0
    geometry::Polyline line;  // otherwise this polyline
    bool closed = false;
    struct Cache {
        std::array<double, 8> key{};  // surface size and the six transform coefficients
        bool valid = false;
        Path path;
    };
    std::shared_ptr<Cache> cache = std::make_shared<Cache>();
};

/// One painted path of a drawing, in its node's frame.
struct Element {
    ElementKind kind = ElementKind::Body;
    std::shared_ptr<const Path> path;
    geometry::SegType segType = geometry::SegType::Tip;  // construction curves
    std::optional<Guide> guide;                          // guides, pitch paths
    std::string member;                                  // first-tooth markers
    Point markerAt;                                      // first-tooth markers: the dot
    double markerR = 0;
    double widthMm = 0;        // belt band, edge and stripe
    double dashOffset = 0;     // flat-belt stripe, mm
    std::optional<Fade> fade;  // fading rack bodies
    /// Where copies of the path stand (chain links, belt teeth): drawn as one
    /// path of all copies; empty for a plain element.
    std::vector<Affine> instances;
    bool instanced = false;
    /// The copies as one path, kept while they stand where they stood (so a
    /// still frame draws what it kept).
    struct Batch {
        std::vector<Affine> at;
        Path path;
    };
    std::shared_ptr<Batch> batch = std::make_shared<Batch>();
    /// The pitch of the element's repeated feature (a tooth, a link), mm; 0 when
    /// it has none. A feature the view shows smaller than a pixel, or one the
    /// frame's work cap gives up, is drawn as `coarse` instead: a wheel's body as
    /// its mean circle, a chain as its band along `coarse` `widthMm` wide; an
    /// element without a coarse form is then left out.
    double featureMm = 0;
    std::shared_ptr<const Path> coarse;
    /// Flattened loops (even-odd area) or polylines (stroke) for hit testing.
    std::shared_ptr<const std::vector<geometry::Polyline>> hitLines;
    bool hitArea = false;  // true: hitLines bound an even-odd area
};

/// A group of elements and child groups with its own transform.
struct Node {
    Affine local;
    std::vector<Element> pre;  // drawn before the children
    std::vector<Node> kids;
    std::vector<Element> post;                  // drawn after the children
    std::optional<std::array<double, 4>> clip;  // x, y, w, h in this node's frame
    bool beltGroup = false;                     // drawn as one group at the belt opacity
    bool visible = true;
};

/// Which object (and marker member) a point hits.
struct Hit {
    ObjectId id = 0;
    std::string member;  // the first-tooth marker's member; empty elsewhere
    ElementKind kind = ElementKind::Body;
};

/// How a view maps the world onto the surface.
/// Sizes, widths and dashes are in surface pixels; the canvas may have `scale`
/// device pixels to each (a HiDPI window), and hairlines (strokes of up to one
/// surface pixel) are then drawn that much thinner, in device pixels.
struct StageView {
    int width = 1280, height = 820;  // surface, px
    double s = 1;                    // mm per px
    double x0 = 0, y1 = 0;           // world coordinates of the surface's top left corner
    GridSpacing grid;
    double scale = 1;  // device pixels per surface pixel
};
/// The stage view of a view frame on a surface of the given size.
StageView stageView(const ViewFrame& frame, int width, int height);
/// World (mm, y up) to surface pixels (y down).
Affine worldToScreen(const StageView& v);
/// Surface pixels to the canvas's device pixels.
Affine surfaceToDevice(const StageView& v);
/// The width, in surface pixels, of a stroke `w` surface pixels wide: a
/// hairline (up to one pixel) keeps its width in device pixels instead.
double strokeWidth(double w, const StageView& v);

class Scene {
  public:
    /// Brings the drawings in line with the document: builds what is new or
    /// changed, drops what is gone, orders by layer and marks the selection.
    void sync(const model::Document& doc, const mechanics::Geo& geo, const mechanics::Kin& kin,
              const DisplayContext& ctx);
    /// Moves every drawing to the drive angles and rebuilds the overlays.
    void frame(const model::Document& doc, const mechanics::Geo& geo, const mechanics::Kin& kin,
               const std::vector<double>& thetas, const DisplayContext& ctx, double mmPerPx);
    /// Paints the background, the grid, the drawings and the overlays.
    void draw(Canvas& canvas, const StageView& view) const;
    /// Removes every drawing and the overlays.
    void dispose();

    void setFlags(const ViewFlags& f) { flags_ = f; }
    const ViewFlags& flags() const { return flags_; }
    /// While on (the animation stands still), first-tooth markers other than
    /// the planets' are handles: a press within a ring around the dot hits them.
    void setHandles(bool on) { handles_ = on; }
    bool handles() const { return handles_; }
    /// The object whose body the pointer is over (hover fill), or none.
    /// Marks the object under the pointer; true when that changed what is drawn.
    bool setHover(std::optional<ObjectId> id) {
        if (hover_ == id) return false;
        hover_ = id;
        return true;
    }

    /// How many drawings were built since the scene was made.
    std::size_t rebuilds() const { return rebuilds_; }
    /// Objects in drawing order.
    std::vector<ObjectId> drawOrder() const { return order_; }
    bool isSelected(ObjectId id) const;
    bool isRelated(ObjectId id) const;
    bool isDimmed(ObjectId id) const;

    /// The topmost object drawn under a world point, at mm per px `s` (strokes keep
    /// their screen width); overlays and the grid are never hit.
    std::optional<Hit> hitTest(Point world, double s) const;

    struct Entry;

  private:
    void drawEntry(Canvas& canvas, const Entry& e, const StageView& view) const;
    void drawNode(Canvas& canvas, const Node& n, const Entry& e, const StageView& view) const;
    void drawElement(Canvas& canvas, const Element& el, const Entry& e,
                     const StageView& view) const;
    void drawOverlays(Canvas& canvas, const StageView& view) const;
    void addPlanetaryDimensions(const model::Document& doc, const mechanics::Geo& geo,
                                const mechanics::Kin& kin, const std::vector<double>& thetas,
                                double mmPerPx);

    std::map<ObjectId, std::shared_ptr<Entry>> entries_;
    std::vector<ObjectId> order_;
    ViewFlags flags_;
    std::optional<ObjectId> hover_;
    bool handles_ = false;
    std::size_t rebuilds_ = 0;
    // Overlays, in world coordinates.
    Path loaLines_, contactDots_;
    std::vector<Guide> dimLines_;
    Path dimText_;
    bool showDims_ = false;
    // The grid's lines (major, mid, minor) for the view they were made for:
    // kept while the view stands still, so its coverage is kept with them.
    struct GridLines {
        std::array<double, 7> key{};
        bool valid = false;
        std::array<Path, 3> lines;
    };
    mutable GridLines grid_;
    // Features shown smaller than this many pixels are drawn coarse this frame.
    mutable double coarseBelowPx_ = 1;
    void chooseDetail(const StageView& view) const;
};

/// The most path segments one frame draws at full detail: past it the smallest
/// features are drawn coarse, smallest first, until the frame fits. Far above
/// any real design (a 1000-gear train draws about a quarter of it).
inline constexpr std::size_t kFrameSegments = 1'000'000;

/// Width of the transparent ring that widens a handle's hit area, in pixels.
inline constexpr double kHandleRingPx = 14;
/// Whether the marker of a member can be a handle (a planet's never is).
bool isHandleMember(std::string_view member);

/// The selection after a click: the hit object, or none when it was already
/// selected or nothing was hit.
std::optional<ObjectId> clickSelection(std::optional<ObjectId> selected,
                                       const std::optional<Hit>& hit);

/// The bounds of every object (world), as fitting the whole design shows them; none when empty.
std::optional<WorldRect> designBounds(const mechanics::Geo& geo, const mechanics::Kin& kin);

/// Guide clipping: a circle of radius r about the origin of the map m (world to
/// surface), as the visible arcs inside the surface grown by 24 px, each started
/// at a whole multiple of 180 px of arc length so dashes keep still.
Path clipCircle(const Affine& m, double r, double width, double height);
/// The same for a polyline (closed when asked), stretches started at multiples of 180 px.
Path clipPolyline(const Affine& m, const geometry::Polyline& line, bool closed, double width,
                  double height);

}  // namespace tw::views
