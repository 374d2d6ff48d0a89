// Export shapes: one per wheel of the design (a gear, a rack, each member of a
// planetary set, each wheel of a chain or belt set), with its outline placed in
// world coordinates, its centre mark, label strokes and guide circles. Every
// drawing and mesh writer starts from a list of these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/chain_hub.h"
#include "geometry/chain_path.h"
#include "geometry/path.h"
#include "geometry/pulley.h"
#include "geometry/sprocket.h"
#include "output/labels.h"

namespace tw::output {

using geometry::CurvePath;
using geometry::Point;
using geometry::Polyline;

struct Guide {
    double x = 0, y = 0, r = 0;
};

struct MarkLine {
    Point from, to;
};

/// How the 3D view bends the belt strip: along the set's path, starting `s0` units in.
struct BeltBend {
    geometry::ChainPath path;
    double s0 = 0;
};

/// Where a wheel stands: centre and angle; a rack instead has its frame and travel.
struct Pose {
    double x = 0, y = 0, rot = 0;
    bool rack = false;
    Point origin{0, 0}, ex{1, 0}, ey{0, 1};  // rack frame
    double shift = 0;                        // rack travel
    std::optional<BeltBend> bend;            // the belt strip only
};

struct SolidHelix {
    model::HelixForm form = model::HelixForm::Spur;
    double angle = 0;
    model::Hand hand = model::Hand::Right;
    double gap = 0;
};

/// The groove of a double-helical solid: a circle (wheels) or a line (racks).
struct Groove {
    std::optional<double> r;
    std::optional<double> y;
};

/// What the solid generator needs for a wheel that is not a chain wheel.
struct SolidPlan {
    CurvePath teeth;  // loops that carry teeth
    CurvePath plain;  // loops without teeth, then the holes
    SolidHelix helix;
    double radius = 0;  // reference radius
    std::optional<Groove> groove;
    bool rack = false;
};

/// What the solid generator needs for a chain wheel: the toothed body with its
/// chamfered tips, the holes and the hub.
struct SprocketPlan {
    geometry::Loop outline;      // the tooth loop
    CurvePath holes;             // hole loops
    std::optional<double> body;  // width of the toothed body (1 mm when absent)
    double chamfer = 0;          // angle of the tip chamfer to the face, radians
    double rStart = 0;           // radius where the chamfer begins (end of the seats)
    std::optional<geometry::ChainHubShape> hub;  // none: no hub
};

/// One link of a chain, for the 3D view: its kind ("inner" or "outer") and the chain row.
struct LinkPlan {
    std::string kind = "outer";
    geometry::ChainRow chain;
};

/// The belt as a straight strip of `count` pieces, for the 3D view to bend around its path.
struct BeltPlan {
    std::optional<geometry::Loop> tooth;  // the belt tooth; none for a flat belt
    double a = 0;                         // pitch line to tooth land
    double back = 0;                      // back thickness
    double pitch = 0;                     // length of one piece along the belt
    int count = 0;                        // pieces
    double bendRadius = 0;                // the smaller wheel's pitch radius
};

/// What the 3D view draws along a rack: its guide heights ("ref" 0, "tip" ha,
/// "root" −hf), the ends of its window along the rack, and whether the window
/// slides with the rack ("length" racks) or stays with the gears.
struct RackDecor {
    std::vector<NamedGuide> guides;
    double x0 = 0, x1 = 0;
    bool slides = false;
};

struct ExportShape {
    std::int64_t id = 0;
    std::string name;
    std::string member;    // "body", "ring", "sun", "planet:{i}", "A", "B"
    double thickness = 0;  // face width, mm; not a number: none (the document default)
    CurvePath localLoops;
    CurvePath world;
    std::vector<MarkLine> marks;
    std::vector<Polyline> labels;
    std::vector<Guide> guides;
    Pose pose;
    std::optional<SolidPlan> solid;
    std::optional<SprocketPlan> sprocket;  // chain wheels, in place of `solid`
    std::optional<double> topZ;            // chain wheels: half the body width
    std::optional<LinkPlan> link;          // a chain link (3D view)
    std::optional<BeltPlan> belt;          // the belt strip (3D view)
    std::optional<Decoration> decor;       // a wheel's guides, marker, mark size and label
    std::optional<RackDecor> rackDecor;    // a rack gathered with the decor option
    std::string key;                       // equal keys: equal solids
};

/// Units and the optional layers of a drawing, from the document settings.
struct DrawingOptions {
    bool imperial = false;
    bool marks = true;
    bool labels = true;
    bool guides = true;
    double tolerance = 0.002;  // curveTolerance, mm
};

struct Bounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
/// Smallest and largest coordinates of every point of every segment, control points included.
Bounds shapeBounds(const std::vector<const CurvePath*>& paths);

/// A shape or layer name with every run of characters other than A–Z, a–z,
/// 0–9, "_" and "-" replaced by one "_".
std::string safeName(const std::string& name);
/// `s` with the characters XML treats specially in text and attributes escaped.
std::string xmlEscaped(const std::string& s);

/// Hands out names that are unique within one file: the wanted name cut to
/// `maxLength`, or when that is taken (or reserved) the name cut shorter and
/// numbered "_2", "_3", …. Names compare without regard to case.
class UniqueNames {
  public:
    UniqueNames(std::size_t maxLength, std::vector<std::string> reserved);
    std::string claim(const std::string& wanted);

  private:
    bool taken(const std::string& name) const;
    std::size_t maxLength_;
    std::vector<std::string> used_;  // lower case
};

/// The SVG drawing of the shapes' world outlines, marks, labels and guides.
std::string writeSvg(const std::vector<ExportShape>& shapes, const DrawingOptions& options);
/// The R12 (AC1009) DXF drawing of the same, every outline flattened to polylines.
std::string writeDxf(const std::vector<ExportShape>& shapes, const DrawingOptions& options);

}  // namespace tw::output
