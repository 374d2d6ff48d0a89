// Planetary sets: the shifts and planet positions of the set, its warnings and
// holes, the member speeds for each choice of roles, the load direction and the
// play, the heads-up lines, the tooth rows that keep the ring equal to
// sun + 2 × planet, and the real test of it all: posed at many carrier angles,
// every planet's outline meshes with the sun's and the ring's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "mechanics/planetary.h"
#include "model/editing.h"
#include "model/limits.h"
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

// A document laid out and placed, with short access to one object's results. The id defaults to 1,
// the planetary set that setDoc makes the root. p() dereferences the planetary state, so it is
// meant for planetary objects only.
struct Laid : tw::testing::LaidTrain {
    using LaidTrain::LaidTrain;
    const ObjectGeometry& g(ObjectId id = 1) const { return geo.objects.at(id); }
    const PlanetaryState& p(ObjectId id = 1) const { return *kin.states.at(id).planetary; }
    std::vector<std::string> warnings(ObjectId id = 1) const {
        auto it = geo.warnings.find(id);
        // An object without warnings may have no entry at all, which reads here as an empty list.
        return it == geo.warnings.end() ? std::vector<std::string>{} : it->second;
    }
};

// The defaults form a set that fits: 12 + 2 × 9 = 30 teeth, and (12 + 30) / 3 = 14 is whole, so
// three planets are equally spaced.
model::Document setDoc(int sunN = 12, int planetN = 9, int ringN = 30, int planets = 3) {
    model::Document doc = trainWithRoot(model::ObjectType::Planetary);
    model::DesignObject& o = doc.objects.at(1);
    o.sunN = sunN;
    o.planetN = planetN;
    o.ringN = ringN;
    o.planets = planets;
    return doc;
}

std::vector<double> degrees(const std::vector<double>& radians) {
    std::vector<double> out;
    for (double r : radians) out.push_back(r / kDeg);
    return out;
}

}  // namespace

TEST(Planetary, DefaultSetShiftsSpacingAndRecord) {
    Laid t(setDoc());
    const ObjectGeometry& g = t.g();
    EXPECT_EQ(g.kind, ObjKind::Planetary);
    // This is the least shift that avoids undercut at 20°, 1 − N·sin²α / 2. It gives 0.298 for the
    // sun's 12 teeth and 0.474 for a planet's 9.
    EXPECT_NEAR(g.xs, 1 - 12 * std::pow(std::sin(20 * kDeg), 2) / 2, 1e-12);
    EXPECT_NEAR(g.xs, 0.298, 5e-4);
    EXPECT_NEAR(g.xp, 0.474, 5e-4);
    ASSERT_EQ(g.angles.size(), 3u);
    EXPECT_TRUE(g.equal);
    EXPECT_NEAR(g.angles[0], 0, 1e-12);
    EXPECT_NEAR(g.angles[1] / kDeg, 120, 1e-9);
    EXPECT_NEAR(g.angles[2] / kDeg, 240, 1e-9);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(t.warnings().empty()) << t.warnings().front();

    const PlanetarySet& s = *g.set;
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.sun->N, 12);
    EXPECT_EQ(s.planet->N, 9);
    EXPECT_EQ(s.ring->N, 30);
    EXPECT_DOUBLE_EQ(g.a, s.sunPlanet.a);
    // The ring's shift gives the planet–ring mesh the sun–planet working angle and
    // the same centre distance, so a planet fits both.
    EXPECT_NEAR(s.planetRing.alphaW, s.alphaW, 1e-9);
    EXPECT_NEAR(s.planetRing.a, s.a, 1e-9);
    // Two positive shifts push sun and planet apart, which raises the working angle above the 20°
    // of the cutter.
    EXPECT_GT(s.alphaW, 20 * kDeg);
    EXPECT_DOUBLE_EQ(g.xr, s.xr);
    EXPECT_DOUBLE_EQ(g.r, s.ring->r);
    // The set's outer radii come from the ring and its root radius from the sun.
    EXPECT_DOUBLE_EQ(g.ra, s.ring->rOut);
    EXPECT_DOUBLE_EQ(g.rOut, s.ring->rOut);
    EXPECT_DOUBLE_EQ(g.rf, s.sun->rf);
    // A ratio above 1 means the next pair of teeth meets before the last one parts.
    EXPECT_GT(s.sunPlanet.contactRatio, 1);
    EXPECT_GT(s.planetRing.contactRatio, 1);

    // Without autoShift both shifts are 0, the ring's too for a standard set.
    model::Document plain = setDoc();
    plain.objects.at(1).autoShift = false;
    Laid u(plain);
    EXPECT_EQ(u.g().xs, 0);
    EXPECT_EQ(u.g().xp, 0);
    EXPECT_NEAR(u.g().xr, 0, 1e-12);
    // Unshifted, the centre distance is the standard one: (12 + 9) teeth of module 2, halved, is
    // 21 mm.
    EXPECT_NEAR(u.g().a, 21, 1e-12);
}

TEST(Planetary, TheSetRecordIsCachedUnderItsInputs) {
    model::Document doc = setDoc();
    GeometryCache cache;
    const Geo a = computeLayout(doc, cache);
    const Geo b = computeLayout(doc, cache);
    // This compares pointers, so it shows that the record itself is shared and not merely built
    // again with equal contents.
    EXPECT_EQ(a.objects.at(1).set, b.objects.at(1).set);
    EXPECT_EQ(cache.missedKeys().size(), 0u);
    // Name and roles do not affect the shape of the teeth, so changing them must still find the
    // cached record.
    doc.objects.at(1).name = "renamed";
    doc.objects.at(1).roles.sun = model::Role::Fixed;
    EXPECT_EQ(computeLayout(doc, cache).objects.at(1).set, a.objects.at(1).set);
    // Backlash changes the tooth outlines and therefore has to lead to a new record.
    doc.objects.at(1).backlash = 0.1;
    const Geo c = computeLayout(doc, cache);
    EXPECT_NE(c.objects.at(1).set, a.objects.at(1).set);
    const auto& missed = cache.missedKeys();
    EXPECT_EQ(
        std::count_if(missed.begin(), missed.end(),
                      [](const std::string& k) { return k.rfind("planetary|12|9|30|3|", 0) == 0; }),
        1);
}

TEST(Planetary, PlanetsSitOnWholeToothSteps) {
    // The 4th of four planets of a 12/30 set is 10.5 × 3 = 31.5 steps round:
    // halves go up, to 32 steps (274.29°), not 31.
    struct Case {
        int Ns, Nr, n;
        std::vector<int> steps;
        bool equal;
    };
    // A planet fits between sun and ring only at multiples of 2π / (Ns + Nr), so each even
    // position is rounded to the nearest such step. With 13 + 31 = 44 teeth and five planets the
    // even spacing is 8.8 steps: 8.8, 17.6, 26.4 and 35.2 become 9, 18, 26 and 35. Spacing counts
    // as equal when the division is whole, and one planet passes too.
    for (const Case& c :
         {Case{12, 30, 3, {0, 14, 28}, true}, Case{12, 30, 4, {0, 11, 21, 32}, false},
          Case{12, 30, 8, {0, 5, 11, 16, 21, 26, 32, 37}, false},
          Case{20, 52, 12, {0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66}, true},
          Case{13, 31, 5, {0, 9, 18, 26, 35}, false}, Case{12, 30, 1, {0}, true}}) {
        SCOPED_TRACE(fmt::format("{}+{} teeth, {} planets", c.Ns, c.Nr, c.n));
        const PlanetAngles pa = planetAngles(c.Ns, c.Nr, c.n);
        ASSERT_EQ(pa.angles.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_NEAR(pa.angles[i], c.steps[i] * 2 * kPi / (c.Ns + c.Nr), 1e-12) << i;
        EXPECT_EQ(pa.equal, c.equal);
    }
    const std::vector<double> four = degrees(planetAngles(12, 30, 4).angles);
    // 11 of the 42 steps are 11 · 360 / 42 = 94.29°, not the 90° of even spacing.
    EXPECT_NEAR(four[1], 94.29, 0.005);
    EXPECT_NEAR(four[2], 180, 1e-9);
    EXPECT_NEAR(four[3], 274.29, 0.005);
}

TEST(Planetary, WarningsInOrder) {
    struct Case {
        int Ns, Np, Nr, n;
        std::vector<std::string> warnings;
    };
    const std::string spacing =
        "Planets can't be equally spaced: (Ns+Nr)/n = 10.50 is not a whole number";
    const std::string ring = "Ring teeth must equal sun + 2 × planet teeth";
    const std::string collide = "Planets collide with each other";
    // The expected lists fix the order too: spacing, then ring teeth, then collision. Six planets
    // in a 12/30 set are evenly spaced, 42 / 6 = 7, and still collide; a single planet can give
    // neither of those two warnings.
    for (const Case& c : {Case{12, 9, 30, 4, {spacing}},
                          Case{12,
                               9,
                               31,
                               3,
                               {"Planets can't be equally spaced: (Ns+Nr)/n = 14.33 is not a "
                                "whole number",
                                ring}},
                          Case{12, 9, 31, 1, {ring}},
                          Case{12,
                               9,
                               30,
                               8,
                               {"Planets can't be equally spaced: (Ns+Nr)/n = 5.25 "
                                "is not a whole number",
                                collide}},
                          Case{12,
                               9,
                               31,
                               4,
                               {"Planets can't be equally spaced: (Ns+Nr)/n = 10.75 "
                                "is not a whole number",
                                ring}},
                          Case{12, 9, 30, 6, {collide}}, Case{20, 16, 52, 4, {}}}) {
        SCOPED_TRACE(fmt::format("{}/{}/{} × {}", c.Ns, c.Np, c.Nr, c.n));
        Laid t(setDoc(c.Ns, c.Np, c.Nr, c.n));
        EXPECT_EQ(t.warnings(), c.warnings);
        // Warnings do not stop the layout: all the planets asked for are still placed.
        EXPECT_EQ(t.g().angles.size(), static_cast<size_t>(c.n));
    }
    // A ring far too small for its planets: their tips reach its roots.
    Laid t(setDoc(12, 9, 24, 3));
    const std::vector<std::string> w = t.warnings();
    // This has to be an assertion that stops the test, since the next lines index the first two
    // entries.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], ring);
    EXPECT_EQ(w[1], "Planet tips hit the bottom of the ring's tooth spaces");
}

TEST(Planetary, HolesOfSunPlanetsAndRing) {
    model::Document doc = setDoc();
    model::DesignObject& o = doc.objects.at(1);
    o.sunHole.type = model::BoreType::Round;
    o.sunHole.d = 6;
    o.planetHole.type = model::BoreType::Round;
    o.planetHole.d = 4;
    o.ringScrews.count = 6;
    o.ringScrews.d = 2;
    // The rim is set to 10 so that the screw circle has room outside the tooth roots.
    o.rim = 10;
    // The set is laid out once to learn the ring's radii. The shared pointer keeps the record
    // alive after the temporary Laid is gone.
    const std::shared_ptr<const PlanetarySet> bare = Laid(doc).g().set;
    // The screw circle goes midway between the ring's roots and its outer edge.
    o.ringScrews.r = (bare->ring->rf + bare->ring->rOut) / 2;
    Laid fits(doc);
    EXPECT_TRUE(fits.warnings().empty());
    const ObjectGeometry& g = fits.g();
    ASSERT_TRUE(g.sunHoles && g.planetHoles && g.ringHoles);
    // A hole of diameter 6 is recorded by its radius, 3.
    EXPECT_NEAR(g.sunHoles->centre, 3, 1e-9);
    EXPECT_NEAR(g.planetHoles->centre, 2, 1e-9);
    ASSERT_TRUE(g.ringHoles->screwBand);
    EXPECT_GT(g.ringHoles->extent, g.set->ring->rf);
    EXPECT_LT(g.ringHoles->extent, g.set->ring->rOut);

    // Each hole is now too large for its gear: 30 mm exceeds the reference diameters of the sun,
    // 24 mm, and the planet, 18 mm. Such holes are dropped with a warning, in the order sun,
    // planet, ring.
    o.sunHole.d = 30;
    o.planetHole.d = 30;
    o.ringScrews.d = 40;
    Laid tooBig(doc);
    EXPECT_EQ(tooBig.warnings(),
              (std::vector<std::string>{"No room for the sun gear centre hole: left out",
                                        "No room for the planet gear centre hole: left out",
                                        "No room for the ring gear screw holes: left out"}));
}

TEST(Planetary, RolesGiveTheMemberSpeeds) {
    struct Case {
        model::Role sun, carrier, ring;
        const char* output;
        double sunRate, carrierRate, ringRate;  // per unit of drive 1
    };
    const double Ns = 12, Nr = 30;
    // The rates follow from Ns · sun + Nr · ring = (Ns + Nr) · carrier. With the ring fixed the
    // carrier turns at 12 / 42 of the sun; with the carrier fixed the ring turns at −12 / 30; with
    // the ring fixed and the carrier driving, the sun turns at 1 + 30 / 12 = 3.5.
    for (const Case& c : {
             Case{model::Role::Input, model::Role::Output, model::Role::Fixed, "carrier", 1,
                  Ns / (Ns + Nr), 0},
             Case{model::Role::Fixed, model::Role::Output, model::Role::Input, "carrier", 0,
                  Nr / (Ns + Nr), 1},
             Case{model::Role::Input, model::Role::Fixed, model::Role::Output, "ring", 1, 0,
                  -Ns / Nr},
             Case{model::Role::Output, model::Role::Input, model::Role::Fixed, "sun", 1 + Nr / Ns,
                  1, 0},
             Case{model::Role::Input, model::Role::Fixed, model::Role::Fixed, "ring", 1, 0,
                  -Ns / Nr},  // no output: the ring
         }) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.sun, c.carrier, c.ring));
        model::Document doc = setDoc();
        model::Roles& r = doc.objects.at(1).roles;
        r.sun = c.sun;
        r.carrier = c.carrier;
        r.ring = c.ring;
        // The gear on the set's axle has an angle offset of 0.25, which shows up below in the
        // constant of its rotation form.
        model::DesignObject& child =
            hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle, 0.25);
        child.N = 20;
        Laid t(doc);
        const PlanetaryState& p = t.p();
        EXPECT_EQ(p.outputMember, c.output);
        EXPECT_NEAR(formRate(p.sun, {1}), c.sunRate, 1e-12);
        EXPECT_NEAR(formRate(p.carrier, {1}), c.carrierRate, 1e-12);
        EXPECT_NEAR(formRate(p.ring, {1}), c.ringRate, 1e-12);
        // The set's own form is its output member's, and children turn with it.
        const ObjectState& s = t.kin.states.at(1);
        EXPECT_EQ(s.rot, memberForm(p, c.output));
        EXPECT_EQ(s.attach.rot, s.rot);
        // Drive 1 runs at 6 rpm, so the child's speed is six times the output member's rate per
        // unit of drive.
        EXPECT_NEAR(objectRpm(t.kin.states.at(2), t.kin.rpms), 6 * formRate(s.rot, {1}), 1e-12);
        EXPECT_DOUBLE_EQ(t.kin.states.at(2).rot.c, s.rot.c + 0.25);
        EXPECT_DOUBLE_EQ(t.kin.states.at(2).x, s.x);
        // The members keep the set's equation at any angle.
        for (double th : {0.0, 1.3, -7.7}) {
            // The angles, unlike the speeds, also have a constant term, which lines the teeth up:
            // (9 + 1)π / 30 for nine planet teeth. Checking at several angles, one of them
            // negative, tests constants and rates together.
            const double y = (9 + 1) * kPi / Nr;
            EXPECT_NEAR(Ns * evalForm(p.sun, {th}) + Nr * evalForm(p.ring, {th}) -
                            (Ns + Nr) * evalForm(p.carrier, {th}),
                        Nr * y, 1e-9);
        }
    }
}

TEST(Planetary, SecondInputMakesADifferential) {
    model::Document doc = setDoc();
    model::Roles& r = doc.objects.at(1).roles;
    r.ring = tw::model::Role::Input2;
    // The second drive has to be created from the new role before doc.drives[1] can be set.
    model::normalizeDrives(doc);
    ASSERT_EQ(doc.drives.size(), 2u);
    doc.drives[1].rpm = 3;
    Laid t(doc);
    const PlanetaryState& p = t.p();
    EXPECT_EQ(p.outputMember, "carrier");
    // A form holds one coefficient per drive, so the ring follows drive 2 alone.
    EXPECT_EQ(p.ring.k, (std::vector<double>{0, 1}));
    const double Ns = 12, Nr = 30;
    EXPECT_NEAR(formRate(p.carrier, {1, 0}), Ns / (Ns + Nr), 1e-12);
    EXPECT_NEAR(formRate(p.carrier, {0, 1}), Nr / (Ns + Nr), 1e-12);
    // The two drives add up: (6 · 12 + 3 · 30) / 42 = 3.86 rpm.
    EXPECT_NEAR(objectRpm(t.kin.states.at(1), t.kin.rpms), (6 * Ns + 3 * Nr) / (Ns + Nr), 1e-12);
    // Without its drive the second input stands still.
    doc.drives.pop_back();
    // The role is still Input2, but the document now has one drive, so the ring keeps a single
    // coefficient of zero.
    Laid u(doc);
    EXPECT_EQ(u.p().ring.k, (std::vector<double>{0}));
}

TEST(Planetary, LoadDirectionAndPlay) {
    const double Ns = 12, Np = 9, Nr = 30;
    // Without backlash no take is applied and one flank carries.
    {
        Laid t(setDoc());
        EXPECT_EQ(t.p().setLag, 0);
        EXPECT_EQ(t.p().setRef, 0);
        EXPECT_EQ(t.p().loadDir, 1);
        EXPECT_EQ(t.p().flankSet, 1);
        // The gain is how far the carrier, the output here, turns for each radian of play taken up
        // at the ring: −30 / 42.
        EXPECT_NEAR(t.p().setGain, -Nr / (Nr + Ns), 1e-15);
        EXPECT_NEAR(t.p().carrier.c, -Nr * ((Np + 1) * kPi / Nr) / (Nr + Ns), 1e-12);
        model::Document rev = setDoc();
        rev.drives[0].rpm = -6;
        // Reversing the drive reverses the load direction, while flankSet stays 1: it does not
        // simply repeat the sign of the load.
        EXPECT_EQ(Laid(rev).p().loadDir, -1);
        EXPECT_EQ(Laid(rev).p().flankSet, 1);
    }
    model::Document doc = setDoc();
    doc.objects.at(1).backlash = 0.2;
    Laid t(doc);
    const PlanetarySet& s = *t.g().set;
    const PlanetaryState& p = t.p();
    // With zero lags the checks below would pass without testing anything, so the test stops here.
    ASSERT_GT(s.lagPlanet, 0);
    ASSERT_GT(s.lagRing, 0);
    // The planet's lag reaches the ring scaled by their teeth, 9 / 30 = 0.3, and the ring's own
    // lag is added to it.
    EXPECT_NEAR(p.setLag, Np / Nr * s.lagPlanet + s.lagRing, 1e-15);
    EXPECT_NEAR(p.setRef, p.setLag, 1e-15);
    EXPECT_EQ(p.flankSet, 1);
    // The take moves the output member by its gain and turns each planet by its share.
    const double y0 = (Np + 1) * kPi / Nr;
    EXPECT_NEAR(p.carrier.c, p.setGain * (y0 + p.setRef), 1e-12);
    // The tight set serves as the reference. A carrier turning round the sun rolls each planet by
    // 1 + 12 / 9 = 2.33 times its own change, and the planet's lag comes on top.
    EXPECT_NEAR(p.planets[0].rot.c - Laid(setDoc()).p().planets[0].rot.c,
                (1 + Ns / Np) * (p.carrier.c - Laid(setDoc()).p().carrier.c) + s.lagPlanet, 1e-12);

    // A take from lost motion: inside the play the teeth float, beyond it the other flank.
    for (const auto& [take, flank] : {std::pair{0.0, 0}, std::pair{0.5 * p.setLag, 0},
                                      std::pair{-p.setLag, -1}, std::pair{p.setLag, 1}}) {
        Slack slack;
        // Takes are keyed by object id, and the planetary set is object 1.
        slack.sets[1] = take;
        Laid u(doc, &slack);
        EXPECT_EQ(u.p().flankSet, flank) << take;
        // The carrier's constant follows the take handed in, while setRef keeps the value for a
        // loaded set.
        EXPECT_NEAR(u.p().carrier.c, p.setGain * (y0 + take), 1e-12);
        EXPECT_EQ(u.p().setRef, p.setRef);
    }

    // The load direction follows the member that drives.
    struct Case {
        model::Role sun, carrier, ring;
        // When given, the hand names an object and one of its members, and that member then counts
        // as the driver whatever the roles say.
        std::optional<DriveHand> hand;
        int loadDir;
    };
    // The direction is 1 when sun or ring drives forward and −1 when the carrier does. The last
    // two cases keep the sun as input and differ only in the member held by hand, so the hand
    // outranks the roles: even the fixed ring gives 1.
    for (const Case& c : {Case{model::Role::Input, model::Role::Output, model::Role::Fixed, {}, 1},
                          Case{model::Role::Fixed, model::Role::Output, model::Role::Input, {}, 1},
                          Case{model::Role::Input, model::Role::Fixed, model::Role::Output, {}, 1},
                          Case{model::Role::Output, model::Role::Input, model::Role::Fixed, {}, -1},
                          Case{model::Role::Fixed, model::Role::Input, model::Role::Output, {}, -1},
                          Case{model::Role::Input, model::Role::Output, model::Role::Fixed,
                               DriveHand{1, "carrier"}, -1},
                          Case{model::Role::Input, model::Role::Output, model::Role::Fixed,
                               DriveHand{1, "ring"}, 1}}) {
        SCOPED_TRACE(fmt::format("{} {} {} hand {}", c.sun, c.carrier, c.ring,
                                 c.hand ? c.hand->member : "none"));
        model::Document d = setDoc();
        d.objects.at(1).roles = {c.sun, c.carrier, c.ring, {}};
        GeometryCache cache;
        const Geo geo = computeLayout(d, cache);
        const Kin kin = placeObjects(d, geo, {}, c.hand);
        EXPECT_EQ(kin.states.at(1).planetary->loadDir, c.loadDir);
    }
}

TEST(Planetary, BackDrivenSetIsJudgedByItsOutput) {
    // A gear on the carrier turned by hand drives the set from its output.
    model::Document doc = trainWithRoot();
    // Three objects sit on one axle: the driven gear 1, the set 2 on it, and gear 3 on the set's
    // output. Turning gear 3 sends motion back through the set.
    hang(doc, model::ObjectType::Planetary, 1, model::Connection::Axle);
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Axle);
    GeometryCache cache;
    const Geo geo = computeLayout(doc, cache);
    const Kin fwd = placeObjects(doc, geo);
    // Gear 3 is a plain gear, so the member name stays empty.
    const Kin back = placeObjects(doc, geo, {}, DriveHand{3, ""});
    // The set must be listed as driven backwards before its load direction means anything here.
    ASSERT_TRUE(back.back.count(2));
    EXPECT_EQ(fwd.states.at(2).planetary->loadDir, 1);
    // The carrier drives against a fixed ring: judged by the ring, sense reversed.
    EXPECT_EQ(back.states.at(2).planetary->loadDir, -1);
}

TEST(Planetary, HudLinesAndContacts) {
    model::Document doc = setDoc();
    Laid t(doc);
    // Three and a half turns of the sun make exactly one of the carrier: 3.5 · 12 / 42 = 1.
    const std::vector<double> thetas{2 * kPi * 3.5};
    const HudLines hud = hudLines(t.doc, t.geo, t.kin, thetas, ObjectId{1});
    ASSERT_EQ(hud.lines.size(), 4u);
    EXPECT_EQ(hud.lines[0], "sun 3.5 rev");
    EXPECT_EQ(hud.lines[1], "carrier 1 rev");
    EXPECT_EQ(hud.lines[2], "ring 0 rev");
    // Each planet meshes twice, each mesh with one or two tooth pairs.
    for (int i = 0; i <= 30; ++i) {
        const std::vector<double> th{0.173 * i};
        const int n = planetContactCount(t.g(), t.p(), th, t.kin.dirs);
        // Three planets with two meshes each give 6 contacts at one tooth pair per mesh and 12 at
        // two.
        EXPECT_GE(n, 6) << i;
        EXPECT_LE(n, 12) << i;
        // One pose is enough to tie the text of the fourth line to the count.
        if (i == 7) {
            EXPECT_EQ(hudLines(t.doc, t.geo, t.kin, th, ObjectId{1}).lines[3],
                      fmt::format("{} contacts", n));
        }
    }
    // Floating in the play, no tooth carries.
    model::Document loose = setDoc();
    loose.objects.at(1).backlash = 0.3;
    Slack slack;
    // A take of zero lies inside the play that a backlash of 0.3 opens.
    slack.sets[1] = 0;
    Laid f(loose, &slack);
    EXPECT_EQ(f.p().flankSet, 0);
    EXPECT_EQ(planetContactCount(f.g(), f.p(), {0.4}, f.kin.dirs), 0);
    EXPECT_EQ(hudLines(f.doc, f.geo, f.kin, {0.4}, ObjectId{1}).lines[3], "0 contacts");
}

TEST(Planetary, ToothRowsKeepTheRingInItsLimits) {
    model::Document doc = setDoc();
    // The document is read afresh on each call, so the lambda shows the counts after the latest
    // edit.
    auto teeth = [&] {
        const model::DesignObject& o = doc.objects.at(1);
        return std::tuple{o.sunN, o.planetN, o.ringN};
    };
    // A change to the sun or planet row recomputes the ring: 20 + 2 × 9 = 38.
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "sun", 20));
    EXPECT_EQ(teeth(), std::tuple(20, 9, 38));
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "planet", 15));
    EXPECT_EQ(teeth(), std::tuple(20, 15, 50));
    // The ring row keeps the planets and moves the sun instead: 60 − 2 × 15 = 30.
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "ring", 60));
    EXPECT_EQ(teeth(), std::tuple(30, 15, 60));
    // The ring row may not take the sun below its least teeth ...
    EXPECT_FALSE(model::setPlanetaryTeeth(doc, 1, "ring", 33));
    EXPECT_EQ(teeth(), std::tuple(30, 15, 60));
    // ... and the sun and planet rows may not push the ring past its most.
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "sun", 300));
    EXPECT_EQ(teeth(), std::tuple(300, 15, 330));
    // 300 + 2 × 51 = 402 is over the ring's most of 400; with 50 planet teeth, tried next, the
    // ring lands on the limit and is accepted.
    EXPECT_FALSE(model::setPlanetaryTeeth(doc, 1, "planet", 51));
    EXPECT_EQ(teeth(), std::tuple(300, 15, 330));
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "planet", 50));
    EXPECT_EQ(teeth(), std::tuple(300, 50, 400));
    EXPECT_FALSE(model::setPlanetaryTeeth(doc, 1, "planet", 200));
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "planet", 4));
    EXPECT_EQ(teeth(), std::tuple(300, 4, 308));
    // Nor the ring row the sun past its most.
    EXPECT_FALSE(model::setPlanetaryTeeth(doc, 1, "ring", 400));
    EXPECT_EQ(teeth(), std::tuple(300, 4, 308));
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "ring", 200));
    EXPECT_EQ(teeth(), std::tuple(192, 4, 200));
    // Entries beyond a row's own limits are held to them first.
    EXPECT_TRUE(model::setPlanetaryTeeth(doc, 1, "sun", 1));
    EXPECT_EQ(teeth(), std::tuple(4, 4, 12));
    // Unknown names are refused, and so is the carrier, which has no teeth.
    EXPECT_FALSE(model::setPlanetaryTeeth(doc, 1, "moon", 20));
    EXPECT_FALSE(model::setPlanetaryTeeth(doc, 1, "carrier", 20));
    // Each range depends on the other counts, now 4, 4 and 12. The sun stops at its own 300, as
    // 400 − 8 is higher; the planet at (400 − 4) / 2 = 198; the ring starts at 4 + 2 × 4 = 12.
    EXPECT_EQ(model::planetaryTeethRange(doc, 1, "sun").max, 300);
    EXPECT_EQ(model::planetaryTeethRange(doc, 1, "planet").max, 198);
    EXPECT_EQ(model::planetaryTeethRange(doc, 1, "ring").min, 12);

    // Whatever is asked, every count stays in its limits and the ring matches.
    std::uint32_t seed = 12345;
    const char* rows[] = {"sun", "planet", "ring"};
    for (int i = 0; i < 2000; ++i) {
        // The unsigned arithmetic wraps around by definition, and with the fixed seed each run
        // tries the same sequence.
        seed = seed * 1664525u + 1013904223u;
        // The top 12 bits give 0 to 4095, which the remainder and the offset turn into −20 to 429,
        // past the limits at both ends.
        const int value = static_cast<int>(seed >> 20) % 450 - 20;
        // The result is ignored on purpose: accepted or refused, an edit must leave counts that
        // pass the checks below.
        model::setPlanetaryTeeth(doc, 1, rows[(seed >> 8) % 3], value);
        const auto [s, p, r] = teeth();
        ASSERT_TRUE(s >= 4 && s <= 300 && p >= 4 && p <= 300 && r >= 12 && r <= 400)
            << s << " " << p << " " << r;
        ASSERT_EQ(r, s + 2 * p);
    }
}

namespace {

// One set to pose. Angles are in degrees and converted when the document is filled in; backlash
// comes last with a default so that tight sets can leave it out.
struct MeshCase {
    int Ns, Np, Nr, n;
    bool autoShift;
    double module, alphaDeg, helixDeg;
    model::Roles roles;
    double backlash = 0;
};

// Poses the whole set at many carrier angles and compares each planet's outline
// with the sun's and the ring's near the two pitch points.
void checkSetMeshes(const MeshCase& c) {
    model::Document doc = setDoc(c.Ns, c.Np, c.Nr, c.n);
    model::DesignObject& o = doc.objects.at(1);
    o.autoShift = c.autoShift;
    o.module = c.module;
    o.pressureAngle = c.alphaDeg * kDeg;
    o.roles = c.roles;
    o.backlash = c.backlash;
    if (c.helixDeg > 0) {
        o.helix.form = model::HelixForm::Helical;
        o.helix.angle = c.helixDeg * kDeg;
    }
    // The centre is off the origin, so a position that forgot the object's place would show up as
    // a bad mesh. C below must hold the same two values.
    o.x = 5;
    o.y = -3;
    Laid t(doc);
    const ObjectGeometry& g = t.g();
    const PlanetarySet& s = *g.set;
    const PlanetaryState& p = t.p();
    const double tol = geometry::fitTolerance(doc.settings.curveTolerance, c.module);
    const double mt = s.sun->m;
    // Points are compared within 2.6 mt of the pitch point, but edges are kept out to twice that.
    // Any edge closer than 2.6 mt to a compared point is therefore included, and the cut ends of
    // the outlines do not distort the distances.
    const double step = 0.03 * mt, near = 2.6 * mt, far = near + 2.6 * mt;
    // The outlines are flattened once, in their own frames; posedPiece then turns and moves them
    // for each pose.
    const auto flatSun = geometry::flattenLoop(s.sun->loops.at(0), 0.0002);
    const auto flatPlanet = geometry::flattenLoop(s.planet->loops.at(0), 0.0002);
    const auto flatRing = geometry::flattenLoop(s.ring->loops.at(0), 0.0002);
    const Point C{5, -3};
    // Base radius over the cosine of the working angle is the working pitch radius, where the two
    // gears roll on each other. The sun's is used for its mesh with the planet, the planet's for
    // its mesh with the ring.
    const double rwSun = s.sun->rb / std::cos(s.alphaW);
    const double rwPlanet = s.planet->rb / std::cos(s.planetRing.alphaW);
    // Drive angles that take the carrier (or whichever member moves) well round.
    const int poses = 14;
    int touchesSun = 0, touchesRing = 0;
    for (int k = 0; k < poses; ++k) {
        // The last pose is at about 19.3 rad, some three turns of the drive, which takes the
        // carrier of a 12/30 set with a fixed ring through almost nine tenths of a turn.
        const std::vector<double> th{k * 2.2 * kPi / poses * 2.9 + 0.05 * k};
        const double sun = evalForm(p.sun, th), ring = evalForm(p.ring, th);
        for (size_t i = 0; i < p.planets.size(); ++i) {
            const double phi = evalForm(p.planets[i].phi, th);
            const Point u{std::cos(phi), std::sin(phi)};
            const Point Pc = C + s.a * u;
            const double prot = evalForm(p.planets[i].rot, th);
            // The sun's pitch point lies between the two centres; the ring's, q2, lies beyond the
            // planet on the same line from the centre.
            const Point q1 = C + rwSun * u;
            const auto sp = tw::testing::comparePieces(
                tw::testing::posedPiece(flatSun, C, sun, q1, far, step, false),
                tw::testing::posedPiece(flatPlanet, Pc, prot, q1, far, step, false), q1, near);
            // The curves are fitted rather than exact, so a small overlap of less than three fit
            // tolerances is accepted.
            EXPECT_LT(sp.overlap, 3 * tol) << "sun, planet " << i << " pose " << k;
            const Point q2 = Pc + rwPlanet * u;
            // The ring is the one piece posed with the ring flag: its rim lies outside the kept
            // edges, and the flag supplies the crossing it would have added.
            const auto pr = tw::testing::comparePieces(
                tw::testing::posedPiece(flatPlanet, Pc, prot, q2, far, step, false),
                tw::testing::posedPiece(flatRing, C, ring, q2, far, step, true), q2, near);
            EXPECT_LT(pr.overlap, 3 * tol) << "ring, planet " << i << " pose " << k;
            // Each comparison adds 0 or 1. A point inside the other outline sets the gap to 0 and
            // so counts as a touch as well.
            touchesSun += sp.gap < 3 * tol;
            touchesRing += pr.gap < 3 * tol;
        }
    }
    // Loaded, every planet touches both mates at every pose.
    const int all = poses * static_cast<int>(p.planets.size());
    EXPECT_EQ(touchesSun, all);
    EXPECT_EQ(touchesRing, all);
}

}  // namespace

TEST(Planetary, EveryPlanetMeshesWithSunAndRingAtEveryAngle) {
    const model::Roles standard{
        tw::model::Role::Input, tw::model::Role::Output, tw::model::Role::Fixed, {}};
    // In all these sets the ring equals sun + 2 × planet. They vary what could break the mesh:
    // uneven spacing (42 / 4 and 54 / 5 are not whole), each member as the driver, shifts on and
    // off, a 25° pressure angle, helical teeth and backlash.
    for (const MeshCase& c : {
             MeshCase{12, 9, 30, 3, true, 2, 20, 0, standard},
             MeshCase{
                 12,
                 9,
                 30,
                 4,
                 false,
                 2,
                 20,
                 0,
                 {tw::model::Role::Fixed, tw::model::Role::Output, tw::model::Role::Input, {}}},
             MeshCase{
                 15,
                 10,
                 35,
                 5,
                 true,
                 1.5,
                 20,
                 20,
                 {tw::model::Role::Input, tw::model::Role::Fixed, tw::model::Role::Output, {}}},
             MeshCase{
                 20,
                 16,
                 52,
                 4,
                 false,
                 1,
                 25,
                 0,
                 {tw::model::Role::Output, tw::model::Role::Input, tw::model::Role::Fixed, {}}},
             MeshCase{18, 9, 36, 5, true, 1, 20, 15, standard},
             MeshCase{12, 9, 30, 3, true, 2, 20, 0, standard, 0.2},
             MeshCase{17,
                      13,
                      43,
                      3,
                      true,
                      1,
                      20,
                      0,
                      {tw::model::Role::Input, tw::model::Role::Fixed, tw::model::Role::Output, {}},
                      0.15},
         }) {
        SCOPED_TRACE(fmt::format("{}/{}/{} × {} auto {} m {} alpha {} helix {} backlash {}", c.Ns,
                                 c.Np, c.Nr, c.n, c.autoShift, c.module, c.alphaDeg, c.helixDeg,
                                 c.backlash));
        checkSetMeshes(c);
    }
}

// Tooth counts that do not add up ask for a ring shift far outside the editing
// limits (76.6 for 4-4-400); the ring is cut with a shift within them, so its
// outline stays a ring and its solid can be built.
TEST(Planetary, AutomaticRingShiftStaysWithinTheEditingLimits) {
    // Two of the sets add up, 4-4-12 and 12-9-30. The other two miss in opposite directions: a
    // ring of 400 where 12 would fit, and a ring of 12 round a sun of 300.
    for (const auto& [s, p, r] : {std::tuple{4, 4, 400}, std::tuple{4, 4, 12},
                                  std::tuple{12, 9, 30}, std::tuple{300, 4, 12}}) {
        SCOPED_TRACE(fmt::format("{}-{}-{}", s, p, r));
        Laid t(setDoc(s, p, r));
        EXPECT_GE(t.g().xr, model::limits::kShiftMin);
        EXPECT_LE(t.g().xr, model::limits::kShiftMax);
    }
    // Within the limits the shift is the one that matches the working angles.
    Laid fits(setDoc());
    // For a set that adds up, holding the shift to the limits must not alter it, or planet and
    // ring would no longer share the centre distance of sun and planet.
    EXPECT_NEAR(fits.g().set->planetRing.alphaW, fits.g().set->alphaW, 1e-9);
}
