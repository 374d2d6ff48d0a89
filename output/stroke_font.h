// The single-stroke font every drawn text of the program uses: wheel labels in
// the 2D scene, the 3D view and the SVG and DXF exports, dimension texts, the
// heads-up lines. Each glyph is a few polylines on a small integer grid, so a
// text can be cut or engraved by a laser exactly as drawn and no outside font
// is ever needed. Grid: x to the right, y upward; the baseline is y = 2,
// capitals and digits reach y = 8, the x-height is 6, descenders reach 0.
// Texts are UTF-8; a character the font lacks is skipped and takes no room.
#pragma once

#include <cstddef>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/path.h"

namespace tw::output {

using geometry::Point;
using geometry::Polyline;

/// The characters the font holds, in the order of its glyph table.
inline constexpr std::string_view kFontCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-/=*;:,.<>";
/// Width of a space, which has no strokes.
inline constexpr int kSpaceWidth = 3;
/// Height of the grid every glyph lies in (y 0 … 8).
inline constexpr int kFontHeight = 8;
/// Longest text laid out, in bytes; the rest is not drawn. Far beyond any label or
/// readout, it keeps a name of megabytes in a stranger's document from sizing the
/// strokes of its label.
inline constexpr std::size_t kMaxTextBytes = 4096;

struct GridPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

/// One glyph: its width w (it spans x 0 … w) and its strokes, each a polyline.
struct Glyph {
    int width = 0;
    std::vector<std::vector<GridPoint>> strokes;
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

/// The glyph of a character, or null when the font has none (the space included).
const Glyph* glyphFor(char c);

/// A text laid out on the font grid.
struct StrokeText {
    double width = 0;               // final cursor − 1, or 0 for a text that takes no room
    std::vector<Polyline> strokes;  // grid coordinates, every glyph moved right by its cursor
};

/// The strokes of a text (its first kMaxTextBytes) laid out left to right, each glyph
/// followed by `spacing` grid units.
StrokeText strokeText(std::string_view text, double spacing = 1);

/// A text laid out and multiplied by `unit` (mm or pixels per grid unit).
struct ScaledText {
    double width = 0;
    double height = 0;  // 8·unit
    std::vector<Polyline> lines;
};

/// The strokes of a text at `unit` per grid unit (y up, baseline at 2·unit).
ScaledText scaledText(std::string_view text, double unit, double spacing = 2);

/// How a text is bent along a circle.
struct ArcOptions {
    double chs = 2;                                  // spacing: grid units after each glyph
    double maxAngle = 300 * std::numbers::pi / 180;  // largest angle the text may take
    double center = std::numbers::pi / 2;            // the angle the text is centred on
};

/// A text bent along a circle.
struct ArcText {
    std::vector<Polyline> lines;  // mm, in the frame of the circle's centre
    double angularLength = 0;     // the angle the text takes, radians
    double radius = 0;            // where the grid line y = 5 was laid
    double unit = 0;              // the grid unit across the circle (and along it on that line)
};

/// The text bent clockwise along the circle, centred on `center`, upright seen from
/// outside, its line y = 5 near `radius` at `size` mm per grid unit; shrunk (line
/// y = 7 staying put) when it would take more than `maxAngle`. Empty when the
/// radius, size or largest angle is not a positive number.
ArcText arcText(std::string_view text, double radius, double size, const ArcOptions& options = {});

/// A line of the heads-up display as a small image: its strokes in pixels.
struct HudLine {
    std::string text;               // the normalised text that was drawn
    std::string label;              // the line as given, without double quotes: the readable label
    std::vector<Polyline> strokes;  // pixels, y down, one polyline per glyph stroke
    int width = 1;                  // image size in pixels
    int height = 9;
};

/// The heads-up form of a text: "#" as "*", "°" as " deg", "·" and the white
/// space around it as " - ", all in capitals.
std::string hudText(std::string_view text);

/// A heads-up display line: the normalised text's glyphs (with an added "%"),
/// one pixel per grid unit, stroked 1 pixel wide inside a 0.5 pixel inset.
HudLine hudLine(std::string_view text);

}  // namespace tw::output
