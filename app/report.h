// What the info box shows for every object, as a record the command line
// prints either as JSON or as readable text: the layout's view of the document,
// posed as the animation would be after a given time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mechanics/units.h"
#include "model/document.h"
#include "model/read_notes.h"

namespace tw::app {

struct ReportOptions {
    double time = 0;                         // seconds of animation at full speed from the rest pose
    std::optional<model::ObjectId> select;   // the selection the heads-up lines describe
    const model::ReadNotes* notes = nullptr; // what reading dropped or changed, if told
};

/// Text from a document (a name, a warning that quotes one) made safe for a
/// terminal or a text file: control characters, line breaks among them, are
/// written as escapes ("\n", "\x1b", "\u009b"), so no name can move the
/// cursor, clear the screen or start a line of its own.
std::string escapeControls(std::string_view text);

/// {"objects":[{"id","type","name","level","x","y","rot"|"travel",...,"rpm","ratio",
/// "geometry":{...},"warnings":[...]}],"pairs":[...],"hud":[...]} for the whole document.
/// With notes from reading, each object's notes lead its warnings, and the
/// notes on objects reading dropped (or on the document) are under "dropped":
/// [{"id","name","note"}].
model::Json buildReport(const model::Document& doc, const ReportOptions& options = {});

/// The heads-up lines of one object, built from the part of the document they
/// depend on (its ancestors, its children, the mates of a rack among them), so
/// one object of a huge document costs what a small train costs.
std::vector<std::string> selectionHud(const model::Document& doc, model::ObjectId id, double time);

/// The same report as readable text, one block per object, every figure in the units of `system`.
std::string reportText(const model::Json& report, mechanics::UnitSystem system);

/// Lost motion run at each drive-1 angle in turn, the play carried from one to
/// the next: {"lostMotion", "sweep":[{"theta","objects":[{"id","rot"|"travel","phase","flank"}]}]}.
model::Json buildSweep(const model::Document& doc, const std::vector<double>& angles);

/// The sweep as text: one line per drive angle, each object's angle and, for meshes, its flank.
std::string sweepText(const model::Json& sweep, mechanics::UnitSystem system);

/// One line for `check`: "3 objects, 1 warning".
std::string checkLine(const model::Document& doc);

/// What `check` prints: the summary line, then each warning on a line of its
/// own as "#{id} {name}: {warning}", objects in ascending id order.
/// Notes from reading count as warnings and come first on their object; notes
/// on dropped objects or the document come before the objects' warnings.
std::string checkText(const model::Document& doc, const model::ReadNotes* notes = nullptr);

}  // namespace tw::app
