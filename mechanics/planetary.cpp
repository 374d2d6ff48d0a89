// Planetary sets: geometry, rotation and the contact count of the planet meshes.
//
// The planets sit on whole tooth steps of 2π/(Ns + Nr) round the carrier: only
// there does a planet that meshes with the sun also find a ring space for its
// teeth. The step of each planet is worked out in integers; rounding the angle
// ratio in floating point lands a half step (10.5 steps for the 4th of four
// planets of a 12/30 set, say) on either side depending on the last bit.
#include "mechanics/planetary.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "geometry/numeric.h"
#include "model/limits.h"

namespace tw::mechanics {

namespace {

using model::DesignObject;

constexpr double kPi = geometry::kPi;

Form constantForm(int n, double c) {
    return Form{std::vector<double>(std::max(0, n), 0.0), c};
}

// a·F + b·G + c over forms of the same drive count.
Form combine(double a, const Form& f, double b, const Form& g, double c) {
    Form out;
    out.k.resize(std::max(f.k.size(), g.k.size()), 0.0);
    for (size_t j = 0; j < f.k.size(); ++j) out.k[j] += a * f.k[j];
    for (size_t j = 0; j < g.k.size(); ++j) out.k[j] += b * g.k[j];
    out.c = a * f.c + b * g.c + c;
    return out;
}

// A member profile as the set stores it, numbered like every stored record so
// that the solids cut from it are cached apart from every other profile's.
template <typename Profile>
std::shared_ptr<const Profile> stored(Profile p) {
    p.serial = nextRecordSerial();
    return std::make_shared<const Profile>(std::move(p));
}

PlanetarySet buildSet(int Ns, int Np, int Nr, int n, double m, double alpha, double xs, double xp,
                      double rim, double b, double tol) {
    PlanetarySet set;
    set.n = n;
    const geometry::PairGeometry pg = geometry::pairGeometry(Ns, Np, m, alpha, xs, xp, false);
    geometry::ExternalInput gin;
    gin.m = m;
    gin.alpha = alpha;
    gin.tipReduction = pg.k;
    gin.backlash = b / 2;
    gin.tol = tol;
    gin.N = Ns;
    gin.x = xs;
    set.sun = stored(geometry::externalProfile(gin));
    gin.N = Np;
    gin.x = xp;
    set.planet = stored(geometry::externalProfile(gin));
    set.sunPlanet = externalPair(set.sun, set.planet);
    set.alphaW = pg.alphaW;
    // The ring's shift gives the planet–ring mesh the same working angle as the
    // sun–planet mesh, so one planet centre suits both.
    // When the tooth counts do not add up that shift can be far outside what the
    // panel allows (76.6 for a 4-4-400 set), and the ring it cuts crosses itself
    // over and over: it is kept within the editing limits, like any shift.
    const double xr = xp + (geometry::involute(pg.alphaW) - geometry::involute(alpha)) * (Nr - Np) /
                               (2 * std::tan(alpha));
    set.xr = std::isfinite(xr) ? std::clamp(xr, model::limits::kShiftMin, model::limits::kShiftMax)
                               : 0.0;
    geometry::InternalInput rin;
    rin.N = Nr;
    rin.m = m;
    rin.alpha = alpha;
    rin.x = set.xr;
    rin.rim = rim / m;
    rin.backlash = b / 2;
    rin.tol = tol;
    rin.cutters.push_back({Np, xp});
    set.ring = stored(geometry::internalProfile(rin));
    set.planetRing = ringPair(set.planet, set.ring, m, alpha, xp, set.xr);
    set.a = set.sunPlanet.a;
    set.lagPlanet = set.sunPlanet.lag;
    set.lagRing = set.planetRing.lagRing;
    return set;
}

bool isMember(std::string_view m) {
    return m == "sun" || m == "carrier" || m == "ring";
}

const model::Role& roleOf(const model::Roles& r, std::string_view member) {
    if (member == "sun") return r.sun;
    if (member == "carrier") return r.carrier;
    return r.ring;
}

bool isKnownRole(model::Role role) {
    return role == model::Role::Input || role == model::Role::Fixed || role == model::Role::Input2;
}

}  // namespace

PlanetAngles planetAngles(int sunN, int ringN, int n) {
    PlanetAngles out;
    if (n < 1) return out;
    const long long S = static_cast<long long>(sunN) + ringN;
    out.angles.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // round(i·S/n), halves up, in integers: ⌊(2iS + n) / 2n⌋.
        const long long num = 2LL * i * S + n;
        const long long den = 2LL * n;
        const long long step = num / den;
        const double angle =
            S > 0 ? 2 * kPi * static_cast<double>(step) / static_cast<double>(S) : 0.0;
        out.angles.push_back(angle);
        if (std::abs(angle - i * 2 * kPi / n) > 1e-9) out.equal = false;
    }
    return out;
}

PlanetaryGeometry planetaryGeometry(const model::DesignObject& o, double tolerance,
                                    GeometryCache& cache) {
    PlanetaryGeometry out;
    ObjectGeometry& g = out.geometry;
    g.kind = ObjKind::Planetary;
    const model::Transverse t = model::transverse(o);
    const int Ns = o.sunN, Np = o.planetN, Nr = o.ringN, n = o.planets;
    const double alphaDeg = t.alpha * 180 / kPi;
    g.xs = o.autoShift ? geometry::noUndercutShift(Ns, alphaDeg) : 0.0;
    g.xp = o.autoShift ? geometry::noUndercutShift(Np, alphaDeg) : 0.0;
    const double rim = o.rim > 0 ? o.rim : 6;
    const double b = o.backlash / t.m;
    const std::string key =
        fmt::format("planetary|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", Ns, Np, Nr, n, keyNumber(t.m),
                    keyNumber(t.alpha), keyNumber(g.xs), keyNumber(g.xp), keyNumber(rim),
                    keyNumber(b), keyNumber(tolerance));
    g.set = cache.fetch<PlanetarySet>(
        key, [&] { return buildSet(Ns, Np, Nr, n, t.m, t.alpha, g.xs, g.xp, rim, b, tolerance); });
    const PlanetarySet& set = *g.set;
    g.xr = set.xr;
    g.a = set.a;
    const PlanetAngles pa = planetAngles(Ns, Nr, n);
    g.angles = pa.angles;
    g.equal = pa.equal;
    g.r = set.ring->r;
    g.ra = g.rOut = set.ring->rOut;
    g.rf = set.sun->rf;

    std::vector<std::string>& warn = out.warnings;
    if (!g.equal)
        warn.push_back(
            fmt::format("Planets can't be equally spaced: (Ns+Nr)/n = {:.2f} is not a whole number",
                        (static_cast<double>(Ns) + Nr) / std::max(1, n)));
    if (Nr != Ns + 2 * Np) warn.push_back("Ring teeth must equal sun + 2 × planet teeth");
    if (set.a + set.planet->ra > set.ring->rf + 1e-9)
        warn.push_back("Planet tips hit the bottom of the ring's tooth spaces");
    if (n > 1 && 2 * set.a * std::sin(kPi / n) - 2 * set.planet->ra < 0.5 * o.module)
        warn.push_back("Planets collide with each other");

    const double u = o.module;
    g.sunHoles = layoutHoles(cache, borePlan(o.sunHole), geometry::ScrewRing{},
                             set.sun->rf - 0.8 * u, 0, u, "sun gear ", warn);
    g.planetHoles = layoutHoles(cache, borePlan(o.planetHole), geometry::ScrewRing{},
                                set.planet->rf - 0.8 * u, 0, u, "planet gear ", warn);
    g.ringHoles =
        layoutHoles(cache, geometry::BorePlan{}, screwRing(o.ringScrews), set.ring->rOut - 0.8 * u,
                    set.ring->rf + 0.8 * u, u, "ring gear ", warn);
    return out;
}

const Form& memberForm(const PlanetaryState& s, std::string_view member) {
    if (member == "sun") return s.sun;
    if (member == "carrier") return s.carrier;
    return s.ring;
}

PlanetaryState planetaryRotation(const model::Document& doc, const model::DesignObject& o,
                                 const ObjectGeometry& g, const PlanetaryDrive& drive) {
    PlanetaryState st;
    const int drives = drive.kin ? drive.kin->drives : static_cast<int>(drive.in.k.size());
    static const std::vector<double> kNoDirs;
    const std::vector<double>& dirs = drive.kin ? drive.kin->dirs : kNoDirs;
    const double Ns = o.sunN, Np = o.planetN, Nr = o.ringN;
    const model::Roles& roles = o.roles;

    // Known members: the input takes the set's own drive, a fixed member stays
    // put, a second input takes the drive aimed at it.
    auto known = [&](std::string_view member) {
        const model::Role role = roleOf(roles, member);
        if (role == model::Role::Input) return drive.in;
        Form f = constantForm(drives, 0);
        if (role == model::Role::Input2) {
            for (size_t j = 0; j < doc.drives.size() && static_cast<int>(j) < drives; ++j) {
                const model::DriveTarget& tg = doc.drives[j].target;
                if (tg.objectId == o.id && tg.member && *tg.member == member) {
                    f.k[j] = 1;
                    break;
                }
            }
        }
        return f;
    };
    st.outputMember = "ring";
    for (std::string_view m : {"sun", "carrier", "ring"})
        if (!isKnownRole(roleOf(roles, m))) st.outputMember = std::string(m);
    st.sun = known("sun");
    st.carrier = known("carrier");
    st.ring = known("ring");

    // The output member from the other two, for a ring-relative coordinate y.
    auto solve = [&](double Y) {
        const double y = (Np + 1) * kPi / Nr + Y;
        if (st.outputMember == "ring")
            st.ring = combine(1 + Ns / Nr, st.carrier, -Ns / Nr, st.sun, y);
        else if (st.outputMember == "carrier")
            st.carrier =
                combine(Nr / (Nr + Ns), st.ring, Ns / (Nr + Ns), st.sun, -Nr * y / (Nr + Ns));
        else
            st.sun = combine(1 + Nr / Ns, st.carrier, -Nr / Ns, st.ring, Nr / Ns * y);
    };
    solve(0);
    st.setGain = st.outputMember == "ring"      ? 1.0
                 : st.outputMember == "carrier" ? -Nr / (Nr + Ns)
                                                : Nr / Ns;

    // Load direction: which way the driving member pushes the planets.
    std::string source;
    if (drive.hand && drive.hand->id == o.id && isMember(drive.hand->member) &&
        roleOf(roles, drive.hand->member) != model::Role::Fixed)
        source = drive.hand->member;
    else if (drive.kin && drive.kin->back.count(o.id))
        source = st.outputMember;
    else if (roles.sun == model::Role::Input)
        source = "sun";
    else if (roles.carrier == model::Role::Input)
        source = "carrier";
    else if (roles.ring == model::Role::Input)
        source = "ring";
    else
        source = "sun";
    std::string judged = source;
    if (source == "carrier") judged = roles.ring == model::Role::Fixed ? "ring" : "sun";
    const double rel = formRate(st.sun, dirs) - formRate(st.carrier, dirs);
    st.loadDir = (judged == "ring" ? -1 : 1) * (rel < 0 ? -1 : 1);

    // Play: both meshes' play as one take of the ring-relative coordinate.
    const PlanetarySet* set = g.set.get();
    const double lagPlanet = set ? set->lagPlanet : 0.0;
    const double lagRing = set ? set->lagRing : 0.0;
    st.setLag = Np / Nr * lagPlanet + lagRing;
    st.setRef = st.loadDir * st.setLag;
    const double Y = drive.take.value_or(st.setRef);
    if (st.setLag != 0) solve(Y);
    if (st.setLag > 1e-9 && std::abs(Y) < st.setLag * (1 - 1e-9))
        st.flankSet = 0;
    else
        st.flankSet = Y * st.loadDir >= 0 ? 1 : -1;

    // Planets: each turns with the carrier and rolls on the sun.
    const double J = st.setLag != 0 ? Y * lagPlanet / st.setLag : 0.0;
    st.planets.reserve(g.angles.size());
    for (double angle : g.angles) {
        PlanetForm p;
        p.phi = combine(1, st.carrier, 0, st.carrier, angle);
        p.rot = combine(1 + Ns / Np, p.phi, -Ns / Np, st.sun, kPi + kPi / Np + J);
        st.planets.push_back(std::move(p));
    }
    return st;
}

int planetContactCount(const ObjectGeometry& g, const PlanetaryState& s,
                       const std::vector<double>& thetas, const std::vector<double>& dirs) {
    if (s.flankSet == 0 || !g.set) return 0;
    const PlanetarySet& set = *g.set;
    double q = s.loadDir;
    if (q == 0) q = formRate(s.sun, dirs) - formRate(s.carrier, dirs);
    q *= s.flankSet;
    const double sun = evalForm(s.sun, thetas);
    size_t count = 0;
    for (const PlanetForm& p : s.planets) {
        const double phi = evalForm(p.phi, thetas);
        const double h = sun - phi;
        const double u = evalForm(p.rot, thetas) - phi;
        count += set.sunPlanet.contacts(q < 0 ? -h : h, true).size();
        count += set.planetRing.contactsLocal(u, q < 0).size();
    }
    return static_cast<int>(count);
}

}  // namespace tw::mechanics
