// The load walk. One pass in visit order (parents before children): each
// object's entry is made from the torque its parent handed it, then its links
// hand a share of its output torque on to each child. Tooth forces use the
// working radii (base radius over the cosine of the working pressure angle),
// so that a shifted pair passes on exactly the torque its speeds allow.
#include "mechanics/loads.h"

#include <cmath>

#include <fmt/format.h>

namespace tw::mechanics {

namespace {

constexpr double kPi = geometry::kPi;

// The sign of rpm is kept, so a drive turning backwards gives a negative speed; 60 rpm becomes
// about 6.283 rad/s.
double omega(double rpm) {
    return rpm * 2 * kPi / 60;
}

// The pointer looks into `kin` and is null for an object that was not placed; the walk uses that
// to stop early when the root has no state.
const ObjectState* stateOf(const Kin& kin, ObjectId id) {
    auto it = kin.states.find(id);
    return it == kin.states.end() ? nullptr : &it->second;
}

const ObjectGeometry* geometryOf(const Geo& geo, ObjectId id) {
    auto it = geo.objects.find(id);
    return it == geo.objects.end() ? nullptr : &it->second;
}

// a / b, or 0 where b is no usable length: a broken wheel carries nothing
// rather than an infinite force.
double over(double a, double b) {
    // The comparison is false for NaN as well, so zero, negative, NaN and infinite divisors all
    // end in 0; `a` itself is not checked.
    return b > 0 && std::isfinite(b) ? a / b : 0.0;
}

// Runs over the children twice: first to add up the explicit shares and count the children without
// one, then to give each child its value. Every id must exist in the document, since `at` throws
// otherwise.
std::map<ObjectId, double> sharesOf(const model::Document& doc,
                                    const std::vector<ObjectId>& children) {
    std::map<ObjectId, double> out;
    double fixed = 0;
    size_t free = 0;
    for (ObjectId id : children) {
        const std::optional<double>& s = doc.objects.at(id).loadShare;
        if (s)
            fixed += *s;
        else
            ++free;
    }
    // With one explicit share of 0.5 and two free children, each free child gets 0.25. Explicit
    // shares that already pass 1 leave 0 for the free ones, never a negative share.
    const double each = free ? std::max(0.0, 1 - fixed) / static_cast<double>(free) : 0.0;
    double sum = 0;
    for (ObjectId id : children) {
        const std::optional<double>& s = doc.objects.at(id).loadShare;
        out[id] = s ? *s : each;
        sum += out[id];
    }
    // Shares are scaled to sum to 1 when they exceed it, or when all are explicit and nobody is
    // left to take the rest: 0.2 and 0.2 become 0.5 each, while 0.8, 0.6 and one free child become
    // 0.571, 0.429 and 0. The 1e-9 keeps rounding from triggering this, and the test for a
    // positive sum avoids dividing by zero when every share is 0.
    if (sum > 1 + 1e-9 || (free == 0 && sum > 0))
        for (auto& [id, v] : out) v /= sum;
    return out;
}

// The member a planetary set is driven through ("sun" when no member has the input role).
std::string inputMember(const model::Roles& r) {
    // If several members carry the input role, the first in the order sun, carrier, ring wins.
    if (r.sun == model::Role::Input) return "sun";
    if (r.carrier == model::Role::Input) return "carrier";
    if (r.ring == model::Role::Input) return "ring";
    return "sun";
}

// The member computed from the others: the last whose role is neither given nor held.
std::string outputMemberOf(const model::Roles& r) {
    // Later matches overwrite earlier ones. With the sun as input and the ring fixed only the
    // carrier matches; if no member matches, the ring stays as the default.
    std::string out = "ring";
    for (const auto& [name, role] : {std::pair<const char*, const model::Role&>{"sun", r.sun},
                                     {"carrier", r.carrier},
                                     {"ring", r.ring}})
        if (role != model::Role::Input && role != model::Role::Fixed && role != model::Role::Input2)
            out = name;
    return out;
}

// Any name other than "sun" or "carrier" reads the ring, so callers must pass one of the three
// member names.
double memberOf(const MemberTorques& m, const std::string& name) {
    return name == "sun" ? m.sun : name == "carrier" ? m.carrier : m.ring;
}

const Form* memberFormOf(const ObjectState& s, const std::string& name) {
    if (!s.planetary) return nullptr;
    const PlanetaryState& p = *s.planetary;
    return name == "sun" ? &p.sun : name == "carrier" ? &p.carrier : &p.ring;
}

// The sun's working radius in metres, where the set's geometry gives one.
double sunWorkingRadius(const ObjectGeometry* g) {
    // The 0 returned for missing geometry is later used as a divisor in `over`, which turns it
    // into a planet force of 0.
    if (!g || !g->set || !g->set->sun) return 0;
    return over(g->set->sun->rb, std::cos(g->set->alphaW)) / 1000;
}

// Holds references to its inputs, so it must not outlive them; only `rec` is owned, and it is
// filled by `run` and then moved out.
struct LoadWalk {
    const model::Document& doc;
    const Geo& geo;
    const Kin& kin;
    LoadRecord rec;

    // Working radius in metres of a gear or ring gear in a mesh of working angle alphaW.
    double workingRadius(ObjectId id, double alphaW) const {
        const ObjectGeometry* g = geometryOf(geo, id);
        return g ? over(g->rb, std::cos(alphaW)) / 1000 : 0.0;
    }
    // Used for rack meshes in place of the working radius: a gear rolls on its own pitch circle
    // against a rack, whatever its profile shift.
    double pitchRadius(ObjectId id) const {
        const ObjectGeometry* g = geometryOf(geo, id);
        return g ? g->r / 1000 : 0.0;
    }

    // Treats the incoming torque as acting on the first wheel and hands the second wheel's torque
    // on to the children. Missing geometry leaves both radii at 0, and `over` then makes the
    // results 0 instead of failing.
    void wheelSet(LoadEntry& e, const model::DesignObject& o) const {
        const ObjectGeometry* g = geometryOf(geo, o.id);
        double rA = 0, rB = 0;
        if (g && g->kind == ObjKind::Chain) {
            if (g->sprockets[0]) rA = g->sprockets[0]->R;
            if (g->sprockets[1]) rB = g->sprockets[1]->R;
        } else if (g) {
            if (g->pulleys[0]) rA = g->pulleys[0]->R;
            if (g->pulleys[1]) rB = g->pulleys[1]->R;
            // On a flat belt the pull acts at the middle of the belt's thickness, so both lever
            // arms grow by half of it.
            if (g->flat && g->belt) {
                rA += g->belt->back / 2;
                rB += g->belt->back / 2;
            }
        }
        rA /= 1000;
        rB /= 1000;
        // Uses the magnitude, so tension is never negative whichever way the torque acts: 10 N·m
        // on a 50 mm radius gives 200 N, and the shaft load below then comes to 400 N.
        e.tension = over(std::abs(e.Tin), rA);
        // The second wheel turns at NA/NB of the first, so it takes the torque
        // at NB/NA and the set passes power on unchanged. For a chain this is
        // not the pitch-radius ratio: over each link's engagement the chain's
        // lever arm swings, and its mean torque ratio is the speed ratio.
        if (g && g->NA > 0 && g->NB > 0)
            e.TB = e.Tin * g->NB / g->NA;
        else
            e.TB = over(e.Tin * rB, rA);
        e.shaftLoad = 2 * *e.tension;
        e.Tout = *e.TB;
    }

    // Member torques from the input, what a second drive must supply, the output torque.
    void planetary(LoadEntry& e, const model::DesignObject& o, const ObjectState& s) {
        const double Ns = o.sunN, Nr = o.ringN;
        const double q = Ns > 0 ? Nr / Ns : 0.0;
        // The three factors sum to zero, which is the static torque balance of the set. With 20
        // sun and 60 ring teeth q is 3 and the factors are 1, -4 and 3, so 10 N·m into the sun
        // gives -40 on the carrier and 30 on the ring.
        const MemberTorques factor{1, -(1 + q), q};
        const std::string input = inputMember(o.roles);
        const double f = memberOf(factor, input);
        // The input member's factor is divided out so that this member ends up with exactly `Tin`.
        // The factor is 0 when the ring is the input and q is 0, and all member torques are then
        // 0.
        const double base = f != 0 ? e.Tin / f : 0.0;
        MemberTorques m{base * factor.sun, base * factor.carrier, base * factor.ring};
        e.members = m;
        // The member chosen by the kinematics takes precedence, so loads and speeds agree on the
        // output; the roles decide only when there is no planetary state.
        e.outputMember = s.planetary ? s.planetary->outputMember : outputMemberOf(o.roles);
        const double planets = std::max(1, o.planets);
        // The sun's tooth force is split evenly over the planets: 10 N·m at a 20 mm working radius
        // with 3 planets gives about 167 N each.
        e.planetForce = over(std::abs(m.sun), sunWorkingRadius(geometryOf(geo, o.id)) * planets);
        for (const auto& [name, role] :
             {std::pair<std::string, const model::Role&>{"sun", o.roles.sun},
              {"carrier", o.roles.carrier},
              {"ring", o.roles.ring}}) {
            if (role != model::Role::Input2) continue;
            // Starts at 1 because drive 1 is the source of the load and not something to be solved
            // for; its entry must not be overwritten here.
            for (size_t j = 1; j < doc.drives.size() && j < rec.drives.size(); ++j) {
                const model::DriveTarget& t = doc.drives[j].target;
                if (t.objectId != o.id || t.member != name) continue;
                const Form* form = memberFormOf(s, name);
                const double w = form ? omega(formRate(*form, kin.rpms)) : 0.0;
                const double T = memberOf(m, name);
                // Both figures keep their signs, so the power is negative when the member turns
                // against its torque.
                const RequiredLoad req{T, T * w};
                rec.drives[j].required = req;
                rec.drives[j].torque = req.torque;
                rec.drives[j].power = req.power;
            }
        }
        // The member torques act on the set from outside, so what the set delivers is the
        // opposite: -40 N·m on the carrier hands +40 to the children.
        e.Tout = -memberOf(m, e.outputMember);
    }

    // The angular speed the object's incoming torque turns at, rad/s.
    double speedOf(const model::DesignObject& o, const ObjectState& s) const {
        // The speed has to belong to the same shaft that `Tin` acts on, or the power would be
        // wrong. That is the driven-in wheel of a chain or belt and the input member of a
        // planetary set; a driven rack receives a force instead, so it reports 0.
        switch (s.type) {
            case ObjKind::Rack:
                return 0;
            case ObjKind::Chain:
            case ObjKind::Belt:
                return omega(formRate(s.A, kin.rpms));
            case ObjKind::Planetary: {
                const Form* f = memberFormOf(s, inputMember(o.roles));
                return omega(formRate(f ? *f : s.inForm, kin.rpms));
            }
            case ObjKind::Gear:
            case ObjKind::Internal:
                return omega(objectRpm(s, kin.rpms));
        }
        return 0;
    }

    // The helix of a mesh: the parent's when it has teeth of its own, else the child's.
    void toothForces(LoadLink& l, const model::DesignObject& parent,
                     const model::DesignObject& child, double alphaW) const {
        const bool parentMeshes = parent.type == model::ObjectType::Gear ||
                                  parent.type == model::ObjectType::Internal ||
                                  parent.type == model::ObjectType::Rack;
        const model::DesignObject& m = parentMeshes ? parent : child;
        const double beta = model::transverse(m).beta;
        // `Ft` must already be set, as `link` does in every mesh case before calling this.
        const double Ft = *l.Ft;
        l.Fr = Ft * std::tan(alphaW);
        // For 1000 N tangential, a 20° working angle and a 15° helix, Fr is about 364 N and Fa
        // about 268 N. Forms other than plain helical report 0 here.
        l.Fa = m.helix.form == model::HelixForm::Helical ? Ft * std::tan(beta) : 0.0;
        l.balanced = m.helix.form == model::HelixForm::Double ||
                     m.helix.form == model::HelixForm::Herringbone;
        // Kept apart from `Fa` because the teeth of a double helical gear still bear the axial
        // component although the two halves cancel on the shaft. In the example above Fn comes to
        // about 1097 N for either form.
        const double axial = Ft * std::tan(beta);
        l.Fn = std::sqrt(Ft * Ft + l.Fr * l.Fr + axial * axial);
    }

    // Works out what one child receives. The torque is returned in the link, while a force for a
    // rack child comes back through `childFin`, which is 0 in every other case.
    LoadLink link(const LoadEntry& e, const model::DesignObject& parent,
                  const model::DesignObject& child, double share, double& childFin) const {
        LoadLink l;
        l.childId = child.id;
        l.share = share;
        l.kind = child.connection.value_or(model::Connection::Mesh);
        childFin = 0;
        auto pr = geo.pairs.find(child.id);
        // Without a tooth mesh the child takes its share of the torque unchanged, and `Ft` stays
        // empty; `loadRows` relies on that to leave out the tooth forces.
        if (l.kind != model::Connection::Mesh || pr == geo.pairs.end()) {
            l.T = share * e.Tout;
            return l;
        }
        const PairRecord& p = pr->second;
        switch (p.kind) {
            case PairKind::RackChild:
                // A rack takes force, not torque, so `T` stays 0: 10 N·m on a 40 mm pitch radius
                // pushes the rack with 250 N.
                l.Ft = over(share * e.Tout, pitchRadius(parent.id));
                childFin = *l.Ft;
                break;
            case PairKind::RackParent:
                // The reverse step: a share of the force the rack received becomes torque again at
                // the child's pitch radius.
                l.Ft = share * e.Fin;
                l.T = *l.Ft * pitchRadius(child.id);
                break;
            case PairKind::External:
            case PairKind::RingChild:
            case PairKind::RingParent:
                // One tangential force acts on both wheels, so torque scales with the working
                // radii: 10 N·m at 25 mm gives 400 N, and 20 N·m on a child of 50 mm. The torque's
                // sign is passed on unchanged.
                l.Ft = over(share * e.Tout, workingRadius(parent.id, p.alphaW));
                l.T = *l.Ft * workingRadius(child.id, p.alphaW);
                break;
        }
        toothForces(l, parent, child, p.alphaW);
        return l;
    }

    void run() {
        const size_t drives = doc.drives.size();
        // Sized before the walk, since `planetary` writes the required loads of later drives
        // straight into these entries.
        rec.drives.assign(drives, DriveLoads{});
        double torque = 0, w1 = 0;
        if (drives > 0) {
            const model::Drive& d = doc.drives[0];
            // The magnitude is taken so that a reversed drive still gives a positive torque for a
            // positive load. In power mode, 1000 W at 1500 rpm (157.08 rad/s) gives about 6.37
            // N·m; a standing drive gives 0 instead of dividing by zero.
            w1 = std::abs(omega(d.rpm));
            if (d.load.mode == model::LoadMode::Power)
                torque = w1 > 1e-12 && stateOf(kin, doc.rootId) ? d.load.value / w1 : 0.0;
            else
                torque = d.load.value;
            rec.drives[0].torque = torque;
            rec.drives[0].power = torque * w1;
        }
        // Drive 1 already has its figures at this point, so `driveNote` can still show them
        // although no object gets an entry.
        if (!stateOf(kin, doc.rootId)) return;

        const std::map<ObjectId, std::vector<ObjectId>> children = model::childIndex(doc);
        // What each object receives from its parent, filled as the walk reaches it.
        struct Incoming {
            double T = 0, F = 0;
            std::optional<LoadLink> link;
        };
        std::map<ObjectId, Incoming> incoming;
        incoming[doc.rootId] = Incoming{torque, 0, std::nullopt};
        // Depends on parents coming before their children in `kin.order`: an object reached before
        // its parent has handed it anything finds no entry and is skipped, along with the subtree
        // it would have fed.
        for (ObjectId id : kin.order) {
            auto in = incoming.find(id);
            if (in == incoming.end()) continue;
            const model::DesignObject& o = doc.objects.at(id);
            const ObjectState& s = kin.states.at(id);
            LoadEntry e;
            e.Tin = in->second.T;
            e.Fin = in->second.F;
            // The link is moved out before the map entry is erased, because erasing invalidates
            // `in`.
            e.parentLink = std::move(in->second.link);
            incoming.erase(in);
            switch (s.type) {
                case ObjKind::Chain:
                case ObjKind::Belt:
                    wheelSet(e, o);
                    break;
                case ObjKind::Planetary:
                    planetary(e, o, s);
                    break;
                case ObjKind::Gear:
                case ObjKind::Internal:
                case ObjKind::Rack:
                    e.Tout = e.Tin;
                    break;
            }
            e.power = e.Tin * speedOf(o, s);
            if (auto c = children.find(id); c != children.end()) {
                std::vector<ObjectId> placed;
                // Only placed children take part, so the torque is shared among those that can
                // carry it. The root is left out so that it can never be fed as a child.
                for (ObjectId cid : c->second)
                    if (cid != doc.rootId && kin.states.count(cid)) placed.push_back(cid);
                const std::map<ObjectId, double> shares = sharesOf(doc, placed);
                for (ObjectId cid : placed) {
                    double fin = 0;
                    LoadLink l = link(e, o, doc.objects.at(cid), shares.at(cid), fin);
                    // The link is kept twice, as the child's `parentLink` and in the parent's
                    // `links`. The copy has to be made before the move on the next line empties
                    // `l`.
                    incoming[cid] = Incoming{l.T, fin, l};
                    e.links.push_back(std::move(l));
                }
            }
            rec.byId.emplace(id, std::move(e));
        }
    }
};

// Requires `l.Ft` to be set; both callers check it first. Signs are dropped because the rows show
// magnitudes.
void forceRows(std::vector<LoadRow>& rows, const LoadLink& l, const UnitContext& u) {
    rows.push_back(
        {false, "Tangential Ft", formatQuantity(std::abs(*l.Ft), Quantity::Force, u, 2)});
    rows.push_back({false, "Radial Fr", formatQuantity(std::abs(l.Fr), Quantity::Force, u, 2)});
    if (l.Fa != 0)
        rows.push_back({false, "Axial Fa", formatQuantity(std::abs(l.Fa), Quantity::Force, u, 2)});
    else if (l.balanced)
        rows.push_back({false, "Axial Fa", "balanced"});
    rows.push_back(
        {false, "Normal Fn (bearing)", formatQuantity(std::abs(l.Fn), Quantity::Force, u, 2)});
}

}  // namespace

// Counts every child of the parent, placed or not, so the figures can differ from the shares in a
// load record when some child could not be placed.
std::map<ObjectId, double> branchShares(const model::Document& doc, ObjectId parent) {
    return sharesOf(doc, model::childrenOf(doc, parent));
}

LoadRecord computeLoads(const model::Document& doc, const Geo& geo, const Kin& kin) {
    LoadWalk walk{doc, geo, kin, {}};
    walk.run();
    // A member of a local object is not moved implicitly on return, so the explicit move avoids
    // copying the whole record.
    return std::move(walk.rec);
}

std::vector<LoadRow> loadRows(const LoadRecord& forces, const model::DesignObject& obj,
                              const UnitContext& u) {
    std::vector<LoadRow> rows;
    auto it = forces.byId.find(obj.id);
    if (it == forces.byId.end()) return rows;
    const LoadEntry& e = it->second;
    auto torque = [&](double v) { return formatQuantity(std::abs(v), Quantity::Torque, u, 3); };
    auto force = [&](double v) { return formatQuantity(std::abs(v), Quantity::Force, u, 2); };
    auto percent = [&](double v) { return formatQuantity(v, Quantity::Percent, u, 1); };
    rows.push_back({true, "Loads", ""});
    if (obj.type == model::ObjectType::Rack) {
        // A rack without a parent mesh, such as one at the root, shows a force of 0.
        const double Ft = e.parentLink && e.parentLink->Ft ? *e.parentLink->Ft : 0.0;
        rows.push_back({false, "Force from pinion", force(Ft)});
    } else {
        rows.push_back({false, "Torque", torque(e.Tin)});
        rows.push_back({false, "Power", formatQuantity(std::abs(e.power), Quantity::Power, u, 2)});
    }
    // `tension` is filled only for chain and belt sets, as `members` below is only for planetary
    // ones, so their presence selects the rows.
    if (e.tension) {
        rows.push_back({false,
                        obj.type == model::ObjectType::Chain ? "Chain tension" : "Belt tension",
                        force(*e.tension)});
        rows.push_back({false, "Secondary wheel torque", torque(e.TB.value_or(0))});
        rows.push_back({false, "Shaft load (approx.)", force(e.shaftLoad.value_or(0))});
    }
    if (e.members) {
        rows.push_back({false, "Sun torque", torque(e.members->sun)});
        rows.push_back({false, "Carrier torque", torque(e.members->carrier)});
        rows.push_back({false, "Ring torque", torque(e.members->ring)});
        rows.push_back({false, "Force per planet mesh", force(e.planetForce.value_or(0))});
    }
    if (e.parentLink) {
        if (e.parentLink->Ft) {
            rows.push_back(
                {true, fmt::format("Tooth forces with parent #{}", obj.parentId.value_or(0)), ""});
            forceRows(rows, *e.parentLink, u);
        }
        // Shown for every object with a parent, including those joined without teeth; only the
        // root has no such row.
        rows.push_back({false, "Load share", percent(e.parentLink->share)});
    }
    for (const LoadLink& l : e.links) {
        // Children joined without a tooth mesh have no force to list here; their share appears in
        // their own block instead.
        if (!l.Ft) continue;
        rows.push_back({true, fmt::format("Tooth forces with child #{}", l.childId), ""});
        forceRows(rows, l, u);
        rows.push_back({false, "Share of torque", percent(l.share)});
    }
    return rows;
}

// Gives an empty string for an index out of range and for a later drive that no planetary member
// required anything of. Unlike the rows above, the values keep their signs.
std::string driveNote(const LoadRecord& forces, size_t index, const UnitContext& u) {
    if (index >= forces.drives.size()) return "";
    const DriveLoads& d = forces.drives[index];
    if (index == 0)
        return fmt::format("Input: {} · {}", formatQuantity(d.torque, Quantity::Torque, u, 3),
                           formatQuantity(d.power, Quantity::Power, u, 2));
    if (!d.required) return "";
    return fmt::format("Coupled to Drive 1: {} · {}",
                       formatQuantity(d.required->torque, Quantity::Torque, u, 3),
                       formatQuantity(d.required->power, Quantity::Power, u, 2));
}

}  // namespace tw::mechanics
