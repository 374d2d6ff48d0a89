// `toothwright export`: lays a document out, poses it and writes a drawing.
#pragma once

#include <optional>
#include <string>

#include "model/document.h"

namespace tw::app {

struct ExportRequest {
    std::string file;
    std::string out;     // empty: the proposed file name in the current folder
    std::string format;  // empty: from the output's extension
    std::optional<model::ObjectId> select;
    double time = 0;
    // Cut sheets ("sheet") or print plates ("plate"); empty: the assembled train.
    std::string layout;
    std::optional<std::string> sheet;  // "WxH" in mm, 600x400 when not given
    std::optional<std::string> plate;  // "WxH" in mm, 220x220 when not given
    std::optional<double> gap;         // mm between parts, 2 when not given
    std::optional<double> kerf;        // mm, 0 when not given
};

/// Runs the export; returns the exit status, with one sentence on standard error on failure.
int runExport(const ExportRequest& request);

}  // namespace tw::app
