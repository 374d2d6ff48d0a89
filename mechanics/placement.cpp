// The placement pass with its rotation forms. One visit from the root, children
// in ascending id order, iterative so that a long train cannot exhaust the
// stack. Each object is placed from its parent's attach point and pair record,
// then given its rotation form from the parent's: the constants of the forms
// are chosen so that tooth faces space along every line of centres, and the
// take of each mesh puts the loaded flanks in contact.
#include <algorithm>
#include <cmath>

#include "mechanics/kinematics.h"
#include "mechanics/planetary.h"

namespace tw::mechanics {

namespace {

using model::DesignObject;
using model::Document;

constexpr double kPi = geometry::kPi;

// A negative drive count gives an empty gain list instead of a huge allocation.
Form constantForm(int n, double c) {
    return Form{std::vector<double>(std::max(0, n), 0.0), c};
}

// a·F + c.
Form scaled(const Form& f, double a, double c) {
    Form out{f.k, a * f.c + c};
    for (double& v : out.k) v *= a;
    return out;
}

Point dir(double a) {
    return {std::cos(a), std::sin(a)};
}

double tipRadius(const Geo& geo, ObjectId id) {
    auto it = geo.objects.find(id);
    return it == geo.objects.end() ? 0.0 : it->second.ra;
}

// Returns 0 for whatever carries neither a gear nor a ring profile, such as a rack; meshForm()
// then sets its tooth ratio to 0 instead of dividing by zero.
int teethOf(const ObjectGeometry& g) {
    if (g.gear) return g.gear->N;
    if (g.ring) return g.ring->N;
    return 0;
}

// Holds the state of one placement pass. The references and the slack pointer are borrowed and
// must outlive it. kin.drives, kin.dirs and kin.back have to be filled before run(), because the
// forms read them while the tree is walked.
struct Placer {
    const Document& doc;
    const Geo& geo;
    const Slack* slack;
    std::optional<DriveHand> hand;
    Kin kin;
    std::map<ObjectId, std::vector<ObjectId>> children;

    const ObjectGeometry* geometryOf(ObjectId id) const {
        auto it = geo.objects.find(id);
        return it == geo.objects.end() ? nullptr : &it->second;
    }
    const PairRecord* pairOf(ObjectId id) const {
        auto it = geo.pairs.find(id);
        return it == geo.pairs.end() ? nullptr : &it->second;
    }

    // Marks the object turned by hand and its ancestors, stopping short of the root. In these
    // meshes the child drives the parent, so meshForm() flips the loaded flank for them.
    void buildBack(const std::optional<DriveHand>& hand) {
        if (!hand) return;
        ObjectId id = hand->id;
        // The parents chain is sound (the reader guarantees it); the bound only
        // keeps a broken document from looping here.
        for (size_t steps = 0; steps <= doc.objects.size(); ++steps) {
            auto it = doc.objects.find(id);
            if (it == doc.objects.end() || id == doc.rootId) break;
            kin.back.insert(id);
            if (!it->second.parentId) break;
            id = *it->second.parentId;
        }
    }

    // Position of a child from its parent's state (steps of the placement pass).
    void position(ObjectState& s, const DesignObject& o, const ObjectState& parent) {
        const Point P{parent.attach.x, parent.attach.y};
        s.x = P.x;
        s.y = P.y;
        // An axle child shares the parent's axis, so only its level changes; a mesh child stays on
        // the parent's level and moves away by the pair's centre distance.
        if (o.connection == model::Connection::Axle) {
            s.level = parent.level + 1;
            return;
        }
        s.level = parent.level;
        const PairRecord* pr = pairOf(o.id);
        // Without a pair record the child stays on the parent's attach point, and meshForm() lets
        // it turn exactly as the parent does.
        if (!pr) return;
        const double w = o.angle;
        switch (pr->kind) {
            case PairKind::External:
            case PairKind::RingChild:
            case PairKind::RingParent: {
                const Point c = P + pr->a * dir(w);
                s.x = c.x;
                s.y = c.y;
                break;
            }
            // ex runs along the rack and ey points back at the gear. With w = -π/2 the rack lies
            // below the gear, ex is (1, 0) and ey is (0, 1), the same axes visit() gives a rack
            // that has no frame yet.
            case PairKind::RackChild: {
                RackFrame f;
                f.O = P + pr->a * dir(w);
                f.psi = w;
                f.ex = dir(w + kPi / 2);
                f.ey = dir(w + kPi);
                s.x = f.O.x;
                s.y = f.O.y;
                s.rack = f;
                break;
            }
            // On a rack the child's angle field is a distance along ex, not an angle. The psi
            // stored here goes into the gear's rotation constant, so position() has to run before
            // meshForm().
            case PairKind::RackParent: {
                if (!parent.rack) break;
                const RackFrame& f = *parent.rack;
                const Point c = f.O + o.angle * f.ex + pr->a * f.ey;
                s.x = c.x;
                s.y = c.y;
                s.psi = f.psi;
                break;
            }
        }
    }

    // The form a mesh child takes from its parent, with its take and flank.
    Form meshForm(ObjectState& s, const DesignObject& o, const ObjectState& parent) {
        const Form& P = parent.attach.rot;
        const PairRecord* pr = pairOf(o.id);
        s.meshChild = true;
        if (!pr) {
            s.flank = 1;
            return P;
        }
        const double sBack = kin.back.count(o.id) ? -1.0 : 1.0;
        // Only the sign of the parent's rate matters, and a parent at rest counts as turning
        // forwards, so the loaded flank is defined even then.
        const double rate = formRate(P, kin.dirs);
        const double sigma = rate < 0 ? -1.0 : 1.0;
        const double w = o.angle;
        const ObjectGeometry* pg = geometryOf(parent.id);
        const ObjectGeometry* cg = geometryOf(o.id);
        // The counts are held as doubles so that NP / NC below is not cut down to a whole number.
        const double NP = pg ? teethOf(*pg) : 0;
        const double NC = cg ? teethOf(*cg) : 0;

        // The driven wheel lags behind its ideal angle by the play. An external child turns
        // against its parent, so for a forward parent the lag is a positive offset; in a ring pair
        // both turn the same way and it is negative. Rack pairs get no reference take.
        double loadDir = 0;
        switch (pr->kind) {
            case PairKind::External:
                loadDir = sBack * sigma;
                break;
            case PairKind::RingChild:
            case PairKind::RingParent:
                loadDir = -sBack * sigma;
                break;
            case PairKind::RackChild:
            case PairKind::RackParent:
                loadDir = 0;
                break;
        }
        const double b = pr->lag.value_or(0.0);
        const double ref = loadDir * b;
        double t = ref;
        // A take from the lost-motion state replaces the fully loaded one, so the child can also
        // rest somewhere inside its play.
        if (slack) {
            if (auto it = slack->takes.find(o.id); it != slack->takes.end()) t = it->second;
        }
        s.meshLag = b;
        s.meshRef = ref;
        // Flank 0 means the teeth float between both flanks. With b = 0.01 and ref = 0.01, a take
        // of 0.004 gives 0, 0.01 gives 1 and -0.01 gives -1. The small relative margin keeps a
        // take that equals the play up to rounding in contact.
        if (b > 1e-9 && std::abs(t) < b * (1 - 1e-9))
            s.flank = 0;
        else
            s.flank = t * ref >= 0 ? 1 : -1;

        const double q = NC > 0 ? NP / NC : 0;
        switch (pr->kind) {
            // When the parent stands at w, the q terms cancel and the child stands at w + π +
            // π/NC: half a tooth pitch off the line of centres, so a space faces the parent's
            // tooth. For 20 and 40 teeth, one parent pitch of 2π/20 turns the child by -2π/40, one
            // pitch of its own.
            case PairKind::External:
                return scaled(P, -q, w + kPi + (NC > 0 ? kPi / NC : 0) + q * w + t);
            // The pitch point lies at w + π from both centres here, and at w when the ring is the
            // parent. Wheel and ring stand at that same angle together, with no half pitch added.
            case PairKind::RingChild:
                return scaled(P, q, w + kPi - q * (w + kPi) + t);
            case PairKind::RingParent:
                return scaled(P, q, w - q * w + t);
            // This form is a travel, not an angle: r·(P - w), zero when the parent stands at w.
            // With r = 20, a turn of 0.1 moves the rack by 2.
            case PairKind::RackChild: {
                const double r = pg ? pg->r : 0;
                return scaled(P, r, -r * w);
            }
            // The rack's attach rotation is constant, so the motion has to come from its travel.
            // Dividing by r turns it back into an angle, and a wheel without a radius simply
            // stands still at psi.
            case PairKind::RackParent: {
                const double r = cg ? cg->r : 0;
                if (!(r > 0)) return constantForm(kin.drives, s.psi);
                return scaled(parent.travel, 1 / r, s.psi - o.angle / r);
            }
        }
        return P;
    }

    // The stretch of a rack to show: it follows the gears meshing with it.
    geometry::RackWindow window(const DesignObject& o) const {
        geometry::RackWindowInput in;
        const ObjectGeometry* g = geometryOf(o.id);
        in.pitch = g && g->rack ? g->rack->p : kPi * model::transverse(o).m;
        in.teeth = o.teeth;
        in.mode = o.display;
        in.endMargin = o.endMargin;
        if (o.parentId && o.connection == model::Connection::Mesh)
            in.tipRadii.push_back(tipRadius(geo, *o.parentId));
        // Mesh children add both a contact position and a tip radius, while a mesh parent adds
        // only its tip radius, so the two lists need not match index by index.
        if (auto c = children.find(o.id); c != children.end()) {
            for (ObjectId id : c->second) {
                const DesignObject& child = doc.objects.at(id);
                if (child.connection != model::Connection::Mesh) continue;
                in.contacts.push_back(child.angle);
                in.tipRadii.push_back(tipRadius(geo, id));
            }
        }
        return geometry::rackWindow(in);
    }

    // A chain or belt set: the second wheel d along the set's direction; its
    // rotation keeps every roller (belt tooth) seated on both wheels.
    void wheelSet(ObjectState& s, const DesignObject& o, const Form& form) {
        const double psi = o.angle;
        s.psi = psi;
        s.rot = form;
        s.A = form;
        const ObjectGeometry* g = geometryOf(o.id);
        // Without a record or teeth on the second wheel there is no ratio to divide by, so both
        // wheels fall on the same centre and share one form.
        if (!g || !(g->NB > 0)) {
            s.bx = s.x;
            s.by = s.y;
            s.B = form;
            s.chainParam = scaled(form, -1, psi);
        } else {
            const geometry::ChainPath& path = g->path;
            const double q = g->NA / g->NB;
            s.bx = s.x + g->d * std::cos(psi);
            s.by = s.y + g->d * std::sin(psi);
            s.B = scaled(form, q,
                         psi + q * (path.phiT - psi) + path.phiT + (path.WA + path.L) * path.uB);
            s.chainParam = scaled(form, -1, psi - path.phiT);
        }
        // Replaces the attach point visit() set at the first wheel, so that children hang on the
        // second wheel and turn with it.
        s.attach.x = s.bx;
        s.attach.y = s.by;
        s.attach.rot = s.B;
    }

    // A planetary set turns its members from its input; children take the output member.
    void planetary(ObjectState& s, const DesignObject& o, const Form& form) {
        const ObjectGeometry* g = geometryOf(o.id);
        if (!g) {
            s.rot = form;
            s.attach.rot = form;
            return;
        }
        PlanetaryDrive drive{form, &kin, hand, std::nullopt};
        if (slack)
            if (auto it = slack->sets.find(o.id); it != slack->sets.end()) drive.take = it->second;
        s.planetary = planetaryRotation(doc, o, *g, drive);
        // Children follow whichever member is the output. The state is stored in s first because
        // memberForm() returns a reference into it.
        s.rot = memberForm(*s.planetary, s.planetary->outputMember);
        s.attach.rot = s.rot;
    }

    void visit(const DesignObject& o, const ObjectState* parent) {
        ObjectState s;
        s.id = o.id;
        s.type = o.type;
        Form form;
        if (!parent) {
            s.x = std::isfinite(o.x) ? o.x : 0;
            s.y = std::isfinite(o.y) ? o.y : 0;
            form = constantForm(kin.drives, 0);
            // The root follows the first drive one to one; with no drives the list is empty and it
            // stays at rest.
            if (!form.k.empty()) form.k[0] = 1;
        } else {
            position(s, o, *parent);
            // Only wheels add their angle as a fixed turn on the axle. Other types use the field
            // differently, a chain or belt set as the direction to its second wheel, so adding it
            // would twist their rotation.
            if (o.connection == model::Connection::Axle) {
                form = (s.type == ObjKind::Gear || s.type == ObjKind::Internal)
                           ? scaled(parent->attach.rot, 1, o.angle)
                           : parent->attach.rot;
            } else {
                form = meshForm(s, o, *parent);
            }
        }
        s.inForm = form;
        if (slack) {
            if (auto it = slack->phases.find(o.id); it != slack->phases.end()) s.phase = it->second;
        }
        // These are defaults for the switch below, which overrides them for the types whose
        // children attach elsewhere or turn differently.
        s.attach.x = s.x;
        s.attach.y = s.y;
        switch (s.type) {
            case ObjKind::Gear:
            case ObjKind::Internal:
                s.rot = form;
                s.attach.rot = form;
                break;
            case ObjKind::Rack:
                if (!s.rack) s.rack = RackFrame{{s.x, s.y}, -kPi / 2, {1, 0}, {0, 1}, {}};
                s.rack->window = window(o);
                s.travel = form;
                // A rack slides without turning, so axle children get a rotation of zero while
                // mesh children read travel instead.
                s.attach.rot = constantForm(kin.drives, 0);
                break;
            case ObjKind::Planetary:
                planetary(s, o, form);
                break;
            case ObjKind::Chain:
            case ObjKind::Belt:
                wheelSet(s, o, form);
                break;
        }
        // The state is stored last, after the final use of parent, which points into the same
        // container.
        kin.order.push_back(o.id);
        kin.states.emplace(o.id, std::move(s));
    }

    void run() {
        auto root = doc.objects.find(doc.rootId);
        if (root == doc.objects.end()) return;
        children = model::childIndex(doc);
        // Depth first, children in ascending id order; each entry carries its parent.
        std::vector<std::pair<ObjectId, ObjectId>> stack{{doc.rootId, 0}};
        while (!stack.empty()) {
            const auto [id, parentId] = stack.back();
            stack.pop_back();
            if (kin.states.count(id)) continue;  // a broken tree never visits twice
            auto it = doc.objects.find(id);
            if (it == doc.objects.end()) continue;
            const ObjectState* parent = nullptr;
            if (id != doc.rootId) {
                auto ps = kin.states.find(parentId);
                if (ps == kin.states.end()) continue;
                parent = &ps->second;
            }
            visit(it->second, parent);
            // Pushing in reverse makes the smallest id come off the stack first: children 3, 5, 8
            // are pushed as 8, 5, 3, and the whole branch of 3 is placed before 5.
            if (auto c = children.find(id); c != children.end())
                for (auto ci = c->second.rbegin(); ci != c->second.rend(); ++ci)
                    if (*ci != doc.rootId) stack.push_back({*ci, id});
        }
    }
};

}  // namespace

Kin placeObjects(const model::Document& doc, const Geo& geo,
                 const std::vector<std::optional<double>>& driveDirs,
                 const std::optional<DriveHand>& driveHand, const Slack* slack) {
    Placer p{doc, geo, slack, driveHand, {}, {}};
    p.kin.drives = static_cast<int>(doc.drives.size());
    for (size_t j = 0; j < doc.drives.size(); ++j) {
        const double rpm = doc.drives[j].rpm;
        p.kin.rpms.push_back(rpm);
        // driveDirs may be shorter than the drive list or have gaps; such a drive takes the sign
        // of its own rpm.
        const bool hasDir = j < driveDirs.size() && driveDirs[j];
        p.kin.dirs.push_back(hasDir ? *driveDirs[j] : rpm);
    }
    p.buildBack(driveHand);
    p.run();
    // A member of a local is not moved implicitly on return, so std::move avoids copying all the
    // states.
    return std::move(p.kin);
}

}  // namespace tw::mechanics
