// What the properties panel shows, worked out without the toolkit: the rows
// of the object list, the key that decides when its sections are rebuilt, the
// drive headings, the rows of the info box and the edits a few rows make.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "mechanics/loads.h"
#include "model/document.h"

namespace tw::views {

/// One row of the object list.
struct ObjectRow {
    model::ObjectId id = 0;
    std::string text;
    bool warning = false;
};
/// Every placed object in traversal order.
std::vector<ObjectRow> objectRows(const model::Document& doc, const mechanics::Geo& geo,
                                  const mechanics::Kin& kin);

/// The speed ratio as the list and the info box write it; "—" when drive 1 stands.
std::string ratioToDrive1(double rpm, const mechanics::Kin& kin);

/// Changes when the panel's sections must be rebuilt rather than refreshed.
std::string rebuildKey(const model::Document& doc, std::string_view viewMode);

/// A drive block's heading; empty with a single drive.
std::string driveHeading(const model::Document& doc, std::size_t index);

/// One row of the info box: a heading, or a term with its value (maybe a warning).
struct InfoRow {
    bool heading = false;
    std::string term;
    std::string value;
    bool warn = false;
    friend bool operator==(const InfoRow&, const InfoRow&) = default;
};
/// The info box's rows for one object; empty when it is not placed.
std::vector<InfoRow> infoRows(const model::Document& doc, const mechanics::Geo& geo,
                              const mechanics::Kin& kin, const mechanics::LoadRecord& forces,
                              model::ObjectId id);

/// Brings an angle into (-π, π], as the connection rows store it.
double normalAngle(double a);

/// A new tooth count for a gear or ring gear, keeping its pitch diameter when
/// `keepDiameter`: the mesh group's module follows. The count is clamped to
/// what the gear's mates allow.
void setTeeth(model::Document& doc, model::ObjectId id, int n, bool keepDiameter);
/// A typed pitch diameter: Enter changes the tooth count, Shift+Enter the mesh group's module.
void setPitchDiameter(model::Document& doc, model::ObjectId id, double d, bool keepTeeth);

}  // namespace tw::views
