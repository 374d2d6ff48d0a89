// JSON text in and out. Reading goes through a std::map-backed value (so a
// hostile object with a million keys costs n·log n, not n²) with a nesting
// limit; writing gives either the file layout (one space of indentation per
// level, one element per line) or the compact layout, with numbers in the
// shortest form that reads back to the same double, as a browser would write them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/result.h"

namespace tw::model {

/// Values read from outside (unordered keys; our records fix their own order).
using JsonIn = nlohmann::json;
/// Values we build and write (keys stay in insertion order).
using Json = nlohmann::ordered_json;

enum class JsonLayout { File, Compact };

/// Deepest nesting a reader accepts; far beyond any document we write.
inline constexpr int kMaxJsonDepth = 200;

/// Parses JSON text; the error names what is wrong and where (line and column).
Result<JsonIn> parseJson(std::string_view text);

std::string writeJson(const Json& value, JsonLayout layout);
std::string writeJson(const JsonIn& value, JsonLayout layout);

/// The shortest decimal text that reads back to `v` (integers without ".0",
/// exponents past 1e21 and below 1e-6); "null" for NaN and infinities.
std::string numberText(double v);

}  // namespace tw::model
