// What reading a stranger's document drops or changes is told, object by
// object, so the loss is known before the next save makes it permanent.
#include <gtest/gtest.h>

#include <string>

#include "model/read_notes.h"

using tw::model::Document;
using tw::model::ReadNotes;

namespace {

// EXPECT and not ASSERT, because gtest's ASSERT needs a void function. A refused text fails the
// case and yields a default Document, so the checks after it still run.
Document read(const std::string& text, ReadNotes& notes) {
    auto doc = tw::model::readDocument(text, notes);
    EXPECT_TRUE(doc.ok()) << text;
    return doc ? *doc : Document{};
}

// The notes as "id|name|text" lines, for one comparison per case.
std::string lines(const ReadNotes& notes) {
    // The notes keep their stored order, so one string comparison checks order as well as wording.
    std::string out;
    for (const auto& n : notes.notes)
        out += std::to_string(n.id) + "|" + n.name + "|" + n.text + "\n";
    return out;
}

}  // namespace

TEST(ReadNotes, DroppedObjectsAreNamedWithWhy) {
    struct Case {
        const char* what;
        const char* objects;  // after the root, object 1
        const char* notes;
        // Objects left, the root included: the orphan case keeps 1 and 12, hence 2, and the others
        // keep the root alone.
        std::size_t kept;
    };
    // A note without a name leaves its middle field empty, and a key that is no id is told under
    // id 0. The count of objects below leaves out the one named: orphan 9 takes 10 and 11 with it,
    // so the text says 2.
    const Case cases[] = {
        {"unknown type", R"("2":{"type":"wheel","name":"W","parentId":1})",
         "2|W|dropped: its type \"wheel\" is unknown\n", 1},
        {"no type", R"("2":{"parentId":1})", "2||dropped: it names no type\n", 1},
        {"not a record", R"("2":[1,2])", "2||dropped: it is not a record\n", 1},
        {"key not an id", R"("x7":{"type":"gear","parentId":1})",
         "0||the object under \"x7\" dropped: that is not an object id\n", 1},
        {"orphan with its subtree",
         R"("9":{"type":"gear","name":"Lost","parentId":40},"10":{"type":"gear","parentId":9},)"
         R"("11":{"type":"gear","parentId":10},"12":{"type":"gear","parentId":1})",
         "9|Lost|dropped with the 2 objects below it: its parent #40 is not in the document\n", 2},
        {"no parent", R"("5":{"type":"gear"})", "5||dropped: it has no parent\n", 1},
        // 3 → 4 → 3 is a loop, 6 hangs from it; told once, on a member of the loop.
        {"loop of parents",
         R"("3":{"type":"gear","parentId":4},"4":{"type":"gear","parentId":3},)"
         R"("6":{"type":"gear","parentId":4})",
         "4||dropped with the 2 objects below it: its parents form a loop\n", 1},
    };
    for (const Case& c : cases) {
        // Fresh notes for each case, so that no line of an earlier case enters the comparison.
        ReadNotes notes;
        const Document doc =
            read(std::string(R"({"rootId":1,"objects":{"1":{"type":"gear"},)") + c.objects + "}}",
                 notes);
        EXPECT_EQ(lines(notes), c.notes) << c.what;
        EXPECT_EQ(doc.objects.size(), c.kept) << c.what;
    }
}

TEST(ReadNotes, ForbiddenConnectionsTakeTheDefaultOrGoWithTheirSubtree) {
    ReadNotes notes;
    const Document doc =
        read(R"({"rootId":1,"objects":{"1":{"type":"gear"},)"
             // Two internal gears only share an axle.
             R"("2":{"type":"internal","parentId":1,"connection":"axle","N":60},)"
             R"("3":{"type":"internal","name":"Ring","parentId":2,"connection":"mesh","N":80},)"
             // A rack meshes; it has no axle.
             R"("4":{"type":"rack","parentId":1,"connection":"axle"},)"
             // A rack cannot hang on an internal gear at all: it goes, with what hangs on it.
             R"("5":{"type":"rack","parentId":2,"connection":"mesh"},)"
             R"("6":{"type":"gear","parentId":5,"connection":"mesh"}}})",
             notes);
    // Told top down: the root's children, then theirs.
    EXPECT_EQ(
        lines(notes),
        "4||a Rack Gear can't share an axle with a Spur Gear; it now joins #1 by \"mesh\"\n"
        "3|Ring|an Internal Gear can't mesh with an Internal Gear; it now joins #2 by \"axle\"\n"
        "5||dropped with the 1 object below it: a Rack Gear can't connect to an Internal Gear\n");
    // The notes only say what was changed; these lines check that the document really holds the
    // new connections.
    EXPECT_EQ(doc.objects.at(3).connection, tw::model::Connection::Axle);
    EXPECT_EQ(doc.objects.at(4).connection, tw::model::Connection::Mesh);
    // Object 6 asks for a connection of its own, but it goes as well, since its parent 5 is no
    // longer there to hang from.
    EXPECT_FALSE(doc.objects.count(5));
    EXPECT_FALSE(doc.objects.count(6));
}

// Angles are stored in radians and told in degrees: 0.8726646 is 50° and 1.2 is 68.7549°. Each
// line gives the old value and the limit it was brought to.
TEST(ReadNotes, ValuesBroughtIntoRangeAreTold) {
    ReadNotes notes;
    const Document doc = read(
        R"({"rootId":1,"settings":{"scale":-2},"objects":{)"
        R"("1":{"type":"gear","name":"G","N":1000,"pressureAngle":0.8726646259971648,"module":0.01,)"
        R"("helix":{"form":"helical","angle":1.2}},)"
        R"("2":{"type":"internal","parentId":1,"connection":"axle","rim":0,"shift":1.5},)"
        R"("3":{"type":"chain","parentId":1,"connection":"axle","wheels":[{"N":3},{"N":20}]}}})",
        notes);
    // The order is part of the check: module comes before teeth although the text gives N first.
    // Only the first wheel of the chain gets a line, as 20 teeth are in range.
    EXPECT_EQ(lines(notes),
              "1|G|module 0.01 brought to 0.05\n"
              "1|G|pressure angle 50° brought to 35°\n"
              "1|G|teeth 1000 brought to 400\n"
              "1|G|helix angle 68.7549° brought to 45°\n"
              "3||wheel A teeth 3 brought to 6\n")
        << "a rim of 0 takes the default, a scale of -2 too, and a shift within range is no news";
    // Compared with a newly created object and not with a number, so the test still holds when the
    // default rim changes.
    EXPECT_EQ(doc.objects.at(2).rim,
              tw::model::createObject(tw::model::ObjectType::Internal, 2).rim);
    EXPECT_EQ(doc.settings.scale, tw::model::Settings{}.scale);
}

TEST(ReadNotes, AHostileDocumentKeepsACountPastTheBound) {
    std::string text = R"({"rootId":1,"objects":{"1":{"type":"gear"})";
    // Ids 2 to 2999 make 2998 objects of an unknown type, each worth one note. The comma leads
    // each entry because the root already stands before it.
    for (int i = 2; i < 3000; ++i) text += ",\"" + std::to_string(i) + R"(":{"type":"nothing"})";
    text += "}}";
    ReadNotes notes;
    read(text, notes);
    // The stored list stops at kMaxNotes while size() goes on counting. Equality here needs
    // kMaxNotes to be no more than 2998; for a larger bound the loop above must grow too.
    EXPECT_EQ(notes.notes.size(), ReadNotes::kMaxNotes);
    EXPECT_EQ(notes.size(), 2998u);
}
