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
};

/// Runs the export; returns the exit status, with one sentence on standard error on failure.
int runExport(const ExportRequest& request);

}  // namespace tw::app
