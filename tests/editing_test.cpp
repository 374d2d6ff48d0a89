// Editing rules: connections, adding children, type changes and mesh groups.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/editing.h"

using namespace tw::model;

namespace {
constexpr double kDeg = kPi / 180;
}

TEST(Connections, TableAndDefaults) {
    using V = std::vector<Connection>;
    // Both arguments matter, but for these pairs their order does not. An empty list means the two
    // types can't be joined at all, as with a rack and an internal gear.
    EXPECT_EQ(allowedConnections(ObjectType::Gear, ObjectType::Gear),
              (V{Connection::Axle, Connection::Mesh}));
    EXPECT_EQ(allowedConnections(ObjectType::Internal, ObjectType::Internal),
              (V{Connection::Axle}));
    EXPECT_EQ(allowedConnections(ObjectType::Internal, ObjectType::Gear),
              (V{Connection::Axle, Connection::Mesh}));
    EXPECT_EQ(allowedConnections(ObjectType::Gear, ObjectType::Rack), (V{Connection::Mesh}));
    EXPECT_EQ(allowedConnections(ObjectType::Rack, ObjectType::Gear), (V{Connection::Mesh}));
    EXPECT_EQ(allowedConnections(ObjectType::Rack, ObjectType::Internal), V{});
    EXPECT_EQ(allowedConnections(ObjectType::Internal, ObjectType::Rack), V{});
    EXPECT_EQ(allowedConnections(ObjectType::Planetary, ObjectType::Chain), (V{Connection::Axle}));
    EXPECT_EQ(allowedConnections(ObjectType::Belt, ObjectType::Gear), (V{Connection::Axle}));
    // Where both connections are allowed, Mesh is the default. The optional third argument is a
    // wish: it is kept when the pair allows it, as Axle is for two gears, and otherwise gives way
    // to what is allowed, as Mesh does for a chain.
    EXPECT_EQ(defaultConnection(ObjectType::Gear, ObjectType::Gear), Connection::Mesh);
    EXPECT_EQ(defaultConnection(ObjectType::Gear, ObjectType::Gear, Connection::Axle),
              Connection::Axle);
    EXPECT_EQ(defaultConnection(ObjectType::Gear, ObjectType::Chain, Connection::Mesh),
              Connection::Axle);
    // With no allowed connection there is no default either, and the result comes back empty.
    EXPECT_FALSE(defaultConnection(ObjectType::Rack, ObjectType::Belt));
    EXPECT_FALSE(canBeDriver(ObjectType::Rack));
    EXPECT_TRUE(canBeDriver(ObjectType::Belt));
}

TEST(AddChild, FreeDirectionsAndContactDistances) {
    Document doc = defaultDocument();
    // The result is an optional id, empty when the child is refused, so it is dereferenced
    // directly only where the pair is known to be allowed.
    const ObjectId g2 = *addChildObject(doc, 1, ObjectType::Gear);
    EXPECT_EQ(g2, 2);
    EXPECT_EQ(doc.objects.at(2).connection, Connection::Mesh);
    EXPECT_EQ(doc.objects.at(2).angle, 0);
    EXPECT_EQ(doc.selectedId, 2);
    addChildObject(doc, 1, ObjectType::Gear);
    // Direction 0 on object 1 is taken by object 2, so the next child goes 60 degrees further
    // round.
    EXPECT_NEAR(doc.objects.at(3).angle, 60 * kDeg, 1e-12);
    addChildObject(doc, 2, ObjectType::Gear);
    // Directions are counted for each parent separately: object 2 has no child yet, so its first
    // one starts at 0 again.
    EXPECT_EQ(doc.objects.at(4).angle, 0);

    // A chain gets a free direction on its axle, a planetary set angle 0.
    addChildObject(doc, 1, ObjectType::Chain);
    EXPECT_EQ(doc.objects.at(5).connection, Connection::Axle);
    // Children on an axle and meshing children share the same set of directions. With 0 and 60
    // degrees taken by the gears, the chain gets 120.
    EXPECT_NEAR(doc.objects.at(5).angle, 120 * kDeg, 1e-12);
    addChildObject(doc, 1, ObjectType::Planetary);
    EXPECT_EQ(doc.objects.at(6).connection, Connection::Axle);
    EXPECT_EQ(doc.objects.at(6).angle, 0);

    // Rack on a gear, gear on that rack: ceil(0 + 9·2·... ) = 38 mm for module 2.
    const ObjectId rack = *addChildObject(doc, 1, ObjectType::Rack);
    EXPECT_EQ(doc.objects.at(rack).connection, Connection::Mesh);
    const ObjectId onRack = *addChildObject(doc, rack, ObjectType::Gear);
    // For a child of a rack the angle field holds a length along the rack in millimetres, not an
    // angle in radians.
    EXPECT_EQ(doc.objects.at(onRack).angle, 38);
    EXPECT_FALSE(addChildObject(doc, rack, ObjectType::Belt));
    // An unknown parent id is refused in the same way as a pair that can't connect: an empty
    // result and no exception.
    EXPECT_FALSE(addChildObject(doc, 99, ObjectType::Gear));
}

TEST(AddChild, PinionUnderARingGear) {
    // Thirty ring teeth give a pinion with half as many, but twenty give 12 and not 10, so the
    // pinion's count is not simply half the ring's.
    for (auto [ringN, pinionN] : {std::pair{30, 15}, std::pair{20, 12}}) {
        Document doc = defaultDocument();
        // The driver is replaced in place. Its id has to stay 1, since that is also its key in the
        // map and the parent named in the call below.
        doc.objects.at(1) = createObject(ObjectType::Internal, 1);
        doc.objects.at(1).N = ringN;
        const ObjectId id = *addChildObject(doc, 1, ObjectType::Gear);
        EXPECT_EQ(doc.objects.at(id).N, pinionN) << ringN;
    }
}

TEST(TypeChange, RefusalsAndConnections) {
    Document doc = defaultDocument();
    TypeBank bank;
    EXPECT_EQ(checkTypeChange(doc, 1, ObjectType::Rack).reason, "The driver can't be a rack");
    EXPECT_EQ(checkTypeChange(doc, 9, ObjectType::Gear).reason, "No object");
    const ObjectId rack = *addChildObject(doc, 1, ObjectType::Rack);
    // A change is judged against the children as well as the parent. The rack may stay under a
    // gear but has no allowed connection to an internal gear, so the parent's change is refused
    // and the message names the child.
    const Outcome refused = checkTypeChange(doc, 1, ObjectType::Internal);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason,
              "Child #" + std::to_string(rack) + " (Rack Gear) can't connect to a Internal Gear");
    // The change runs the same check itself and leaves the object as it was, so a caller that
    // skips checkTypeChange still can't break the tree.
    EXPECT_EQ(changeObjectType(doc, 1, ObjectType::Internal, bank).reason, refused.reason);
    EXPECT_EQ(doc.objects.at(1).type, ObjectType::Gear);

    Document p = defaultDocument();
    addChildObject(p, 1, ObjectType::Planetary);  // 2
    addChildObject(p, 1, ObjectType::Gear);       // 3
    addChildObject(p, 2, ObjectType::Gear);       // 4
    EXPECT_EQ(checkTypeChange(p, 4, ObjectType::Rack).reason,
              "Rack Gear can't connect to a Planetary Gear Set");
    // Object 3 meshed with the driver, which a planetary set can't do. Another connection is
    // allowed for the pair, so the change succeeds and moves the object to the axle.
    ASSERT_TRUE(changeObjectType(p, 3, ObjectType::Planetary, bank).ok);
    EXPECT_EQ(p.objects.at(3).connection, Connection::Axle);
}

TEST(TypeChange, TheBankRestoresWhatATypeHad) {
    Document doc = defaultDocument();
    TypeBank bank;
    const ObjectId g = *addChildObject(doc, 1, ObjectType::Gear);
    DesignObject& gear = doc.objects.at(g);
    // These values belong to the gear type only and have to survive the object's time as a rack.
    // The name belongs to the object and stays with it throughout.
    gear.N = 23;
    gear.shift = 0.4;
    gear.hole.type = tw::model::BoreType::Hex;
    gear.name = "idler";
    ASSERT_TRUE(changeObjectType(doc, g, ObjectType::Rack, bank).ok);
    EXPECT_EQ(doc.objects.at(g).type, ObjectType::Rack);
    EXPECT_EQ(doc.objects.at(g).name, "idler");
    EXPECT_EQ(doc.objects.at(g).teeth, 16);
    // The module is changed while the object is a rack, so the value the bank holds for the gear
    // is out of date by the time the type is changed back.
    setOnMeshGroup(doc, g, MeshValue::Module, 3);
    ASSERT_TRUE(changeObjectType(doc, g, ObjectType::Gear, bank).ok);
    // The object is looked up afresh, so the checks don't depend on what the change did to the map
    // entry that the earlier reference named.
    const DesignObject& back = doc.objects.at(g);
    EXPECT_EQ(back.N, 23);
    EXPECT_EQ(back.shift, 0.4);
    EXPECT_EQ(back.hole.type, tw::model::BoreType::Hex);
    EXPECT_EQ(back.module, 3);  // the module follows what the object had last
    EXPECT_EQ(back.connection, Connection::Mesh);
}

TEST(MeshGroup, SharedValuesStopAtAxles) {
    Document doc = defaultDocument();
    addChildObject(doc, 1, ObjectType::Gear);  // 2 meshes with 1
    addChildObject(doc, 2, ObjectType::Gear);  // 3 meshes with 2
    const ObjectId axle = *addChildObject(doc, 3, ObjectType::Gear);
    setConnection(doc, axle, Connection::Axle);
    // Set from the middle of the chain, the value has to travel both up to the driver and down to
    // object 3, and stop at the axle below it.
    setOnMeshGroup(doc, 2, MeshValue::Module, 1.5);
    for (ObjectId id : {1, 2, 3}) EXPECT_EQ(doc.objects.at(id).module, 1.5);
    EXPECT_EQ(doc.objects.at(axle).module, 2);
    EXPECT_EQ(meshGroup(doc, 1), (std::vector<ObjectId>{1, 2, 3}));
    // Meshing it again takes the parent's values.
    ASSERT_TRUE(setConnection(doc, axle, Connection::Mesh));
    EXPECT_EQ(doc.objects.at(axle).module, 1.5);
    // The driver has no parent, so there is no connection to set.
    EXPECT_FALSE(setConnection(doc, 1, Connection::Mesh));
}

TEST(Helix, HandsAlternateAcrossExternalMeshesOnly) {
    Document doc = defaultDocument();
    const ObjectId mate = *addChildObject(doc, 1, ObjectType::Gear);
    doc.objects.at(1).N = 15;
    const ObjectId ring = *addChildObject(doc, 1, ObjectType::Internal);
    HelixChanges c;
    c.form = tw::model::HelixForm::Helical;
    c.hand = tw::model::Hand::Right;
    c.angle = 25 * kDeg;
    applyHelix(doc, 1, c);
    // Two external gears in mesh need opposite hands, while an internal gear and its pinion have
    // the same hand. One right-hand change on the driver therefore gives Left on the mate and
    // Right on the ring.
    EXPECT_EQ(doc.objects.at(mate).helix.hand, tw::model::Hand::Left);
    EXPECT_EQ(doc.objects.at(mate).helix.form, tw::model::HelixForm::Helical);
    EXPECT_EQ(doc.objects.at(ring).helix.hand, tw::model::Hand::Right);
    EXPECT_EQ(doc.objects.at(ring).helix.angle, 25 * kDeg);
    const ObjectId chain = *addChildObject(doc, 1, ObjectType::Chain);
    c.form = tw::model::HelixForm::Herringbone;
    applyHelix(doc, chain, c);
    // A chain wheel has no helix: the change is ignored and the form stays Spur.
    EXPECT_EQ(doc.objects.at(chain).helix.form, tw::model::HelixForm::Spur);
}

TEST(Teeth, RangesFollowTheMates) {
    Document doc = defaultDocument();
    doc.objects.at(1) = createObject(ObjectType::Internal, 1);
    doc.objects.at(1).N = 40;
    const ObjectId pinion = *addChildObject(doc, 1, ObjectType::Gear);
    doc.objects.at(pinion).N = 30;
    // A pinion inside a ring must have at least one tooth fewer. The 40-tooth ring limits the
    // pinion to 39, and the 30-tooth pinion holds the ring to at least 31.
    EXPECT_EQ(teethRange(doc, pinion).max, 39);
    EXPECT_EQ(teethRange(doc, 1).min, 31);
    // Writing N directly goes past the range, as an editor field might; clampTeeth then brings 400
    // back to the pinion's maximum of 39.
    doc.objects.at(pinion).N = 400;
    clampTeeth(doc, pinion);
    EXPECT_EQ(doc.objects.at(pinion).N, 39);
}

TEST(Roles, SwapsAndDrives) {
    Document doc = defaultDocument();
    doc.objects.at(1) = createObject(ObjectType::Planetary, 1);
    // A second input role brings a second drive with it, which starts at rest and without load.
    // The sun and the ring keep their roles.
    setRole(doc, 1, "carrier", tw::model::Role::Input2);
    const Roles& r = doc.objects.at(1).roles;
    EXPECT_EQ(r.sun, tw::model::Role::Input);
    EXPECT_EQ(r.carrier, tw::model::Role::Input2);
    EXPECT_EQ(r.ring, Role::Output);
    ASSERT_EQ(doc.drives.size(), 2u);
    EXPECT_EQ(doc.drives[1].rpm, 0);
    EXPECT_EQ(doc.drives[1].load.value, 0);
    // The link works the other way too: removing the drive returns the member it turned to Fixed.
    removeDrive(doc, doc.drives[1].id);
    EXPECT_EQ(doc.objects.at(1).roles.carrier, Role::Fixed);
    EXPECT_EQ(doc.drives.size(), 1u);
    // Between the two still roles it is a plain change.
    setRole(doc, 1, "carrier", tw::model::Role::Input2);
    EXPECT_EQ(doc.objects.at(1).roles.ring, Role::Output);
    // The ring holds Output, so giving that to the sun is a swap: the ring takes over the Input
    // the sun had.
    setRole(doc, 1, "sun", tw::model::Role::Output);
    EXPECT_EQ(doc.objects.at(1).roles.ring, Role::Input);
}

TEST(Tree, RemoveAndClear) {
    Document doc = defaultDocument();
    doc.settings.unitSystem = tw::model::UnitSystem::Imperial;
    addChildObject(doc, 1, ObjectType::Gear);  // 2
    addChildObject(doc, 2, ObjectType::Gear);  // 3
    addChildObject(doc, 2, ObjectType::Gear);  // 4
    addChildObject(doc, 3, ObjectType::Gear);  // 5
    doc.selectedId = 5;
    // The driver can't be removed, and an empty list says that nothing was.
    EXPECT_TRUE(removeObject(doc, 1).empty());
    // Ids come back with children before their parents: 5 hangs on 3, and both 3 and 4 hang on 2.
    // The selected object 5 goes with them, so the selection falls back to the driver.
    EXPECT_EQ(removeObject(doc, 2), (std::vector<ObjectId>{5, 3, 4, 2}));
    EXPECT_EQ(doc.objects.size(), 1u);
    EXPECT_EQ(doc.selectedId, 1);
    doc.view = SavedView{};
    clearDocument(doc);
    // Clearing puts back the default objects and the id counter, but the unit system and the saved
    // view outlast it.
    EXPECT_EQ(doc.objects, defaultDocument().objects);
    EXPECT_EQ(doc.nextId, 2);
    EXPECT_EQ(doc.settings.unitSystem, tw::model::UnitSystem::Imperial);
    EXPECT_TRUE(doc.view);
}

namespace {

// Every mesh group shares module, pressure angle and helix form, angle and gap;
// hands alternate across external meshes and agree across the others.
void expectConsistent(const Document& doc, int step) {
    for (const auto& [id, o] : doc.objects) {
        // Only meshes tie values together. The driver has no parent, and a child on an axle may
        // differ from its parent in everything checked here.
        if (!o.parentId || o.connection != Connection::Mesh) continue;
        const DesignObject& p = doc.objects.at(*o.parentId);
        if (!isMeshingType(p.type) || !isMeshingType(o.type)) continue;
        // Shared values are compared exactly, without a tolerance: they have to be copied through
        // the group, not calculated again for each member.
        EXPECT_EQ(o.module, p.module) << "step " << step << " object " << id;
        EXPECT_EQ(o.pressureAngle, p.pressureAngle) << "step " << step;
        EXPECT_EQ(o.helix.form, p.helix.form) << "step " << step;
        EXPECT_EQ(o.helix.angle, p.helix.angle) << "step " << step;
        EXPECT_EQ(o.helix.gap, p.helix.gap) << "step " << step;
        const bool external = o.type == ObjectType::Gear && p.type == ObjectType::Gear;
        // Both sides have to be external gears for the hands to differ. This is checked whatever
        // the helix form, so meshing spur gears carry alternating hands as well.
        EXPECT_EQ(o.helix.hand != p.helix.hand, external) << "step " << step << " object " << id;
    }
    for (const auto& [id, o] : doc.objects) {
        if (o.type != ObjectType::Gear && o.type != ObjectType::Internal) continue;
        // The range depends on the current mates, so a change to one gear can make its neighbour's
        // count invalid. That is why every gear is checked again after each step.
        const TeethRange r = teethRange(doc, id);
        EXPECT_GE(o.N, r.min) << "step " << step;
        EXPECT_LE(o.N, r.max) << "step " << step;
    }
    if (step % 10 != 0) return;  // the round trip is the costly check
    auto again = readDocument(documentText(doc));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(documentText(*again), documentText(doc)) << "step " << step;
    // Equal text alone would miss a field that is never written; comparing the documents
    // themselves catches it.
    EXPECT_EQ(*again, doc) << "step " << step;
}

}  // namespace

TEST(Editing, RandomOperationsKeepTheDocumentConsistent) {
    // The fixed seed lets a failing step number be reached again by running the test again.
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Document doc = defaultDocument();
    TypeBank bank;
    auto anyObject = [&] {
        auto it = doc.objects.begin();
        // The document can't become empty, because the driver is never removed, so there is at
        // least one object to pick from.
        std::advance(it, pick(static_cast<int>(doc.objects.size())));
        return it->first;
    };
    const auto hands = allOf<Hand>();
    const auto forms = allOf<HelixForm>();
    const auto roles = allOf<Role>();
    const char* members[] = {"sun", "carrier", "ring"};
    for (int step = 0; step < 600; ++step) {
        const ObjectId id = anyObject();
        switch (pick(9)) {
            case 0:
            case 1:
                // A refused operation is part of the test: whether or not the change is accepted,
                // the document has to stay consistent. Adding has two cases of the nine, so the
                // tree grows.
                addChildObject(doc, id, kObjectTypes[static_cast<size_t>(pick(6))]);
                break;
            case 2:
                // Below this size nothing is removed, which lets the tree become deep enough for
                // the mesh groups to matter.
                if (doc.objects.size() > 30) removeObject(doc, id);
                break;
            case 3:
                changeObjectType(doc, id, kObjectTypes[static_cast<size_t>(pick(6))], bank);
                break;
            case 4:
                setConnection(doc, id, pick(2) ? Connection::Mesh : Connection::Axle);
                break;
            case 5:
                if (pick(2)) {
                    setOnMeshGroup(doc, id, MeshValue::Module, 0.5 + pick(8));
                } else {
                    setOnMeshGroup(doc, id, MeshValue::PressureAngle, (15 + pick(10)) * kDeg);
                }
                break;
            case 6: {
                HelixChanges c;
                c.form = forms[pick(4)];
                c.hand = hands[pick(2)];
                c.angle = (5 + pick(30)) * kDeg;
                if (pick(2)) c.gap = std::optional<double>(pick(3));
                applyHelix(doc, id, c);
                break;
            }
            case 7:
                setRole(doc, id, members[pick(3)], roles[pick(4)]);
                break;
            case 8:
                // At least one drive stays, though the draw may pick the first one as well as a
                // later one.
                if (doc.drives.size() > 1)
                    removeDrive(
                        doc,
                        doc.drives[static_cast<size_t>(pick(static_cast<int>(doc.drives.size())))]
                            .id);
                break;
        }
        expectConsistent(doc, step);
        // Stop at the first broken step; the later ones start from a broken document and would
        // only repeat its failures.
        if (HasFailure()) return;
    }
    // Guards against a run in which nearly everything was refused and the checks had little to
    // look at.
    EXPECT_GT(doc.objects.size(), 10u);
}
