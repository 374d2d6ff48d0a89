// The teeth really mesh: a train is laid out and placed, posed at many drive
// angles over more than one tooth pitch, and the two outlines of each mesh are
// flattened and compared. They must never overlap by more than the fit allows
// and must touch on the loaded flank; with backlash the child can turn exactly
// the play before the other flank touches. The polygon work is done here with
// a ray-crossing inside test and point-to-segment distances, restricted to the
// neighbourhood of the pitch point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "mechanics/kinematics.h"
#include "outline_contact.h"
#include "train_fixtures.h"

using namespace tw;
using namespace tw::mechanics;
using geometry::Point;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

constexpr double kPi = geometry::kPi;
constexpr double kDeg = kPi / 180;

// A piece of outline near the mesh, in world coordinates, with the direction
// of a ray that leaves the wheel's material without re-entering it nearby.
struct Side {
    std::vector<Point> pts;                      // closed polygon (dense)
    std::vector<std::pair<Point, Point>> edges;  // edges near the mesh
    Point centre;
    bool outwardRay = true;  // wheels: radially outward from the centre
    bool flip = false;       // ring gears: the rim loop adds one crossing
    Point rayDir;            // racks: a fixed direction
    bool fixedRay = false;
};

double distanceTo(const Side& s, Point p) {
    double d = std::numeric_limits<double>::infinity();
    for (const auto& [a, b] : s.edges) d = std::min(d, tw::testing::segmentDistance(p, a, b));
    return d;
}

bool inside(const Side& s, Point p) {
    return tw::testing::insideAlong(s.edges, s.flip, p, s.fixedRay ? s.rayDir : p - s.centre);
}

struct Pose {
    const model::Document& doc;
    const Geo& geo;
    const Kin& kin;
    std::vector<double> thetas;
};

// An object's outline flattened once, in its own frame. A rack's is built for
// the pose: the teeth around rack position u (in the rack's own frame).
std::vector<Point> flatOutline(const Geo& geo, ObjectId id, double u = 0) {
    const ObjectGeometry& g = geo.objects.at(id);
    switch (g.kind) {
        case ObjKind::Gear:
            return geometry::flattenLoop(g.gear->loops.at(0), 0.0002);
        case ObjKind::Internal:
            return geometry::flattenLoop(g.ring->loops.at(0), 0.0002);
        case ObjKind::Rack: {
            const long long k = static_cast<long long>(std::floor(u / g.pitch));
            return geometry::flattenLoop(g.rack->outline(k - 6, k + 6).segs, 0.0002);
        }
        case ObjKind::Planetary:
        case ObjKind::Chain:
        case ObjKind::Belt:
            break;
    }
    ADD_FAILURE() << "no outline for this kind";
    return {};
}

// The world outline of one object at the pose near the point q: the flattened
// edges for distances and crossings, and points every `step` along them.
// `extra` turns a wheel further (radians) or moves a rack further (mm).
Side sideOf(const Pose& pose, ObjectId id, const std::vector<Point>& flatWheel, Point q,
            double radius, double step, double extra = 0) {
    const ObjectState& s = pose.kin.states.at(id);
    Side side;
    side.centre = {s.x, s.y};
    side.flip = s.type == ObjKind::Internal;
    std::function<Point(Point)> toWorld;
    std::vector<Point> flat;
    if (s.type == ObjKind::Rack) {
        const RackFrame f = *s.rack;
        const double travel = evalForm(s.travel, pose.thetas) + extra;
        toWorld = [f, travel](Point p) { return f.O + (p.x + travel) * f.ex + p.y * f.ey; };
        side.fixedRay = true;
        side.rayDir = f.ey;
        flat = flatOutline(pose.geo, id, geometry::dot(q - f.O, f.ex) - travel);
    } else {
        const double rot = evalForm(s.rot, pose.thetas) + extra;
        const double c = std::cos(rot), sn = std::sin(rot);
        toWorld = [=](Point p) {
            return Point{s.x + p.x * c - p.y * sn, s.y + p.x * sn + p.y * c};
        };
        flat = flatWheel;
    }
    const size_t n = flat.size();
    for (size_t i = 0; i < n; ++i) {
        const Point wa = toWorld(flat[i]), wb = toWorld(flat[(i + 1) % n]);
        if (geometry::length(wa - q) > radius && geometry::length(wb - q) > radius) continue;
        side.edges.push_back({wa, wb});
        const int k = std::max(1, static_cast<int>(std::ceil(geometry::length(wb - wa) / step)));
        for (int j = 0; j < k; ++j)
            side.pts.push_back(wa + (static_cast<double>(j) / k) * (wb - wa));
    }
    return side;
}

struct Contact {
    double overlap = 0;  // deepest point of one outline inside the other
    double gap = std::numeric_limits<double>::infinity();  // closest approach
    std::vector<Point> touching;  // points of the child within `touch` of the parent
};

Contact compare(const Side& parent, const Side& child, Point q, double radius, double touch) {
    Contact c;
    auto scan = [&](const Side& from, const Side& to, bool collect) {
        for (const Point p : from.pts) {
            if (geometry::length(p - q) > radius) continue;
            const double d = distanceTo(to, p);
            if (inside(to, p)) {
                c.overlap = std::max(c.overlap, d);
                c.gap = 0;
            } else {
                c.gap = std::min(c.gap, d);
            }
            if (collect && d < touch) c.touching.push_back(p);
        }
    };
    scan(child, parent, true);
    scan(parent, child, false);
    return c;
}

struct GearPlan {
    int N;
    double x = 0;
};

struct PairCase {
    GearPlan g1, g2;
    double module = 2;
    double alphaDeg = 20;
    double helixDeg = 0;  // 0: spur
    double w = 0.7;       // connection angle
};

std::string caseName(const PairCase& c) {
    return fmt::format("N {}/{} x {}/{} m {} alpha {} helix {}", c.g1.N, c.g2.N, c.g1.x, c.g2.x,
                       c.module, c.alphaDeg, c.helixDeg);
}

model::Document externalTrain(const PairCase& c, double backlash = 0) {
    model::Document doc = trainWithRoot();
    auto setUp = [&](model::DesignObject& o, const GearPlan& g) {
        o.N = g.N;
        o.shift = g.x;
        o.module = c.module;
        o.pressureAngle = c.alphaDeg * kDeg;
        o.backlash = backlash;
        if (c.helixDeg > 0) {
            o.helix.form = model::HelixForm::Helical;
            o.helix.angle = c.helixDeg * kDeg;
        }
    };
    setUp(doc.objects.at(1), c.g1);
    setUp(hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, c.w), c.g2);
    return doc;
}

// Where the line of centres of a mesh crosses the working pitch circle of its gear.
Point pitchPoint(const model::Document& doc, const Geo& geo, const Kin& kin, ObjectId child) {
    const PairRecord& pr = geo.pairs.at(child);
    const ObjectId parent = *doc.objects.at(child).parentId;
    const ObjectState& c = kin.states.at(child);
    const ObjectState& p = kin.states.at(parent);
    switch (pr.kind) {
        case PairKind::RackChild: {
            const double r = geo.objects.at(parent).r;
            return Point{p.x, p.y} + r * (1 / pr.a) * (Point{c.x, c.y} - Point{p.x, p.y});
        }
        case PairKind::RackParent:
            return Point{c.x, c.y} - geo.objects.at(child).r * p.rack->ey;
        case PairKind::RingChild: {  // the pinion is the parent; the mesh lies away from the ring's
                                     // centre
            const double w = std::atan2(c.y - p.y, c.x - p.x);
            const double r = geo.objects.at(parent).rb / std::cos(pr.alphaW);
            return {p.x - r * std::cos(w), p.y - r * std::sin(w)};
        }
        case PairKind::RingParent: {  // the pinion is the child
            const double w = std::atan2(c.y - p.y, c.x - p.x);
            const double r = geo.objects.at(child).rb / std::cos(pr.alphaW);
            return {c.x + r * std::cos(w), c.y + r * std::sin(w)};
        }
        default: {
            const double w = std::atan2(c.y - p.y, c.x - p.x);
            const double r = geo.objects.at(parent).rb / std::cos(pr.alphaW);
            return {p.x + r * std::cos(w), p.y + r * std::sin(w)};
        }
    }
}

const std::vector<PairCase>& externalCases() {
    static const std::vector<PairCase> cases = {
        {{15}, {15}},
        {{8, 0.5321}, {40}, 1},
        {{8, 0.6}, {8, 0.6}, 2, 20, 0, -2.1},  // shift sum raises the centre distance
        {{12, 0.3}, {120, -0.3}, 1.5, 25},
        {{20, 0.2}, {33, 0.4}, 3, 30, 0, 2.5},
        {{17}, {23}, 2, 20, 25},  // helical: transverse values
        {{30}, {60, 0.5}, 1, 35, 0, -0.4},
        {{9, 1}, {11, 0.5}, 1, 20},
        {{120}, {120}, 0.5, 14.5},
        {{25, -0.5}, {50, 1.2}, 4, 22.5, 30, 3.0},  // helical with shifts
    };
    return cases;
}

}  // namespace

TEST(Mesh, ExternalPairsMeshAtEveryAngle) {
    for (const PairCase& c : externalCases()) {
        SCOPED_TRACE(caseName(c));
        const model::Document doc = externalTrain(c);
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const Kin kin = placeObjects(doc, geo);
        const double tol = geometry::fitTolerance(doc.settings.curveTolerance, c.module);
        const double mt = geo.objects.at(1).gear->m;
        const Point q = pitchPoint(doc, geo, kin, 2);
        const std::vector<Point> flat1 = flatOutline(geo, 1), flat2 = flatOutline(geo, 2);
        const double step = 0.02 * mt, near = 2.6 * mt, far = near + 2.6 * mt;
        const double pitch = 2 * kPi / c.g1.N;
        int touches = 0;
        for (int i = 0; i <= 24; ++i) {
            Pose pose{doc, geo, kin, {1.25 * pitch * i / 24}};
            const Side a = sideOf(pose, 1, flat1, q, far, step);
            const Side b = sideOf(pose, 2, flat2, q, far, step);
            const Contact ct = compare(a, b, q, near, 3 * tol);
            EXPECT_LT(ct.overlap, 3 * tol) << "pose " << i;
            EXPECT_LT(ct.gap, 3 * tol) << "pose " << i;
            touches += !ct.touching.empty();
        }
        EXPECT_EQ(touches, 25);
    }
}

TEST(Mesh, BacklashLeavesExactlyThePlay) {
    for (const PairCase& c : {externalCases()[0], externalCases()[3], externalCases()[5]}) {
        SCOPED_TRACE(caseName(c));
        const model::Document doc = externalTrain(c, 0.15 * c.module);
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const double lag = *geo.pairs.at(2).lag;
        const double rb1 = geo.objects.at(1).rb, rb2 = geo.objects.at(2).rb;
        const double tol = geometry::fitTolerance(doc.settings.curveTolerance, c.module);
        const double mt = geo.objects.at(1).gear->m;
        const double step = 0.02 * mt, near = 2.6 * mt, far = near + 2.6 * mt;
        const double pitch = 2 * kPi / c.g1.N;
        const std::vector<Point> flat1 = flatOutline(geo, 1), flat2 = flatOutline(geo, 2);
        const double d = 10 * tol / rb2;  // a turn of the child worth ten tolerances
        // Centred in the gap each side is lag·rb2 clear along the line of action;
        // at ±lag a flank touches, and a little further the teeth would overlap.
        struct Take {
            double t, gap, overlap;
        };
        for (const Take tk : {Take{0, lag * rb2, 0}, Take{lag, 0, 0}, Take{-lag, 0, 0},
                              Take{lag + d, 0, d * rb2}, Take{-lag - d, 0, d * rb2}}) {
            Slack slack;
            slack.takes[2] = tk.t;
            const Kin kin = placeObjects(doc, geo, {}, std::nullopt, &slack);
            const Point q = pitchPoint(doc, geo, kin, 2);
            for (int i = 0; i <= 6; ++i) {
                Pose pose{doc, geo, kin, {1.1 * pitch * i / 6}};
                const Contact ct = compare(sideOf(pose, 1, flat1, q, far, step),
                                           sideOf(pose, 2, flat2, q, far, step), q, near, 3 * tol);
                EXPECT_NEAR(ct.overlap, tk.overlap, 3 * tol) << "take " << tk.t << " pose " << i;
                if (tk.overlap == 0) {
                    EXPECT_NEAR(ct.gap, tk.gap, 3 * tol) << "take " << tk.t;
                }
            }
        }
        // At rest the parent drives: turning it a little further forward pushes
        // into the child, turning it back opens a gap.
        const Kin kin = placeObjects(doc, geo);
        EXPECT_EQ(kin.states.at(2).flank, 1);
        EXPECT_NEAR(kin.states.at(2).meshRef, lag, 1e-15);
        const Point q = pitchPoint(doc, geo, kin, 2);
        const double e = 10 * tol / rb1;
        for (int i = 0; i <= 4; ++i) {
            Pose pose{doc, geo, kin, {pitch * i / 4}};
            const Side b = sideOf(pose, 2, flat2, q, far, step);
            const Contact ahead =
                compare(sideOf(pose, 1, flat1, q, far, step, e), b, q, near, 3 * tol);
            const Contact behind =
                compare(sideOf(pose, 1, flat1, q, far, step, -e), b, q, near, 3 * tol);
            EXPECT_NEAR(ahead.overlap, e * rb1, 3 * tol) << "pose " << i;
            EXPECT_LT(behind.overlap, 3 * tol) << "pose " << i;
            EXPECT_NEAR(behind.gap, e * rb1, 3 * tol) << "pose " << i;
        }
    }
}

TEST(Mesh, RackPairsMeshAtEveryTravel) {
    struct RackCase {
        int N;
        double x, module, alphaDeg, helixDeg, w;
    };
    for (const RackCase& c : {RackCase{15, 0, 2, 20, 0, 0.3}, RackCase{8, 0.55, 1, 20, 0, -1.2},
                              RackCase{40, -0.4, 3, 25, 0, 2.0}, RackCase{23, 0.2, 2, 20, 30, 0},
                              RackCase{12, 1.0, 1.5, 35, 0, 0.9}}) {
        SCOPED_TRACE(fmt::format("N {} x {} m {} alpha {} helix {}", c.N, c.x, c.module, c.alphaDeg,
                                 c.helixDeg));
        // A rack on a gear (the rack is the child), and a second gear on the rack.
        model::Document doc = trainWithRoot();
        auto setUp = [&](model::DesignObject& o) {
            o.module = c.module;
            o.pressureAngle = c.alphaDeg * kDeg;
            if (c.helixDeg > 0) {
                o.helix.form = model::HelixForm::Helical;
                o.helix.angle = c.helixDeg * kDeg;
            }
        };
        model::DesignObject& g1 = doc.objects.at(1);
        setUp(g1);
        g1.N = c.N;
        g1.shift = c.x;
        setUp(hang(doc, model::ObjectType::Rack, 1, model::Connection::Mesh, c.w));
        model::DesignObject& g3 =
            hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 47.3);
        setUp(g3);
        g3.N = c.N + 7;
        g3.shift = c.x / 2;
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const Kin kin = placeObjects(doc, geo);
        const double tol = geometry::fitTolerance(doc.settings.curveTolerance, c.module);
        const double mt = geo.objects.at(1).gear->m;
        const double step = 0.02 * mt, near = 2.6 * mt, far = near + 2.6 * mt;
        const std::vector<Point> flat1 = flatOutline(geo, 1), flat3 = flatOutline(geo, 3);
        const double pitch = 2 * kPi / c.N;
        for (const auto& [gear, rackChild, flat] : {std::tuple{ObjectId{1}, ObjectId{2}, &flat1},
                                                    std::tuple{ObjectId{3}, ObjectId{3}, &flat3}}) {
            const Point q = pitchPoint(doc, geo, kin, rackChild);
            for (int i = 0; i <= 16; ++i) {
                Pose pose{doc, geo, kin, {1.25 * pitch * i / 16}};
                const Contact ct =
                    compare(sideOf(pose, 2, {}, q, far, step),
                            sideOf(pose, gear, *flat, q, far, step), q, near, 3 * tol);
                EXPECT_LT(ct.overlap, 3 * tol) << "gear " << gear << " pose " << i;
                EXPECT_LT(ct.gap, 3 * tol) << "gear " << gear << " pose " << i;
            }
        }
    }
}

TEST(Mesh, RingPairsMeshAtEveryAngle) {
    struct RingCase {
        int Np, Nr;
        double xp, xr, module, alphaDeg, helixDeg;
        bool ringIsParent;
    };
    for (const RingCase& c :
         {RingCase{15, 30, 0, 0, 2, 20, 0, false}, RingCase{15, 30, 0, 0, 2, 20, 0, true},
          RingCase{12, 45, 0.3, 0.3, 1, 20, 0, true}, RingCase{20, 36, 0.2, 0.6, 1.5, 25, 0, false},
          RingCase{17, 60, 0, 0, 2, 20, 25, true}, RingCase{9, 40, 0.5, 0, 1, 20, 0, false}}) {
        SCOPED_TRACE(fmt::format("pinion {} ring {} x {}/{} m {} alpha {} helix {} ring parent {}",
                                 c.Np, c.Nr, c.xp, c.xr, c.module, c.alphaDeg, c.helixDeg,
                                 c.ringIsParent));
        model::Document doc =
            trainWithRoot(c.ringIsParent ? model::ObjectType::Internal : model::ObjectType::Gear);
        auto setUp = [&](model::DesignObject& o, int N, double x) {
            o.N = N;
            o.shift = x;
            o.module = c.module;
            o.pressureAngle = c.alphaDeg * kDeg;
            if (c.helixDeg > 0) {
                o.helix.form = model::HelixForm::Helical;
                o.helix.angle = c.helixDeg * kDeg;
            }
        };
        const ObjectId pinion = c.ringIsParent ? 2 : 1, ring = c.ringIsParent ? 1 : 2;
        setUp(doc.objects.at(1), c.ringIsParent ? c.Nr : c.Np, c.ringIsParent ? c.xr : c.xp);
        setUp(hang(doc, c.ringIsParent ? model::ObjectType::Gear : model::ObjectType::Internal, 1,
                   model::Connection::Mesh, 0.9),
              c.ringIsParent ? c.Np : c.Nr, c.ringIsParent ? c.xp : c.xr);
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const Kin kin = placeObjects(doc, geo);
        const double tol = geometry::fitTolerance(doc.settings.curveTolerance, c.module);
        const double mt = geo.objects.at(pinion).gear->m;
        const double step = 0.02 * mt, near = 2.6 * mt, far = near + 2.6 * mt;
        const std::vector<Point> flatP = flatOutline(geo, pinion), flatR = flatOutline(geo, ring);
        const Point q = pitchPoint(doc, geo, kin, 2);
        const double pitch = 2 * kPi / (c.ringIsParent ? c.Nr : c.Np);
        for (int i = 0; i <= 20; ++i) {
            Pose pose{doc, geo, kin, {1.25 * pitch * i / 20}};
            const Contact ct = compare(sideOf(pose, ring, flatR, q, far, step),
                                       sideOf(pose, pinion, flatP, q, far, step), q, near, 3 * tol);
            EXPECT_LT(ct.overlap, 3 * tol) << "pose " << i;
            EXPECT_LT(ct.gap, 3 * tol) << "pose " << i;
        }
    }
}

// Shifts so negative that no working pressure angle closes the backlash: the
// pair is brought together until its outlines touch, never overlapping, with
// no negative angle or contact ratio, and a plain warning on the child.
TEST(Mesh, ShiftsThatCannotMeshTouchWithoutOverlapping) {
    for (const PairCase& c : {PairCase{{20, -0.5}, {20, -0.5}}, PairCase{{12, -0.8}, {30, -0.6}, 1},
                              PairCase{{18, -0.6}, {22, -0.6}, 3, 14.5, 0, 2.2}}) {
        SCOPED_TRACE(caseName(c));
        const model::Document doc = externalTrain(c);
        GeometryCache cache;
        const Geo geo = computeLayout(doc, cache);
        const Kin kin = placeObjects(doc, geo);
        const PairRecord& pr = geo.pairs.at(2);
        EXPECT_GE(pr.alphaW, 0);
        EXPECT_GE(pr.contactRatio, 0);
        ASSERT_TRUE(geo.warnings.count(2));
        const auto& w = geo.warnings.at(2);
        EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const std::string& s) {
            return s.rfind("These profile shifts cannot mesh: ", 0) == 0;
        }));
        const double tol = geometry::fitTolerance(doc.settings.curveTolerance, c.module);
        const double mt = geo.objects.at(1).gear->m;
        const Point q = pitchPoint(doc, geo, kin, 2);
        const std::vector<Point> flat1 = flatOutline(geo, 1), flat2 = flatOutline(geo, 2);
        const double step = 0.02 * mt, near = 2.6 * mt, far = near + 2.6 * mt;
        const double pitch = 2 * kPi / c.g1.N;
        int touches = 0;
        for (int i = 0; i <= 24; ++i) {
            Pose pose{doc, geo, kin, {1.25 * pitch * i / 24}};
            const Contact ct = compare(sideOf(pose, 1, flat1, q, far, step),
                                       sideOf(pose, 2, flat2, q, far, step), q, near, 3 * tol);
            EXPECT_LT(ct.overlap, 3 * tol) << "pose " << i;
            touches += ct.gap < 3 * tol;
        }
        EXPECT_GT(touches, 0);
    }
    // A shift sum that still meshes gets no such warning.
    const model::Document fine = externalTrain(PairCase{{20, -0.3}, {20, -0.3}});
    GeometryCache cache;
    const Geo geo = computeLayout(fine, cache);
    EXPECT_FALSE(geo.warnings.count(2));
    EXPECT_GT(geo.pairs.at(2).alphaW, 0);
}

TEST(Mesh, APinionThatCannotFitTheRingSitsAtTheStandardDistance) {
    model::Document doc = trainWithRoot(model::ObjectType::Internal);
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0.4).shift =
        0.5;  // 15 teeth at +0.5 in a standard 30-tooth ring
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    const PairRecord& pr = geo.pairs.at(2);
    EXPECT_DOUBLE_EQ(pr.a, 15);
    EXPECT_DOUBLE_EQ(pr.alphaW, 20 * kDeg);
    EXPECT_GE(pr.contactRatio, 0);
    const auto& w = geo.warnings.at(2);
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const std::string& s) {
        return s.rfind("These profile shifts cannot mesh: ", 0) == 0;
    }));
}
