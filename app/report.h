// What the info box shows for every object, as a record the command line
// prints either as JSON or as readable text: the layout's view of the document,
// posed as the animation would be after a given time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mechanics/units.h"
#include "model/document.h"

namespace tw::app {

struct ReportOptions {
    double time = 0;                         // seconds of animation at full speed from the rest pose
    std::optional<model::ObjectId> select;   // the selection the heads-up lines describe
};

/// {"objects":[{"id","type","name","level","x","y","rot"|"travel",...,"rpm","ratio",
/// "geometry":{...},"warnings":[...]}],"pairs":[...],"hud":[...]} for the whole document.
model::Json buildReport(const model::Document& doc, const ReportOptions& options = {});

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
std::string checkText(const model::Document& doc);

}  // namespace tw::app
