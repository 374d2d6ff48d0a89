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

/// What `render` draws: surface size, pose time and the object shown as selected.
struct PictureRequest {
    int width = 1280;
    int height = 820;
    double time = 0;                        // seconds at full speed from the rest pose
    std::optional<model::ObjectId> select;  // none: the document's own selection
};

/// Draws the stage off-screen as PNG bytes; empty when it cannot be encoded.
using DrawPicture = std::function<std::string(const model::Document&, const PictureRequest&)>;

/// What the executable adds to the tool from layers above the application core.
struct CliHooks {
    /// The drawing of `render`; none in a build without pictures.
    DrawPicture drawPicture;
};

/// Runs the command line; returns the process exit status.
int runCli(int argc, char** argv, const CliHooks& hooks = {});

}  // namespace tw::app
