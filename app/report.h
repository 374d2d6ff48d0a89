// What the info box shows for every object, as a record the command line
// prints either as JSON or as readable text: the layout's view of the document,
// posed as the animation would be after a given time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geometry/path.h"
#include "mechanics/loads.h"
#include "mechanics/units.h"
#include "model/document.h"
#include "model/read_notes.h"

namespace tw::app {

struct ReportOptions {
    double time = 0;                        // seconds of animation at full speed from the rest pose
    std::optional<model::ObjectId> select;  // the selection the heads-up lines describe
    const model::ReadNotes* notes = nullptr;  // what reading dropped or changed, if told
};

/// Text from a document (a name, a warning that quotes one) made safe for a
/// terminal or a text file: control characters, line breaks among them, are
/// written as escapes ("\n", "\x1b", "\u009b"), so no name can move the
/// cursor, clear the screen or start a line of its own.
std::string escapeControls(std::string_view text);

/// A rack's frame on the stage and the stretch of teeth it shows.
struct RackPlacement {
    geometry::Point O, ex, ey;
    double x0 = 0, x1 = 0;
    long long teeth = 0;
};

/// A planetary member's angle and speed.
struct MemberMotion {
    std::string member;  // "sun", "carrier" or "ring"
    double rot = 0, rpm = 0;
};

/// The second wheel of a chain or belt drive: its angle, speed and centre.
struct SecondWheel {
    double rot = 0, rpm = 0, x = 0, y = 0;
};

/// Where a placed object stands and how it turns.
struct ObjectMotion {
    int level = 0;
    double x = 0, y = 0;
    std::optional<double> travel;             // racks, along the rack
    std::optional<RackPlacement> rack;        // racks
    std::optional<double> speed;              // racks, mm per minute
    std::optional<double> rot;                // every other type
    std::optional<SecondWheel> wheelB;        // chains and belts
    std::optional<std::string> outputMember;  // planetary sets
    std::vector<MemberMotion> members;        // planetary sets
    double rpm = 0, ratio = 0;
};

struct ObjectReport {
    model::ObjectId id = 0;
    model::ObjectType type = model::ObjectType::Gear;
    std::string name;
    std::optional<ObjectMotion> motion;            // none when the layout could not place it
    std::optional<model::Json> loads;              // torques and forces, for machines
    std::vector<mechanics::LoadRow> loadRows;      // the same as the info box shows them
    model::Json geometry = model::Json::object();  // the figures of the object's kind
    std::vector<std::string> warnings;             // notes from reading first
};

struct PairReport {
    model::ObjectId child = 0, parent = 0;
    std::string kind;
    double a = 0, alphaW = 0, contactRatio = 0;
    std::optional<double> lag;
};

struct DriveReport {
    double torque = 0, power = 0;
    std::optional<double> requiredTorque, requiredPower;  // drives of a planetary member only
    std::string note;
};

/// What reading dropped or changed about an object no longer in the document (id 0: the document).
struct DroppedNote {
    model::ObjectId id = 0;
    std::string name, note;
};

/// The report of a whole document: every object, every mesh, every drive and the heads-up lines.
struct Report {
    std::vector<ObjectReport> objects;
    std::vector<PairReport> pairs;
    std::vector<DriveReport> drives;
    std::vector<std::string> hud;
    std::optional<std::vector<DroppedNote>> dropped;  // present when notes from reading were given

    /// {"objects":[{"id","type","name","level","x","y","rot"|"travel",...,"rpm","ratio",
    /// "geometry":{...},"warnings":[...]}],"pairs":[...],"drives":[...],"hud":[...]}
    /// and, with notes, "dropped":[{"id","name","note"}].
    model::Json toJson() const;
    /// Readable text, one block per object, every figure in the units of `system`.
    std::string toText(mechanics::UnitSystem system) const;
};

/// The report of `doc` posed after `options.time`. With notes from reading,
/// each object's notes lead its warnings, and the notes on objects reading
/// dropped (or on the document) are kept as `dropped`.
Report buildReport(const model::Document& doc, const ReportOptions& options = {});

/// The heads-up lines of one object, built from the part of the document they
/// depend on (its ancestors, its children, the mates of a rack among them), so
/// one object of a huge document costs what a small train costs.
std::vector<std::string> selectionHud(const model::Document& doc, model::ObjectId id, double time);

/// One object at one step of a sweep.
struct SweepObject {
    model::ObjectId id = 0;
    bool rack = false;
    double position = 0;  // a rack's travel, any other object's angle
    std::optional<double> phase;
    std::optional<int> flank;  // mesh children: the flank in contact
};

struct SweepStep {
    double theta = 0;  // drive 1's angle
    std::vector<SweepObject> objects;
};

/// Lost motion run at each drive-1 angle in turn, the play carried from one to the next.
struct Sweep {
    bool lostMotion = false;
    std::vector<SweepStep> steps;

    /// {"lostMotion", "sweep":[{"theta","objects":[{"id","rot"|"travel","phase","flank"}]}]}.
    model::Json toJson() const;
    /// One line per drive angle, each object's angle and, for meshes, its flank.
    std::string toText(mechanics::UnitSystem system) const;
};

Sweep buildSweep(const model::Document& doc, const std::vector<double>& angles);

/// One line for `check`: "3 objects, 1 warning".
std::string checkLine(const model::Document& doc);

/// What `check` prints: the summary line, then each warning on a line of its
/// own as "#{id} {name}: {warning}", objects in ascending id order.
/// Notes from reading count as warnings and come first on their object; notes
/// on dropped objects or the document come before the objects' warnings.
std::string checkText(const model::Document& doc, const model::ReadNotes* notes = nullptr);

}  // namespace tw::app
