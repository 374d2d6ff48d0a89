// Evaluating the rotation forms: the per-frame side of kinematics (forms at the
// drive angles, speeds, advancing the drives) and the readouts built on it (live
// contact points on the line of action, the heads-up lines).
#include <cmath>

#include <fmt/format.h>

#include "mechanics/kinematics.h"
#include "mechanics/planetary.h"
#include "mechanics/units.h"

namespace tw::mechanics {

namespace {

constexpr double kPi = geometry::kPi;

// Returns null for an id that was never placed, and callers test for that. The pointer refers into
// `kin.states`, so it is valid only while that entry exists.
const ObjectState* stateOf(const Kin& kin, ObjectId id) {
    auto it = kin.states.find(id);
    return it == kin.states.end() ? nullptr : &it->second;
}

}  // namespace

// Sums over the shorter of the two lists, so a form with more coefficients than there are angles
// still evaluates. With c = 1, k = {2, -3} and thetas = {0.5} the result is 1 + 2·0.5 = 2; the
// second drive adds nothing.
double evalForm(const Form& f, const std::vector<double>& thetas) {
    double v = f.c;
    const size_t n = std::min(f.k.size(), thetas.size());
    for (size_t j = 0; j < n; ++j) v += f.k[j] * thetas[j];
    return v;
}

double formRate(const Form& f, const std::vector<double>& rates) {
    double v = 0;
    const size_t n = std::min(f.k.size(), rates.size());
    for (size_t j = 0; j < n; ++j) v += f.k[j] * rates[j];
    return v;
}

// A rack moves by its `travel` form rather than `rot`, so it has no turning speed to report.
double objectRpm(const ObjectState& s, const std::vector<double>& rpms) {
    if (s.type == ObjKind::Rack) return 0;
    return formRate(s.rot, rpms);
}

// Resizing keeps the angles of drives that remain, starts added ones at 0 and drops surplus ones.
// Angles accumulate without being wrapped to one turn: a ratio such as 0.5 would make driven
// objects jump at a wrap, and the heads-up lines read whole revolutions from them. At 60 rpm, dt =
// 0.5 and speed 1, an angle grows by π.
void advanceDrives(const model::Document& doc, std::vector<double>& thetas, double dt,
                   double speed) {
    thetas.resize(doc.drives.size(), 0.0);
    for (size_t j = 0; j < doc.drives.size(); ++j)
        thetas[j] += doc.drives[j].rpm * 2 * kPi / 60 * dt * speed;
}

// Works in pitches along the closed loop of `count` elements. The loop is split into wheel A's arc
// [0, WA), a strand of length L, wheel B's arc [WA + L, WA + L + WB), and the strand back. With n
// = 10, WA = 3, L = 2, WB = 3 and q = 0.5, positions 0.5 to 2.5 and 5.5 to 7.5 count, giving 6.
int seatedCount(const ObjectGeometry& g, const ObjectState& s, const std::vector<double>& thetas) {
    const int n = g.count;
    if (n <= 0 || !(g.NA > 0)) return 0;
    // One pitch is 2π / NA of wheel A's rotation, so the division turns the chain's angle into a
    // shift counted in pitches.
    const double q = evalForm(s.chainParam, thetas) / (2 * kPi / g.NA);
    if (!std::isfinite(q)) return 0;
    const double WA = g.path.WA, L = g.path.L, WB = g.path.WB;
    int seated = 0;
    for (int i = 0; i < n; ++i) {
        double l = std::fmod(q + i, static_cast<double>(n));
        // `fmod` keeps the sign of its first argument, so a chain run backwards gives negative
        // positions; -0.5 in a loop of 10 becomes 9.5.
        if (l < 0) l += n;
        if (l < WA || (WA + L <= l && l < WA + L + WB)) ++seated;
    }
    return seated;
}

// Slot i belongs to the i-th entry of `kin.states`, which a map keeps in ascending id order, so
// readers must walk the same map to match slots to objects. Only the arrays that apply to an
// object's kind are written; its slots in the others hold no meaningful value for it.
void evalMotion(const Kin& kin, const std::vector<double>& thetas, Motion& out) {
    const size_t n = kin.states.size();
    out.rot.resize(n);
    out.travel.resize(n);
    out.A.resize(n);
    out.B.resize(n);
    out.chainParam.resize(n);
    size_t i = 0;
    for (const auto& [id, s] : kin.states) {
        switch (s.type) {
            case ObjKind::Rack:
                out.travel[i] = evalForm(s.travel, thetas);
                break;
            case ObjKind::Chain:
            case ObjKind::Belt:
                out.rot[i] = out.A[i] = evalForm(s.A, thetas);
                out.B[i] = evalForm(s.B, thetas);
                out.chainParam[i] = evalForm(s.chainParam, thetas);
                break;
            case ObjKind::Gear:
            case ObjKind::Internal:
            case ObjKind::Planetary:
                out.rot[i] = evalForm(s.rot, thetas);
                break;
        }
        ++i;
    }
}

// Evaluates the pair's engine in a local frame centred on gear G, then carries the result into the
// world. The pair is stored under the child's id; without that record, a parent, or a state for
// both objects, there is no result.
std::optional<LiveContacts> liveContacts(const model::Document& doc, const Geo& geo, const Kin& kin,
                                         ObjectId child, const std::vector<double>& thetas,
                                         double twist) {
    auto pit = geo.pairs.find(child);
    auto oit = doc.objects.find(child);
    if (pit == geo.pairs.end() || oit == doc.objects.end() || !oit->second.parentId)
        return std::nullopt;
    const PairRecord& pr = pit->second;
    const model::DesignObject& o = oit->second;
    const ObjectState* cs = stateOf(kin, child);
    const ObjectState* ps = stateOf(kin, *o.parentId);
    if (!cs || !ps) return std::nullopt;

    // The frame gear G and the direction x of the engine's +x axis in the world.
    const ObjectState* G = ps;
    // For external pairs and a rack child, G is the parent and the object's own angle is already
    // the frame direction. The other kinds change G, the direction, or both.
    double x = o.angle;
    switch (pr.kind) {
        case PairKind::External:
            break;
        case PairKind::RingChild:
            x = o.angle + kPi;
            break;
        case PairKind::RingParent:
            G = cs;
            break;
        case PairKind::RackChild:
            break;
        case PairKind::RackParent:
            G = cs;
            x = cs->psi;
            break;
    }
    const bool back = kin.back.count(child) != 0;
    const int f = cs->meshChild ? cs->flank : 1;
    // Each `!=` acts as an exclusive or: `back` flips the drive direction, and a negative flank
    // flips it again, so both together cancel out. A rate of zero counts as forward.
    const bool forward = ((formRate(G->rot, kin.dirs) >= 0) != back) != (f < 0);
    const double u = evalForm(G->rot, thetas) - x + twist;
    // The engine is always asked about one sense of rotation. The opposite sense is handled as a
    // mirror image, negating the angle here and y in `toWorld`; the two must change together.
    const double angle = forward ? u : -u;

    std::vector<ContactPoint> pts;
    LineOfAction line;
    if (const auto* ring = std::get_if<RingEngine>(&pr.engine)) {
        pts = ring->contactsLocal(angle, true);
        line = ring->lineOfActionLocal(true);
    } else if (const auto* ext = std::get_if<ExternalEngine>(&pr.engine)) {
        pts = ext->contacts(angle, true);
        line = ext->lineOfAction();
    } else if (const auto* rack = std::get_if<RackEngine>(&pr.engine)) {
        pts = rack->contacts(angle, true);
        line = rack->lineOfAction();
    }

    const Point centre{G->x, G->y};
    const double c = std::cos(x), s = std::sin(x);
    // Mirrors if needed, then rotates by x and shifts to G's centre. With x = π/2, the local point
    // (1, 2) lands at centre + (-2, 1) when forward, and at centre + (2, 1) when mirrored.
    auto toWorld = [&](Point p) {
        if (!forward) p.y = -p.y;
        return Point{centre.x + p.x * c - p.y * s, centre.y + p.x * s + p.y * c};
    };
    LiveContacts out;
    out.lineStart = toWorld(line.start);
    out.lineEnd = toWorld(line.end);
    // Flank 0 yields no contact points, yet the line of action is still returned.
    if (f != 0)
        for (const ContactPoint& p : pts) out.points.push_back(toWorld(p.p));
    return out;
}

namespace {

// Turned angle of a form in revolutions, as the heads-up lines write it.
std::string revText(const Form& f, const ObjectState& s, const std::vector<double>& thetas) {
    // A set phase replaces the drive angles, and only the first drive's coefficient scales it.
    // Otherwise the constant is taken off, so the reading is 0 when all drives are at 0. With k =
    // {-0.5} and an angle of 4π, it shows -1 turn.
    const double turned =
        s.phase ? (f.k.empty() ? 0.0 : f.k[0]) * *s.phase : evalForm(f, thetas) - f.c;
    return formatNumber(turned / (2 * kPi), 2);
}

}  // namespace

HudLines hudLines(const model::Document& doc, const Geo& geo, const Kin& kin,
                  const std::vector<double>& thetas, std::optional<ObjectId> selected,
                  bool threeD) {
    HudLines out;
    out.hint = threeD ? "wheel: zoom · drag: rotate · shift-drag: pan · double-click: fit"
                      : "wheel: zoom · drag: pan · double-click: fit";
    const model::DesignObject* sel = nullptr;
    if (selected)
        if (auto it = doc.objects.find(*selected); it != doc.objects.end()) sel = &it->second;
    const ObjectState* ss = sel ? stateOf(kin, sel->id) : nullptr;
    // A selection that is no longer in the document, or that has no state, falls back to the drive
    // lines just like no selection.
    if (!sel || !ss) {
        for (size_t j = 0; j < doc.drives.size(); ++j) {
            const double th = j < thetas.size() ? thetas[j] : 0.0;
            out.lines.push_back(fmt::format("D{} {} rev", j + 1, formatNumber(th / (2 * kPi), 2)));
        }
        return out;
    }
    const UnitContext units{doc.settings.unitSystem, doc.settings.scale, ""};
    auto objectLine = [&](ObjectId id) -> std::string {
        auto it = doc.objects.find(id);
        const ObjectState* s = stateOf(kin, id);
        if (it == doc.objects.end() || !s) return {};
        const model::DesignObject& o = it->second;
        switch (s->type) {
            case ObjKind::Gear:
            case ObjKind::Internal:
                return fmt::format("#{} {}T {} rev", id, o.N, revText(s->rot, *s, thetas));
            case ObjKind::Rack:
                return fmt::format("#{} rack travel {}", id,
                                   formatQuantity(evalForm(s->travel, thetas) - s->travel.c,
                                                  Quantity::Length, units, 1));
            case ObjKind::Planetary:
                return fmt::format("#{} {} {} rev", id,
                                   s->planetary ? s->planetary->outputMember : "ring",
                                   revText(s->rot, *s, thetas));
            case ObjKind::Chain:
            case ObjKind::Belt:
                return fmt::format("#{} B {} rev", id, revText(s->B, *s, thetas));
        }
        return {};
    };
    auto contactsOf = [&](ObjectId child) -> size_t {
        auto lc = liveContacts(doc, geo, kin, child, thetas);
        return lc ? lc->points.size() : 0;
    };

    switch (ss->type) {
        case ObjKind::Gear:
        case ObjKind::Internal:
        case ObjKind::Rack: {
            out.lines.push_back(objectLine(sel->id));
            bool meshes = false;
            size_t n = 0;
            // A mesh is looked up by its child, so the selected object's own id finds the mesh
            // with its parent, while the meshes below it are found through each child's id.
            if (sel->parentId && sel->connection == model::Connection::Mesh) {
                out.lines.push_back(objectLine(*sel->parentId));
                meshes = true;
                n += contactsOf(sel->id);
            }
            for (ObjectId c : model::childrenOf(doc, sel->id)) {
                auto it = doc.objects.find(c);
                if (it == doc.objects.end() || it->second.connection != model::Connection::Mesh)
                    continue;
                if (!stateOf(kin, c)) continue;
                out.lines.push_back(objectLine(c));
                meshes = true;
                n += contactsOf(c);
            }
            // An object in mesh gets this line even when the count is 0; one without any mesh gets
            // none.
            if (meshes)
                out.lines.push_back(
                    fmt::format("{} tooth pair{} in contact", n, n == 1 ? "" : "s"));
            break;
        }
        case ObjKind::Planetary: {
            auto git = geo.objects.find(sel->id);
            if (!ss->planetary || git == geo.objects.end()) break;
            const PlanetaryState& p = *ss->planetary;
            // All three members are read with the set's own state, so a phase on the set applies
            // to each member through that member's first coefficient.
            for (const char* m : {"sun", "carrier", "ring"})
                out.lines.push_back(
                    fmt::format("{} {} rev", m, revText(memberForm(p, m), *ss, thetas)));
            out.lines.push_back(
                fmt::format("{} contacts", planetContactCount(git->second, p, thetas, kin.dirs)));
            break;
        }
        case ObjKind::Chain:
        case ObjKind::Belt: {
            auto git = geo.objects.find(sel->id);
            if (git == geo.objects.end()) break;
            const ObjectGeometry& g = git->second;
            const std::string a = revText(ss->A, *ss, thetas), b = revText(ss->B, *ss, thetas);
            // A flat belt shows only the turns of its two wheels, with no tooth numbers and no
            // seated count.
            if (g.flat) {
                out.lines.push_back(fmt::format("A {} rev", a));
                out.lines.push_back(fmt::format("B {} rev", b));
                break;
            }
            out.lines.push_back(fmt::format("A {}T {} rev", sel->wheels[0].N, a));
            out.lines.push_back(fmt::format("B {}T {} rev", sel->wheels[1].N, b));
            out.lines.push_back(
                fmt::format("{} of {} {}", seatedCount(g, *ss, thetas), g.count,
                            ss->type == ObjKind::Chain ? "rollers seated" : "belt teeth engaged"));
            break;
        }
    }
    return out;
}

}  // namespace tw::mechanics
