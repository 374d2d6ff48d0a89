// The command-line tool: new, check, report, export, share, import, render.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/document.h"

namespace tw::app {

/// `toothwright render FILE -o OUT.png [--time S] [--size WxH] [--select ID]`.
struct RenderRequest {
    std::string file;
    std::string out;
    double time = 0;
    std::string size = "1280x820";
    std::optional<model::ObjectId> select;
};

/// What the executable adds to the tool from layers above the application core.
struct CliHooks {
    /// Draws the stage off-screen; returns the exit status.
    std::function<int(const RenderRequest&)> render;
};

/// Runs the command line; returns the process exit status.
int runCli(int argc, char** argv, const CliHooks& hooks = {});

}  // namespace tw::app
