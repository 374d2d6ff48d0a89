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
#include "model/view_flags.h"
#include "views/canvas.h"
#include "views/view_frame.h"

namespace tw::views {

using model::ObjectId;

using model::Theme;
using model::themeFromName;
using model::themeName;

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

// The view flags and the display context are the model's records.
using model::DisplayContext;
using model::displayContext;
using model::parseViewClass;
using model::viewClassText;
using model::ViewFlags;
using model::viewFlags;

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
        std::uint64_t version = 0;  // moved on each time the path is made again
    };
    Cache cache;
    /// For a canvas that places kept paths itself: the visible stretches cut
    /// once in the guide's own frame, with room all round, so they hold while
    /// the guide's frame only moves (a sliding rack) and only the transform
    /// changes. `at` is the map to the surface they were cut for.
    struct Placed {
        Affine at;
        double width = 0, height = 0;
        bool valid = false;
        Path path;
        std::uint64_t version = 0;
    };
    Placed placed;
};

/// A number no drawn path of this process has had: the identity of a drawn
/// element, under which a canvas backend keeps what it made of its paths.
std::uint64_t freshDrawId();

/// One painted path of a drawing, in its node's frame.
struct Element {
    ElementKind kind = ElementKind::Body;
    std::shared_ptr<const Path> path;
    /// The element's identity for the canvas, given when it is first drawn,
    /// and the version of `path`, moved on whenever `path` is replaced (see
    /// DrawKey): the coarse form, the batch and the guide's path are told
    /// apart by the version's low bits.
    std::uint64_t drawId = 0;
    std::uint64_t pathVersion = 0;
    geometry::SegType segType = geometry::SegType::Tip;  // construction curves
    std::optional<Guide> guide;                          // guides, pitch paths
    std::string member;                                  // first-tooth markers
    Point markerAt;                                      // first-tooth markers: the dot
    double markerR = 0;
    double widthMm = 0;        // belt band, edge and stripe
    double dashOffset = 0;     // flat-belt stripe, mm
    std::optional<Fade> fade;  // fading rack bodies
    /// A "fade" or "cut" rack's body as a canvas that places kept paths
    /// draws it: teeth at no shift over more than the window, slid by `shift`
    /// each frame and cut to the window (or faded out before its ends), so
    /// the path holds while the rack slides. `path` above is the body as cut
    /// for the frame's shift, which the other canvases draw.
    struct Sliding {
        std::shared_ptr<const Path> path;
        double shift = 0;
        double x0 = 0, x1 = 0;  // the window along the rack
        double y0 = 0, y1 = 0;  // across it, with room beyond the body
        bool cut = false;
    };
    std::optional<Sliding> sliding;
    /// Where copies of the path stand (chain links, belt teeth): drawn as one
    /// path of all copies; empty for a plain element.
    std::vector<Affine> instances;
    bool instanced = false;
    /// The copies as one path, kept while they stand where they stood (so a
    /// still frame draws what it kept).
    struct Batch {
        std::vector<Affine> at;
        Path path;
        std::uint64_t version = 0;  // moved on each time the path is made again
    };
    Batch batch;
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
    /// Paints the background, the grid, the drawings and the overlays, and
    /// ends the canvas's frame. Not const: it remakes what the scene keeps for
    /// the view (the grid's lines, the guides' visible arcs, the copies of
    /// chain links and belt teeth) when the view or the drawings moved.
    void draw(Canvas& canvas, const StageView& view);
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
    // Features shown smaller than `coarseBelowPx` pixels are drawn coarse.
    struct DrawPass {
        const StageView& view;
        double coarseBelowPx = 1;
    };
    void drawEntry(Canvas& canvas, Entry& e, const DrawPass& pass);
    void drawNode(Canvas& canvas, Node& n, const Entry& e, const DrawPass& pass);
    void drawElement(Canvas& canvas, Element& el, const Entry& e, const DrawPass& pass);
    void drawOverlays(Canvas& canvas, const StageView& view);
    void addPlanetaryDimensions(const model::Document& doc, const mechanics::Geo& geo,
                                const mechanics::Kin& kin, const std::vector<double>& thetas,
                                double mmPerPx);

    std::map<ObjectId, std::shared_ptr<Entry>> entries_;
    std::vector<ObjectId> order_;
    ViewFlags flags_;
    std::optional<ObjectId> hover_;
    bool handles_ = false;
    std::size_t rebuilds_ = 0;
    // Overlays, in world coordinates, and the version of them the canvas
    // knows: moved on each time `frame` remakes them.
    Path loaLines_, contactDots_;
    std::uint64_t loaVersion_ = 0;   // moved when the lines of action do
    std::vector<Affine> contactAt_;  // the contact dots as places of one dot
    std::vector<Guide> dimLines_;
    Path dimText_;
    bool showDims_ = false;
    std::uint64_t overlayVersion_ = 0;
    // The dimension text last drawn and its version, moved when it changes.
    Path drawnDimText_;
    std::uint64_t dimTextVersion_ = 0;
    // For a canvas that places kept paths: a selected planetary set's
    // dimensions as pieces, each a path in the frame of the planet it starts
    // at (the set's centre at the origin, the planet along x) placed on that
    // planet each frame, so they hold while the set turns and the radius
    // moves on to the next planet by a transform; and the other dimensions'
    // text and lines, drawn as in the world.
    struct DimPiece {
        Path path;
        std::vector<Affine> at;  // where the copies stand in the world, this frame
        std::uint64_t id = 0, version = 0;
    };
    struct PlanetDims {
        bool shown = false;
        DimPiece radius;
        // One arc and one angle text for each size of gap between neighbours.
        std::vector<DimPiece> arcs, angles;
        Path otherText;
        std::size_t otherLines = 0;  // how many of dimLines_ are not the set's
    };
    PlanetDims planetDims_;
    // The grid's lines (major, mid, minor) for the view they were made for:
    // kept while the view stands still, so the canvas keeps their coverage.
    struct GridLines {
        std::array<double, 7> key{};
        bool valid = false;
        std::array<Path, 3> lines;
        std::uint64_t version = 0;
    };
    GridLines grid_;
    // The canvas's identities of the grid's three lines and the overlays'
    // three paths; copies of a scene share them, so each copy draws on a
    // canvas of its own.
    std::uint64_t ownIds_ = 0;
    DrawKey ownKey(int which, std::uint64_t version);
    // The feature size below which this frame draws coarse, so that it fits
    // its cap of segments.
    double chooseDetail(const StageView& view) const;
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
/// `margin` grows the surface by other than 24 px.
Path clipCircle(const Affine& m, double r, double width, double height, double margin = 24);
/// The same for a polyline (closed when asked), stretches started at multiples of 180 px.
Path clipPolyline(const Affine& m, const geometry::Polyline& line, bool closed, double width,
                  double height, double margin = 24);

}  // namespace tw::views
