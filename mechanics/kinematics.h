// Placement and kinematics: where every object sits and how it turns. The
// placement pass walks the tree from the root and gives each object its
// position, layer, frame and the point its children hang on; in the same visit
// it gives each object a rotation form, an exact affine function of the drive
// angles. Nothing is integrated: any number of turns later every tooth is where
// the ratios put it, and one animation frame is a dot product per object.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mechanics/layout.h"

namespace tw::mechanics {

/// c + Σ k[j]·θ[j]: an angle (radians) or, for a rack, a travel (mm).
struct Form {
    std::vector<double> k;
    double c = 0;
    friend bool operator==(const Form&, const Form&) = default;
};

/// The value of a form at drive angles theta (missing angles count as 0).
double evalForm(const Form& f, const std::vector<double>& thetas);
/// The rate of a form at drive rates (the constant drops out).
double formRate(const Form& f, const std::vector<double>& rates);

/// The point children hang on and the form they take their rotation from.
struct Attach {
    double x = 0, y = 0;
    Form rot;
};

/// A rack's frame: origin on the reference line, ex along the rack, ey towards the tips.
struct RackFrame {
    Point O;
    double psi = 0;
    Point ex, ey;
    geometry::RackWindow window;
};

/// One planet of a set: its angle on the carrier and its own rotation.
struct PlanetForm {
    Form phi;
    Form rot;
};

/// The rotation of a planetary set's members. The set's own `rot` (and its
/// attach form) is the output member's form.
struct PlanetaryState {
    Form sun, carrier, ring;
    std::string outputMember;  // "sun", "carrier" or "ring"
    std::vector<PlanetForm> planets;
    int loadDir = 1;
    double setLag = 0;   // half play in the ring-relative coordinate y
    double setRef = 0;   // loadDir * setLag
    double setGain = 0;  // coefficient of y in the output member's equation
    int flankSet = 1;
};

/// One object's placement and rotation.
struct ObjectState {
    ObjectId id = 0;
    ObjKind type = ObjKind::Gear;
    int level = 0;
    double x = 0, y = 0;
    Attach attach;
    std::optional<RackFrame> rack;  // racks only
    double psi = 0;                 // wheel sets: direction; gears on a rack: the rack's psi
    double bx = 0, by = 0;          // wheel sets: second wheel's centre

    Form inForm;
    Form rot;         // gear, internal, planetary, chain and belt (first wheel)
    Form travel;      // rack
    Form A, B;        // chain, belt
    Form chainParam;  // chain, belt
    bool meshChild = false;
    double meshLag = 0;
    double meshRef = 0;
    int flank = 0;
    std::optional<double> phase;

    // Planetary sets only.
    std::optional<PlanetaryState> planetary;
};

/// The object turned by hand, and which member or wheel.
struct DriveHand {
    ObjectId id = 0;
    std::string member;
};

/// What lost motion hands the placement pass: per mesh child the take, per
/// planetary set the take in its y coordinate, per object its phase.
struct Slack {
    std::map<ObjectId, double> takes;
    std::map<ObjectId, double> sets;
    std::map<ObjectId, double> phases;
    std::optional<double> theta;  // drive 1's new angle when a hand turn reached it
    bool handled = false;
};

/// The kinematic record.
struct Kin {
    std::map<ObjectId, ObjectState> states;
    std::vector<ObjectId> order;
    std::vector<double> rpms;
    std::vector<double> dirs;
    std::set<ObjectId> back;
    int drives = 0;
};

/// Places every object reachable from the root and gives it its rotation forms.
Kin placeObjects(const model::Document& doc, const Geo& geo,
                 const std::vector<std::optional<double>>& driveDirs = {},
                 const std::optional<DriveHand>& driveHand = std::nullopt,
                 const Slack* slack = nullptr);

/// The object's signed speed in rpm (positive counter-clockwise); 0 for a rack.
double objectRpm(const ObjectState& s, const std::vector<double>& rpms);

/// Advances every drive angle by its speed over dt seconds at the speed factor.
void advanceDrives(const model::Document& doc, std::vector<double>& thetas, double dt,
                   double speed);

/// Contact points and the active stretch of the line of action of one mesh, in the world.
struct LiveContacts {
    std::vector<Point> points;
    Point lineStart, lineEnd;
};
std::optional<LiveContacts> liveContacts(const model::Document& doc, const Geo& geo, const Kin& kin,
                                         ObjectId child, const std::vector<double>& thetas,
                                         double twist = 0);

/// How many rollers (belt teeth) sit in the seats of either wheel of a chain or belt set.
int seatedCount(const ObjectGeometry& g, const ObjectState& s, const std::vector<double>& thetas);

/// The motion state at one instant: every form of every state, in visit order.
struct Motion {
    std::vector<double> rot, travel, A, B, chainParam;
};
/// Evaluates every form at the drive angles into `out` (sized on first use).
void evalMotion(const Kin& kin, const std::vector<double>& thetas, Motion& out);

/// The heads-up lines for a selection (none: one line per drive), and the hint line.
struct HudLines {
    std::vector<std::string> lines;
    std::string hint;
};
HudLines hudLines(const model::Document& doc, const Geo& geo, const Kin& kin,
                  const std::vector<double>& thetas, std::optional<ObjectId> selected,
                  bool threeD = false);

}  // namespace tw::mechanics
