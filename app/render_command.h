// The `render` subcommand of the command-line tool: it checks the request,
// reads the document and writes the picture, while the drawing itself is a
// function the executable hands in, so the application core never links Cairo.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "app/cli.h"
#include "model/document.h"

namespace tw::app {

/// "WxH" as two sides of 1 … 16384 pixels, or none.
std::optional<std::pair<int, int>> parseSize(std::string_view text);
/// Renders the request's document with `draw` to its PNG file; returns the exit status.
int runRender(const RenderRequest& request, const DrawPicture& draw);

}  // namespace tw::app
