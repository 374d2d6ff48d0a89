// Loads: torque, power and tooth forces down a train. The worked examples are
// checked figure by figure, the info-box rows by their exact texts, and random
// trains against the physics the walk must respect: no power appears or
// vanishes at a mesh, an axle or a belt, and both gears of a mesh feel the
// same tangential force.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mechanics/loads.h"
#include "random_train.h"
#include "train_fixtures.h"

using namespace tw;
using namespace tw::mechanics;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

constexpr double kPi = geometry::kPi;
constexpr double kDeg = kPi / 180;

// Lays out a document through LaidTrain and then computes its loads, so a test has geometry,
// motion and forces of one train in one object. The document comes in by value: a test can change
// its own copy and build another Loaded without touching the earlier one.
struct Loaded : tw::testing::LaidTrain {
    LoadRecord forces;

    explicit Loaded(model::Document d) : LaidTrain(std::move(d)) {
        // This has to run in the body: doc, geo and kin belong to the base and are filled once its
        // constructor returns, while d has already been moved from.
        forces = computeLoads(doc, geo, kin);
    }
    // Throws std::out_of_range for an id without an entry, so a wrong id ends the test at once.
    const LoadEntry& at(ObjectId id) const { return forces.byId.at(id); }
    std::vector<LoadRow> rows(ObjectId id) const { return loadRows(forces, doc.objects.at(id)); }
};

// The value of the first row with this term, or "" when there is none.
std::string rowValue(const std::vector<LoadRow>& rows, const std::string& term) {
    // Headings are skipped, so a heading with the same text is never taken for a value. On an
    // object with several meshes only the first match counts.
    for (const LoadRow& r : rows)
        if (!r.heading && r.term == term) return r.value;
    return "";
}

}  // namespace

namespace tw::mechanics {
// Readable rows when a comparison fails.
void PrintTo(const LoadRow& r, std::ostream* os) {
    *os << (r.heading ? "[" + r.term + "]" : r.term + " = " + r.value);
}
}  // namespace tw::mechanics

namespace {

LoadRow heading(const std::string& text) {
    return {true, text, ""};
}
LoadRow row(const std::string& term, const std::string& value) {
    return {false, term, value};
}

}  // namespace

TEST(Loads, DefaultDocumentTorqueAndPower) {
    Loaded t(model::defaultDocument());
    EXPECT_DOUBLE_EQ(t.forces.drives.at(0).torque, 1);
    // 1 N·m at 6 rpm is 2π · 6 / 60 = 0.628 W, which the row below shows as 0.63 W.
    EXPECT_NEAR(t.forces.drives.at(0).power, 2 * kPi * 6 / 60, 1e-12);
    EXPECT_FALSE(t.forces.drives.at(0).required);
    EXPECT_EQ(t.rows(1), (std::vector<LoadRow>{heading("Loads"), row("Torque", "1 N·m"),
                                               row("Power", "0.63 W")}));
    EXPECT_EQ(driveNote(t.forces, 0), "Input: 1 N·m · 0.63 W");
    EXPECT_EQ(driveNote(t.forces, 1), "");
}

TEST(Loads, PowerModeGivesTheTorqueAtTheDrivesSpeed) {
    model::Document doc = model::defaultDocument();
    doc.drives[0].load = {tw::model::LoadMode::Power, 10, {}};
    // 6 rpm is 0.2π rad/s, so 10 W needs 10 / 0.628 = 15.915 N·m.
    EXPECT_NEAR(Loaded(doc).forces.drives[0].torque, 10 / (0.2 * kPi), 1e-12);
    EXPECT_EQ(rowValue(Loaded(doc).rows(1), "Torque"), "15.915 N·m");
    doc.drives[0].rpm = -6;  // the direction does not change the torque
    EXPECT_NEAR(Loaded(doc).forces.drives[0].torque, 15.9155, 1e-4);
    // At standstill power over speed has no finite value. The expected torque is exactly 0, and
    // the equality below would also fail on an infinity or NaN.
    doc.drives[0].rpm = 0;
    const Loaded still(doc);
    EXPECT_EQ(still.forces.drives[0].torque, 0);
    EXPECT_EQ(still.at(1).Tin, 0);
}

TEST(Loads, SpurMeshForcesAndRows) {
    model::Document doc = trainWithRoot();
    // The root's pitch radius is 15 mm and 30 teeth make 30 mm, so 1 N·m gives 66.67 N at the
    // contact, and 66.67 N over 30 mm gives the 2 N·m expected of the child.
    hang(doc, model::ObjectType::Gear, 1).N = 30;
    const Loaded t(doc);
    const LoadLink& l = t.at(1).links.at(0);
    EXPECT_EQ(l.childId, 2);
    EXPECT_EQ(l.kind, model::Connection::Mesh);
    EXPECT_NEAR(*l.Ft, 1 / 0.015, 1e-9);
    // 66.67 N · tan 20° is 24.2647 N: "24.26 N" at two decimals.
    EXPECT_NEAR(l.Fr, std::tan(20 * kDeg) / 0.015, 1e-9);
    // The normal force is the tangential one over the cosine of the pressure angle: 66.67 / cos
    // 20° = 70.945 N, within the tolerance of the rounded figure.
    EXPECT_NEAR(l.Fn, 70.95, 0.005);
    EXPECT_EQ(l.Fa, 0);
    EXPECT_FALSE(l.balanced);
    EXPECT_NEAR(t.at(2).Tin, 2, 1e-12);
    // Compared by magnitude, which leaves the sign of the driven gear's power open.
    EXPECT_NEAR(std::abs(t.at(2).power), t.forces.drives[0].power, 1e-12);
    EXPECT_EQ(t.rows(2), (std::vector<LoadRow>{
                             heading("Loads"), row("Torque", "2 N·m"), row("Power", "0.63 W"),
                             heading("Tooth forces with parent #1"),
                             row("Tangential Ft", "66.67 N"), row("Radial Fr", "24.26 N"),
                             row("Normal Fn (bearing)", "70.95 N"), row("Load share", "100 %")}));
    // The parent lists the same three forces as the child, but its last row tells how much of its
    // torque goes to that child.
    EXPECT_EQ(t.rows(1), (std::vector<LoadRow>{
                             heading("Loads"), row("Torque", "1 N·m"), row("Power", "0.63 W"),
                             heading("Tooth forces with child #2"), row("Tangential Ft", "66.67 N"),
                             row("Radial Fr", "24.26 N"), row("Normal Fn (bearing)", "70.95 N"),
                             row("Share of torque", "100 %")}));
}

TEST(Loads, HelicalTeethPushAlongTheAxleAndHerringboneCancels) {
    for (const model::HelixForm form :
         {model::HelixForm::Helical, model::HelixForm::Double, model::HelixForm::Herringbone}) {
        model::Document doc = trainWithRoot();
        hang(doc, model::ObjectType::Gear, 1).N = 30;
        for (auto& [id, o] : doc.objects) {
            o.helix.form = form;
            o.helix.angle = 20 * kDeg;
            // Two external gears on parallel axles mesh only with opposite hands, so the root is
            // right-handed and its child left-handed.
            o.helix.hand = id == 1 ? tw::model::Hand::Right : tw::model::Hand::Left;
        }
        const Loaded t(doc);
        const LoadLink& l = t.at(1).links.at(0);
        // Transverse radii grow by 1/cos β, so the same torque pushes less.
        const double Ft = std::cos(20 * kDeg) / 0.015;
        EXPECT_NEAR(*l.Ft, Ft, 1e-9) << form;
        EXPECT_NEAR(t.at(2).Tin, 2, 1e-12) << form;
        // With Ft = 62.65 N the thrust is 62.65 · tan 20° = 22.80 N.
        const double axial = Ft * std::tan(20 * kDeg);
        // The normal force keeps its axial part for all three forms. Opposed halves cancel the
        // thrust on the axle, not the load on the teeth.
        EXPECT_NEAR(l.Fn, std::hypot(Ft, l.Fr, axial), 1e-9) << form;
        if (form == model::HelixForm::Helical) {
            EXPECT_NEAR(l.Fa, axial, 1e-9);
            EXPECT_FALSE(l.balanced);
            // The expected text comes from formatQuantity itself, so this checks which value
            // reaches the row, not how numbers are written.
            EXPECT_EQ(rowValue(t.rows(2), "Axial Fa"),
                      formatQuantity(axial, Quantity::Force, {}, 2));
        } else {
            EXPECT_EQ(l.Fa, 0);
            EXPECT_TRUE(l.balanced);
            EXPECT_EQ(rowValue(t.rows(2), "Axial Fa"), "balanced");
        }
    }
}

TEST(Loads, BranchShares) {
    // One pair of sibling shares and the fractions expected from them; nullopt is a child with no
    // share set.
    struct Case {
        std::optional<double> a, b;
        double wantA, wantB;
    };
    // Unset children split what the set ones leave: 0.8 leaves 0.2, and 1 leaves 0. When all are
    // set they are scaled to a sum of 1, so 0.8 and 0.8 as well as 0.3 and 0.3 become halves. Two
    // zeros stay zero instead of being divided by their sum.
    for (const Case& c :
         {Case{std::nullopt, std::nullopt, 0.5, 0.5}, Case{0.8, std::nullopt, 0.8, 0.2},
          Case{0.8, 0.8, 0.5, 0.5}, Case{0.3, 0.3, 0.5, 0.5}, Case{1, std::nullopt, 1, 0},
          Case{0, 0, 0, 0}}) {
        model::Document doc = trainWithRoot();
        hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 0).loadShare = c.a;
        hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 2).loadShare = c.b;
        const auto shares = branchShares(doc, 1);
        EXPECT_NEAR(shares.at(2), c.wantA, 1e-12);
        EXPECT_NEAR(shares.at(3), c.wantB, 1e-12);
        const Loaded t(doc);
        EXPECT_NEAR(t.at(2).Tin, c.wantA, 1e-12);  // equal gears: the share is the torque
        EXPECT_NEAR(t.at(3).Tin, c.wantB, 1e-12);
    }
    model::Document doc = trainWithRoot();
    // No share is set here, so this child gets the 0.2 left by its sibling's 0.8: 0.2 N·m, and 0.2
    // · 0.628 W = 0.126 W, shown as 0.13 W.
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle);
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Mesh, 1).loadShare = 0.8;
    const Loaded t(doc);
    // An axle child has no tooth forces: only its share.
    EXPECT_EQ(t.rows(2), (std::vector<LoadRow>{heading("Loads"), row("Torque", "0.2 N·m"),
                                               row("Power", "0.13 W"), row("Load share", "20 %")}));
    // rowValue returns the first match, and that is the mesh child's 80 % although the axle child
    // has the lower id. A row of this name for the axle child listed ahead of it would give 20 %
    // here.
    EXPECT_EQ(rowValue(t.rows(1), "Share of torque"), "80 %");
    // Object 3 has no children, which gives an empty map.
    EXPECT_TRUE(branchShares(doc, 3).empty());
}

TEST(Loads, DefaultPlanetarySetMemberTorques) {
    model::Document doc = trainWithRoot(model::ObjectType::Planetary);
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle);
    const Loaded t(doc);
    const LoadEntry& e = t.at(1);
    ASSERT_TRUE(e.members);
    EXPECT_NEAR(e.members->sun, 1, 1e-12);
    EXPECT_NEAR(e.members->ring, 2.5, 1e-12);
    // The three member torques balance: 1 + 2.5 − 3.5 = 0. The minus sign stays in the member
    // record; Tout and the rows carry the magnitude.
    EXPECT_NEAR(e.members->carrier, -3.5, 1e-12);
    EXPECT_EQ(e.outputMember, "carrier");
    EXPECT_NEAR(e.Tout, 3.5, 1e-12);
    EXPECT_NEAR(t.at(2).Tin, 3.5, 1e-12);
    const auto rows = t.rows(1);
    EXPECT_EQ(rowValue(rows, "Sun torque"), "1 N·m");
    EXPECT_EQ(rowValue(rows, "Carrier torque"), "3.5 N·m");
    EXPECT_EQ(rowValue(rows, "Ring torque"), "2.5 N·m");
    EXPECT_NE(rowValue(rows, "Force per planet mesh"), "");
}

TEST(Loads, ChainAndBeltTension) {
    // A flat belt runs on its wheel plus half its back: 19 + 1 mm makes 20 mm.
    model::Document doc = trainWithRoot(model::ObjectType::Belt);
    model::DesignObject& b = doc.objects.at(1);
    b.belt = "FLAT";
    b.wheels[0].D = 38;
    b.wheels[1].D = 58;
    const Loaded belt(doc);
    // 1 N·m over 20 mm is 50 N. Both strands together load the shaft with 100 N, and the second
    // wheel, 29 + 1 = 30 mm, receives 50 N · 0.03 m = 1.5 N·m.
    EXPECT_NEAR(*belt.at(1).tension, 50, 1e-9);
    EXPECT_NEAR(*belt.at(1).shaftLoad, 100, 1e-9);
    EXPECT_NEAR(*belt.at(1).TB, 1.5, 1e-9);
    EXPECT_NEAR(belt.at(1).Tout, 1.5, 1e-9);
    const auto rows = belt.rows(1);
    EXPECT_EQ(rowValue(rows, "Belt tension"), "50 N");
    EXPECT_EQ(rowValue(rows, "Secondary wheel torque"), "1.5 N·m");
    EXPECT_EQ(rowValue(rows, "Shaft load (approx.)"), "100 N");

    // A chain pulls with the torque over its first wheel's pitch radius, and
    // hands torque on at its tooth ratio: a 6/60 set loses no power although
    // its pitch radii stand 1:9.56, not 1:10.
    model::Document cd = trainWithRoot(model::ObjectType::Chain);
    cd.objects.at(1).wheels[0].N = 6;
    cd.objects.at(1).wheels[1].N = 60;
    hang(cd, model::ObjectType::Gear, 1, model::Connection::Axle);
    const Loaded chain(cd);
    const ObjectGeometry& g = chain.geo.objects.at(1);
    const double RA = g.sprockets[0]->R / 1000, RB = g.sprockets[1]->R / 1000;
    // Guards the premise of the torque check below: if the radii stood at the tooth ratio, passing
    // torque on by radius would give 10 N·m too and the test could not tell the two rules apart.
    EXPECT_GT(std::abs(RB / RA - 10), 0.3);
    EXPECT_NEAR(*chain.at(1).tension, 1 / RA, 1e-9);
    EXPECT_NEAR(*chain.at(1).shaftLoad, 2 / RA, 1e-9);
    EXPECT_NEAR(chain.at(2).Tin, 10, 1e-12);
    EXPECT_NEAR(std::abs(chain.at(2).power), chain.forces.drives[0].power, 1e-12);
    EXPECT_NE(rowValue(chain.rows(1), "Chain tension"), "");
}

TEST(Loads, RackCarriesTheForceOfItsPinion) {
    model::Document doc = trainWithRoot();  // 15 teeth, module 2: pitch radius 15 mm
    hang(doc, model::ObjectType::Rack, 1, model::Connection::Mesh, 0);
    hang(doc, model::ObjectType::Gear, 2, model::Connection::Mesh, 40).N =
        10;  // pitch radius 10 mm
    const Loaded t(doc);
    EXPECT_NEAR(t.at(2).Fin, 1 / 0.015, 1e-9);
    // Index 0 is the heading. A rack moves in a line, so its first row is a force and it has no
    // torque row.
    EXPECT_EQ(t.rows(2).at(1), row("Force from pinion", "66.67 N"));
    EXPECT_EQ(rowValue(t.rows(2), "Torque"), "");
    EXPECT_EQ(t.at(2).power, 0);
    // The rack hands its force on unchanged: 66.67 N at 10 mm is 0.667 N·m. This gear again shows
    // the full drive power, although the rack's own entry has 0.
    EXPECT_NEAR(t.at(3).Tin, 0.01 / 0.015, 1e-12);
    EXPECT_EQ(rowValue(t.rows(3), "Torque"), "0.667 N·m");
    EXPECT_EQ(rowValue(t.rows(3), "Tangential Ft"), "66.67 N");
    EXPECT_NEAR(std::abs(t.at(3).power), t.forces.drives[0].power, 1e-12);
}

TEST(Loads, NothingForObjectsOutsideTheRecord) {
    model::Document doc = model::defaultDocument();
    const Loaded t(doc);
    // This object is never added to the document, so the record has no entry for it; loadRows must
    // answer with no rows rather than throw.
    model::DesignObject stranger = model::createObject(model::ObjectType::Gear, 42);
    EXPECT_TRUE(loadRows(t.forces, stranger).empty());
    EXPECT_EQ(driveNote(t.forces, 5), "");
}

namespace {

// |Tin·ω| at every leaf, against what drive 1 puts in; the expected figure
// follows the shares down each path. Chain and belt sets pass torque at their
// tooth ratio, the inverse of their speed ratio, so they pass power on unchanged.
struct PowerCheck {
    // Held by reference, so the Loaded must outlive the check. The two sums only grow, so each
    // walk from the root needs a fresh PowerCheck.
    const Loaded& t;
    double leaves = 0, expected = 0;
    // Goes down depth first, multiplying the power by each link's share: 1 W through shares of 0.8
    // and then 0.5 arrives as 0.4 W.
    void walk(ObjectId id, double power) {
        const LoadEntry& e = t.at(id);
        if (e.links.empty()) {
            leaves += std::abs(e.power);
            expected += power;
            return;
        }
        double shares = 0;
        for (const LoadLink& l : e.links) {
            shares += l.share;
            walk(l.childId, power * l.share);
        }
        EXPECT_NEAR(shares, 1, 1e-12) << "shares of #" << id;
    }
};

}  // namespace

TEST(LoadsProperty, PowerIsConservedAndBothGearsOfAMeshFeelOneForce) {
    // The fixed seed repeats the same random sequence on each run, so a failing trial number can
    // be run again.
    std::mt19937 rng(20261214);
    for (int trial = 0; trial < 60; ++trial) {
        tw::testing::RandomTrainOptions opt;
        // The differing moduli mix sizes and options: trial 9, for one, has 15 objects with
        // chains, helical teeth and planetary sets together.
        opt.objects = 6 + trial % 20;
        opt.chains = trial % 3 == 0;
        opt.helical = trial % 4 == 1;
        opt.planetary = trial % 2 == 1;
        model::Document doc = tw::testing::randomTrain(rng, opt);
        if (trial % 5 == 2) {  // some explicit shares, the rest split
            // Drawn from 0.05 upwards, so siblings can never all be zero; as in BranchShares, such
            // a branch would pass nothing on and the sums would not hold.
            for (auto& [id, o] : doc.objects)
                if (id % 3 == 0) o.loadShare = std::uniform_real_distribution<double>(0.05, 1)(rng);
        }
        const Loaded t(doc);
        ASSERT_EQ(t.forces.byId.size(), doc.objects.size());
        // Also scales the tolerances below, so it has to be positive.
        const double in = t.forces.drives[0].power;
        PowerCheck check{t};
        check.walk(1, in);
        EXPECT_NEAR(check.leaves, check.expected, 1e-9 * in) << "trial " << trial;
        EXPECT_NEAR(check.leaves, in, 1e-9 * in) << "trial " << trial;

        // Pairs are keyed by the child's id, so each mesh is visited once, from its child.
        for (const auto& [child, pr] : t.geo.pairs) {
            const ObjectId parent = *doc.objects.at(child).parentId;
            const LoadLink& l = *t.at(child).parentLink;
            ASSERT_TRUE(l.Ft);
            EXPECT_EQ(t.at(child).parentLink->childId, child);
            // The child's torque over its own radius at the contact gives back the same force.
            double rChild = 0;
            switch (pr.kind) {
                case PairKind::RackChild:
                    EXPECT_NEAR(t.at(child).Fin, *l.Ft, 1e-12);
                    EXPECT_NEAR(*l.Ft * t.geo.objects.at(parent).r / 1000,
                                l.share * t.at(parent).Tout, 1e-12);
                    // Continues the loop over pairs: a rack has no radius or input torque, so the
                    // check after the switch does not apply to it.
                    continue;
                case PairKind::RackParent:
                    rChild = t.geo.objects.at(child).r / 1000;
                    break;
                default: {
                    // Base radius over the cosine of the working pressure angle is the radius at
                    // which the gears really roll, which differs from the reference radius once
                    // teeth are shifted. Dividing by 1000 turns mm into m.
                    rChild = t.geo.objects.at(child).rb / std::cos(pr.alphaW) / 1000;
                    const double rParent = t.geo.objects.at(parent).rb / std::cos(pr.alphaW) / 1000;
                    EXPECT_NEAR(*l.Ft * rParent, l.share * t.at(parent).Tout,
                                1e-9 * std::abs(t.at(parent).Tout));
                    break;
                }
            }
            EXPECT_NEAR(t.at(child).Tin / rChild, *l.Ft, 1e-9 * std::abs(*l.Ft)) << child;
        }
    }
}

TEST(LoadsPlanetary, ForcePerPlanetMeshAtTheSunsWorkingRadius) {
    model::Document doc = trainWithRoot(model::ObjectType::Planetary);
    const Loaded t(doc);
    const PlanetarySet& set = *t.geo.objects.at(1).set;
    const double rw = set.sun->rb / std::cos(set.alphaW) / 1000;
    EXPECT_GT(set.alphaW, 20 * kDeg);  // the shifted sun works beyond its reference circle
    // The sun's 1 N·m is shared by three planet meshes, each acting at the working radius.
    EXPECT_NEAR(*t.at(1).planetForce, 1 / (rw * 3), 1e-9);
    EXPECT_EQ(rowValue(t.rows(1), "Force per planet mesh"),
              formatQuantity(1 / (rw * 3), Quantity::Force, {}, 2));
    // Sun in, carrier out at 1 : 3.5: power passes through unchanged.
    EXPECT_NEAR(t.at(1).power, t.forces.drives[0].power, 1e-12);
}

TEST(LoadsPlanetary, ASecondDriveMustSupplyItsMembersTorque) {
    model::Document doc = trainWithRoot(model::ObjectType::Planetary);
    // With the ring driven as well, the set has two inputs and the carrier as its output.
    doc.objects.at(1).roles.ring = model::Role::Input2;
    doc.drives.push_back(model::Drive{2, model::DriveTarget{1, "ring", {}}, 3, {}, {}});
    doc.nextDriveId = 3;
    hang(doc, model::ObjectType::Gear, 1, model::Connection::Axle);
    const Loaded t(doc);
    ASSERT_EQ(t.forces.drives.size(), 2u);
    ASSERT_TRUE(t.forces.drives[1].required);
    const double w2 = 3 * 2 * kPi / 60;
    // The second drive has no choice of torque: 1 N·m on the sun demands 2.5 N·m on the ring, and
    // that figure replaces the drive's own.
    EXPECT_NEAR(t.forces.drives[1].required->torque, 2.5, 1e-12);
    EXPECT_NEAR(t.forces.drives[1].required->power, 2.5 * w2, 1e-12);
    EXPECT_EQ(t.forces.drives[1].torque, t.forces.drives[1].required->torque);
    EXPECT_EQ(driveNote(t.forces, 1), "Coupled to Drive 1: 2.5 N·m · 0.79 W");
    // What leaves by the carrier is what both drives put in.
    const double out = std::abs(t.at(2).power);
    // The carrier turns at (6 + 2.5 · 3) / 3.5 = 3.857 rpm, and with 3.5 N·m that is 1.414 W, the
    // sum of 0.628 W and 0.785 W.
    EXPECT_NEAR(out, t.forces.drives[0].power + t.forces.drives[1].power, 1e-12);
}
