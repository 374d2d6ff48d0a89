// The layout: from the design document to the geometry of every object and of
// every meshing pair. computeLayout builds each object's outline (through the
// geometry cache, so an edit rebuilds only what it changed), lowers the tips
// that a shifted pair needs lowered, works out every mesh (centre distance,
// working pressure angle, contact zone, contact ratio, free play) and collects
// the warnings shown with each object. Where the objects sit and how they turn
// is the placement pass (kinematics.h).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/chain_hub.h"
#include "geometry/chain_path.h"
#include "geometry/external_gear.h"
#include "geometry/holes.h"
#include "geometry/internal_gear.h"
#include "geometry/pulley.h"
#include "geometry/rack.h"
#include "geometry/sprocket.h"
#include "mechanics/geometry_cache.h"
#include "model/document.h"

namespace tw::mechanics {

using geometry::Point;
using model::ObjectId;

/// The six object types as the layout and kinematics switch over them: the
/// document's own enum.
using ObjKind = model::ObjectType;

struct PlanetarySet;

/// One object's geometry. Shared pointers are cache results: the same pointer
/// means the same outline, untouched since the last run.
struct ObjectGeometry {
    ObjKind kind = ObjKind::Gear;
    std::shared_ptr<const geometry::ExternalProfile> gear;  // kind Gear
    std::shared_ptr<const geometry::InternalProfile> ring;  // kind Internal
    std::shared_ptr<const geometry::RackProfile> rack;      // kind Rack
    /// [0] for a gear or ring gear; one per wheel of a chain or belt set.
    std::array<std::shared_ptr<const geometry::HoleSet>, 2> holes;
    double r = 0, ra = 0, rf = 0, rb = 0, rOut = 0;
    // racks
    long long teeth = 0;
    double pitch = 0, length = 0;
    // chain and belt sets
    std::optional<geometry::ChainRow> chain;
    std::optional<geometry::BeltRow> belt;
    bool flat = false;
    std::array<std::shared_ptr<const geometry::SprocketProfile>, 2> sprockets;
    std::array<std::shared_ptr<const geometry::PulleyProfile>, 2> pulleys;
    double body = 0;     // chains: the toothed body's width
    double chamfer = 0;  // chains: the chamfer in use
    std::array<std::optional<geometry::ChainHubShape>, 2> hubs;
    struct HubLimits {
        double rMin = 0, rMax = 0;
    };
    std::array<HubLimits, 2> hubLimits;
    double d = 0;   // real wheel distance
    int count = 0;  // links or belt teeth (0 for a flat belt)
    geometry::ChainPath path;
    double NA = 0, NB = 0;  // teeth, or the path units per turn of a flat belt's wheels
    // planetary sets (r is the ring's pitch radius, ra = rOut its outer radius, rf the sun's root)
    std::shared_ptr<const PlanetarySet> set;
    double xs = 0, xp = 0, xr = 0;  // profile shifts of sun, planets and ring
    double a = 0;                   // planet orbit radius
    std::vector<double> angles;     // planet angles on the carrier
    bool equal = true;              // whether the planets are equally spaced
    std::shared_ptr<const geometry::HoleSet> sunHoles, planetHoles, ringHoles;
};

enum class PairKind { External, RingChild, RingParent, RackChild, RackParent };
/// "external", "ringChild", "ringParent", "rackChild" or "rackParent".
std::string_view pairKindName(PairKind k);

/// A point the line of action passes, with its distance s from T1.
struct ContactPoint {
    Point p;
    double s = 0;
};

/// The named points of a line of action, in the engine's frame.
struct LineOfAction {
    Point T1, T2, start, end;
};

/// What every pair engine knows: the first gear at the origin, its mate's pitch
/// point on +x, the line of action from T1 on the first gear's base circle.
struct EngineBase {
    double alpha = 0;         // pressure angle (transverse)
    double alphaW = 0;        // working pressure angle
    double a = 0;             // centre distance (racks: gear centre to reference line)
    double L = 0;             // T1 to T2 along the line of action
    double pb = 0;            // base pitch
    double sLo = 0, sHi = 0;  // contact zone, as distances from T1
    double contactRatio = 0;
    bool meshes = true;  // false: the profile shifts leave no backlash-free distance
};

/// An external pair: parent g1, child g2.
struct ExternalEngine : EngineBase {
    std::shared_ptr<const geometry::ExternalProfile> g1, g2;
    double lag = 0;
    /// Contact points for a rotation theta of g1 against the line of centres;
    /// side false gives the other flank (mirrored in the x axis).
    std::vector<ContactPoint> contacts(double theta, bool side = true) const;
    /// T1, T2 and the ends of the contact zone.
    LineOfAction lineOfAction() const;
};

/// A pinion inside a ring gear. In its frame the ring's centre lies on −x.
struct RingEngine : EngineBase {
    std::shared_ptr<const geometry::ExternalProfile> pinion;
    std::shared_ptr<const geometry::InternalProfile> ring;
    double gap = 0;        // free play along the line of action
    double lagRing = 0;    // that play as a turn of the ring
    double lagPinion = 0;  // and as a turn of the pinion
    /// Contact points for a rotation theta of the pinion; side false mirrors them.
    std::vector<ContactPoint> contactsLocal(double theta, bool side = true) const;
    /// T1, T2 (at −L) and the ends of the contact zone; side false mirrors them.
    LineOfAction lineOfActionLocal(bool side = true) const;
};

/// A gear on a rack; the contact rule and line of action use the pressure angle.
struct RackEngine : EngineBase {
    std::shared_ptr<const geometry::ExternalProfile> gear;
    geometry::RackProfile rack;
    std::vector<ContactPoint> contacts(double theta, bool side = true) const;
    LineOfAction lineOfAction() const;
};

using PairEngine = std::variant<ExternalEngine, RingEngine, RackEngine>;

/// How a mesh child works with its parent.
struct PairRecord {
    PairKind kind = PairKind::External;
    double a = 0;
    double alphaW = 0;
    std::optional<double> lag;  // half the free play as a turn of the child; none for racks
    double contactRatio = 0;
    PairEngine engine;
};

/// A planetary set's gears and meshes, cached as one record: the sun and the
/// planets thinned by half the backlash each, the ring cut by the planet.
struct PlanetarySet {
    std::shared_ptr<const geometry::ExternalProfile> sun, planet;
    std::shared_ptr<const geometry::InternalProfile> ring;
    ExternalEngine sunPlanet;  // sun first
    RingEngine planetRing;     // planet as the pinion
    int n = 0;                 // planets
    double a = 0;              // sun–planet centre distance
    double xr = 0;             // the ring's shift
    double alphaW = 0;         // sun–planet working pressure angle
    double lagPlanet = 0;      // half the sun–planet play as a planet turn
    double lagRing = 0;        // half the planet–ring play as a ring turn
};

/// The geometry record of a whole document.
struct Geo {
    std::map<ObjectId, ObjectGeometry> objects;
    std::map<ObjectId, PairRecord> pairs;  // keyed by the mesh child
    std::map<ObjectId, std::vector<std::string>> warnings;
};

/// The geometry pass: every object's outline and every mesh, through `cache`,
/// which afterwards holds exactly the results this run used.
Geo computeLayout(const model::Document& doc, GeometryCache& cache);

/// The engine of an external pair (g1 the parent).
ExternalEngine externalPair(std::shared_ptr<const geometry::ExternalProfile> g1,
                            std::shared_ptr<const geometry::ExternalProfile> g2);

/// The engine of a pinion in a ring gear, with module m, pressure angle alpha and both shifts.
RingEngine ringPair(std::shared_ptr<const geometry::ExternalProfile> pinion,
                    std::shared_ptr<const geometry::InternalProfile> ring, double m, double alpha,
                    double xp, double xr);

/// The engine of a gear (g) on a rack of module m, pressure angle alpha and body (in modules).
RackEngine rackPair(std::shared_ptr<const geometry::ExternalProfile> g, double m, double alpha,
                    double body);

/// The holes of one wheel that fit between rMin and rMax (through the cache);
/// a warning with `prefix` ("sun gear ", ...) for whatever had to be left out.
std::shared_ptr<const geometry::HoleSet> layoutHoles(GeometryCache& cache,
                                                     const geometry::BorePlan& bore,
                                                     const geometry::ScrewRing& screws, double rMax,
                                                     double rMin, double module,
                                                     std::string_view prefix,
                                                     std::vector<std::string>& warnings);

/// The document's bore record as the hole geometry reads it.
geometry::BorePlan borePlan(const model::Bore& b);
/// The document's screw-hole record as the hole geometry reads it.
geometry::ScrewRing screwRing(const model::Screws& s);

/// Contact points of one gear (teeth n, base radius rb, half tooth angle psi,
/// pressure angle alpha) on a line of action with working angle alphaW.
std::vector<ContactPoint> contactPoints(int n, double rb, double psi, double alpha, double alphaW,
                                        double sLo, double sHi, double theta, bool side);
/// The point at distance s along the line of action of base radius rb and working angle alphaW.
Point lineOfActionPoint(double rb, double alphaW, double s);

}  // namespace tw::mechanics
