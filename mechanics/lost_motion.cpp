// The lost-motion run. Phases live in drive-1 angle so that every object of a
// train, whatever its ratio, is compared on one scale: a mesh child may sit
// anywhere within its band (half its play over its coefficient) around its
// parent's phase, and its take, the band offset times the coefficient, is what
// the placement pass adds to the child's form. Objects whose forms depend on
// more than drive 1 (behind a differential) have no phase and keep the plain
// kinematics, as does everything beyond them.
#include "mechanics/lost_motion.h"

#include <algorithm>
#include <cmath>

namespace tw::mechanics {

namespace {

double clampBand(double v, double centre, double lim) {
    return std::min(std::max(v, centre - lim), centre + lim);
}

std::optional<double> remembered(const std::map<ObjectId, double>& m, ObjectId id) {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

const ObjectState* stateOf(const Kin& kin, ObjectId id) {
    auto it = kin.states.find(id);
    return it == kin.states.end() ? nullptr : &it->second;
}

// Half the play of a child in drive-1 angle; axles, racks and play-free meshes have none.
double bandOf(const ObjectState& s, double k) {
    return s.meshChild ? s.meshLag / std::abs(k) : 0.0;
}

// What crossing a planetary set needs: the output member's coefficient, the
// band in drive-1 angle and the reference offset of output against input.
struct SetBand {
    double k = 0, gain = 0, lim = 0, seed = 0;
};

std::optional<SetBand> setBandOf(const ObjectState& s) {
    if (!s.planetary || s.planetary->setGain == 0) return std::nullopt;
    const std::optional<double> k = singleDriveCoefficient(s.rot);
    if (!k) return std::nullopt;
    const PlanetaryState& p = *s.planetary;
    SetBand b;
    b.k = *k;
    b.gain = p.setGain;
    b.lim = std::abs(p.setGain * p.setLag / *k);
    b.seed = p.setGain * p.setRef / *k;
    return b;
}

// The phases and takes of one run as they are being built.
struct Run {
    std::map<ObjectId, double> phases, setPhases, takes, sets;
};

struct Simulation {
    const model::Document& doc;
    const Kin& kin;
    const PlayMemory& play;

    std::optional<ObjectId> parentOf(ObjectId id) const {
        auto it = doc.objects.find(id);
        if (it == doc.objects.end()) return std::nullopt;
        return it->second.parentId;
    }

    // Walks from the hand object to the root, each parent clamped into its
    // child's band; gives the root's phase, or nothing when the walk fails.
    std::optional<double> handPass(Run& run, ObjectId handId, double handPhase) const {
        ObjectId c = handId;
        double phiC = handPhase;
        run.phases[c] = phiC;
        // A sound tree reaches the root in fewer steps than it has objects.
        for (size_t steps = 0; steps <= doc.objects.size(); ++steps) {
            if (c == doc.rootId) return phiC;
            const ObjectState* cs = stateOf(kin, c);
            const std::optional<ObjectId> p = parentOf(c);
            const ObjectState* ps = p ? stateOf(kin, *p) : nullptr;
            if (!cs || !ps) return std::nullopt;
            const std::optional<double> k = singleDriveCoefficient(cs->inForm);
            if (!k) return std::nullopt;
            const bool planetaryParent = ps->type == ObjKind::Planetary;
            double phiP = clampBand(
                remembered(planetaryParent ? play.setPhases : play.phases, *p).value_or(phiC), phiC,
                bandOf(*cs, *k));
            if (cs->meshChild) run.takes[c] = *k * (phiC - phiP);
            if (planetaryParent) {
                const std::optional<SetBand> b = setBandOf(*ps);
                if (!b) return std::nullopt;
                run.setPhases[*p] = phiP;
                const double in =
                    clampBand(remembered(play.phases, *p).value_or(phiP - b->seed), phiP, b->lim);
                if (b->lim != 0) run.sets[*p] = b->k * (phiP - in) / b->gain;
                phiP = in;
            }
            run.phases[*p] = phiP;
            c = *p;
            phiC = phiP;
        }
        return std::nullopt;
    }

    // The output side of a planetary set from its input side, within the set's band.
    void crossForwards(Run& run, const ObjectState& s, double in) const {
        const std::optional<SetBand> b = setBandOf(s);
        if (!b) return;  // its subtree keeps the plain kinematics
        const double out =
            clampBand(remembered(play.setPhases, s.id).value_or(in + b->seed), in, b->lim);
        if (b->lim != 0) run.sets[s.id] = b->k * (out - in) / b->gain;
        run.setPhases[s.id] = out;
    }

    // From the root down, in visit order (parents before children): each
    // object without a phase takes its remembered one, or its loaded flank,
    // clamped into its parent's band.
    void forwardPass(Run& run, double rootPhase) const {
        run.phases.emplace(doc.rootId, rootPhase);
        for (ObjectId id : kin.order) {
            const ObjectState& s = kin.states.at(id);
            auto own = run.phases.find(id);
            if (own == run.phases.end()) {
                const std::optional<ObjectId> p = parentOf(id);
                const ObjectState* ps = p ? stateOf(kin, *p) : nullptr;
                if (!ps) continue;
                const auto& parentPhases =
                    ps->type == ObjKind::Planetary ? run.setPhases : run.phases;
                auto pp = parentPhases.find(*p);
                if (pp == parentPhases.end()) continue;
                const std::optional<double> k = singleDriveCoefficient(s.inForm);
                if (!k) continue;
                const double parentPhase = pp->second;
                const double ref = parentPhase + s.meshRef / *k;
                const double phi = clampBand(remembered(play.phases, id).value_or(ref), parentPhase,
                                             bandOf(s, *k));
                if (s.meshChild) run.takes[id] = *k * (phi - parentPhase);
                own = run.phases.emplace(id, phi).first;
            }
            if (s.type == ObjKind::Planetary && !run.setPhases.count(id))
                crossForwards(run, s, own->second);
        }
    }
};

}  // namespace

bool lostMotionActive(const model::Document& doc) {
    if (!doc.settings.lostMotion) return false;
    return std::any_of(doc.objects.begin(), doc.objects.end(),
                       [](const auto& e) { return e.second.backlash > 0; });
}

std::optional<double> singleDriveCoefficient(const Form& f) {
    if (f.k.empty() || !(std::abs(f.k[0]) >= 1e-12)) return std::nullopt;
    for (size_t j = 1; j < f.k.size(); ++j)
        if (!(std::abs(f.k[j]) <= 1e-12)) return std::nullopt;
    return f.k[0];
}

Slack simulateLostMotion(const model::Document& doc, const Kin& kin, PlayMemory& play,
                         const std::vector<double>& thetas,
                         const std::optional<DriveHand>& driveHand,
                         std::optional<double> handPhase) {
    const Simulation sim{doc, kin, play};
    Slack slack;
    Run run;
    std::optional<double> rootPhase;
    if (driveHand && handPhase && std::isfinite(*handPhase)) {
        const ObjectState* hs = stateOf(kin, driveHand->id);
        if (hs && hs->type != ObjKind::Planetary) {
            rootPhase = sim.handPass(run, driveHand->id, *handPhase);
            if (rootPhase) {
                slack.theta = rootPhase;
                slack.handled = true;
            } else {
                run = Run{};  // a failed walk leaves no trace
            }
        }
    }
    if (!rootPhase) rootPhase = thetas.empty() ? 0.0 : thetas[0];
    if (stateOf(kin, doc.rootId)) sim.forwardPass(run, *rootPhase);

    slack.takes = std::move(run.takes);
    slack.sets = std::move(run.sets);
    slack.phases = run.phases;
    play.phases = std::move(run.phases);
    play.setPhases = std::move(run.setPhases);
    return slack;
}

bool refreshKinematics(const MotionState& st, std::optional<double> handPhase) {
    if (lostMotionActive(st.doc)) {
        Slack slack =
            simulateLostMotion(st.doc, st.kin, st.play, st.thetas, st.driveHand, handPhase);
        if (slack.theta && !st.thetas.empty()) st.thetas[0] = *slack.theta;
        st.slack = std::move(slack);
        st.kin = placeObjects(st.doc, st.geo, st.driveDirs, st.driveHand, &*st.slack);
        return true;
    }
    if (st.slack) {
        st.play.clear();
        st.slack.reset();
        st.kin = placeObjects(st.doc, st.geo, st.driveDirs, st.driveHand, nullptr);
        return false;
    }
    return true;
}

}  // namespace tw::mechanics
