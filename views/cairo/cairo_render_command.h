// The `render` subcommand of the command-line tool, which the executable hands
// to the tool as a hook so the application core never links Cairo.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "app/cli.h"

namespace tw::views {

/// "WxH" as two sides of 1 … 16384 pixels, or none.
std::optional<std::pair<int, int>> parseSize(std::string_view text);
/// Renders the request's document to its PNG file; returns the exit status.
int runRender(const app::RenderRequest& request);

}  // namespace tw::views
