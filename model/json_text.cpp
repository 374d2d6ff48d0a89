// JSON text in and out: a bounded reader with located errors, and our two layouts of writing.
#include "model/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "model/text_chars.h"

namespace tw::model {

namespace {

// Most values a reader accepts: a document of the largest object count has some
// 40 values an object, and the parsed tree of this many stays near 500 MB.
constexpr std::size_t kMaxJsonValues = 6'000'000;

struct Shape {
    int deepest = 0;
    std::size_t values = 0;  // at most: every container, and one more per comma
};

// The deepest nesting of brackets outside strings, and how many values the text
// holds at most. Measured before parsing so that the parser never builds (and
// nothing ever recurses into) a value nested deeper than we accept, the
// parser's own callback would do it in quadratic time; and never builds more
// values than we accept: each costs the parsed tree some 80 bytes, so a text of
// empty objects would cost 30 times its size.
Shape measure(std::string_view text) {
    int depth = 0, deepest = 0;
    std::size_t values = 1;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            ++values;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            ++values;
        }
    }
    return {deepest, values};
}

// The four hex digits of a \u escape from `at`, or -1.
int escapeValue(std::string_view t, size_t at) {
    if (at + 4 > t.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int d = hexValue(t[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// A surrogate escape without its partner (a low surrogate alone) reads as U+FFFD, as
// browsers read it; the replacement has the same length, so every position a
// message names stays where it was. Nothing is copied when there is none.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::optional<std::string> out;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '\\' && i + 1 < text.size()) {
            if (text[i + 1] != 'u') {
                ++i;
                continue;
            }
            const int u = escapeValue(text, i + 2);
            const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            bool lone = low;
            if (high) {
                const bool paired = i + 7 < text.size() && text[i + 6] == '\\' &&
                                    text[i + 7] == 'u' && escapeValue(text, i + 8) >= 0xDC00 &&
                                    escapeValue(text, i + 8) <= 0xDFFF;
                if (paired) {
                    i += 11;
                    continue;
                }
                lone = true;
            }
            if (lone) {
                if (!out) out.emplace(text);
                out->replace(i + 2, 4, "FFFD");
            }
            i += 5;
        }
    }
    return out;
}

// Where the first number too large for a double begins, outside strings.
size_t overflowingNumber(std::string_view text) {
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t j = i + 1;
            while (j < text.size() &&
                   std::string_view("0123456789.eE+-").find(text[j]) != std::string_view::npos)
                ++j;
            const std::string token(text.substr(i, j - i));
            if (std::isinf(std::strtod(token.c_str(), nullptr))) return i;
            i = j - 1;
        }
    }
    return text.size();
}

// Line and column (both from 1) of a byte offset.
std::pair<size_t, size_t> lineColumn(std::string_view text, size_t offset) {
    size_t line = 1, col = 1;
    const size_t end = std::min(offset, text.size());
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}

// nlohmann's message, without its tag, position and echo of the input.
std::string reasonOf(const nlohmann::json::parse_error& e) {
    std::string m = e.what();
    if (auto p = m.find(": "); p != std::string::npos) m = m.substr(p + 2);
    if (auto p = m.find("; last read"); p != std::string::npos) m = m.substr(0, p);
    if (auto p = m.find(" - "); p != std::string::npos) m = m.substr(p + 3);
    return m;
}

void writeString(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

template <typename J>
void writeValue(std::string& out, const J& v, JsonLayout layout, int depth) {
    const bool file = layout == JsonLayout::File;
    auto newline = [&](int d) {
        if (!file) return;
        out += '\n';
        out.append(static_cast<size_t>(d), ' ');
    };
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                writeString(out, it.key());
                out += file ? ": " : ":";
                writeValue(out, it.value(), layout, depth + 1);
            }
            newline(depth);
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                writeValue(out, e, layout, depth + 1);
            }
            newline(depth);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            writeString(out, v.template get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::number_integer:
            out += std::to_string(v.template get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(v.template get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::number_float:
            out += numberText(v.template get<double>());
            return;
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::binary:
            out += "null";
            return;
    }
}

}  // namespace

Result<JsonIn> parseJson(std::string_view text) {
    const Shape shape = measure(text);
    if (shape.deepest > kMaxJsonDepth)
        return Error{"The text is not a document: it nests deeper than " +
                     std::to_string(kMaxJsonDepth) + " levels."};
    if (shape.values > kMaxJsonValues)
        return Error{"The text is not a document: it holds more than " +
                     std::to_string(kMaxJsonValues / 1'000'000) + " million values."};
    const std::optional<std::string> mended = withLoneSurrogatesReplaced(text);
    const std::string_view source = mended ? std::string_view(*mended) : text;
    try {
        return JsonIn::parse(source.begin(), source.end(), nullptr, true, false);
    } catch (const nlohmann::json::out_of_range&) {
        // The library's message would echo the number whole, however long.
        const auto [line, col] = lineColumn(text, overflowingNumber(text));
        return Error{"The text is not valid JSON: a number is too large at line " +
                     std::to_string(line) + ", column " + std::to_string(col) + "."};
    } catch (const nlohmann::json::parse_error& e) {
        const size_t at = e.byte > 0 ? e.byte - 1 : 0;
        const auto [line, col] = lineColumn(text, at);
        return Error{"The text is not valid JSON: " + reasonOf(e) + " at line " +
                     std::to_string(line) + ", column " + std::to_string(col) + "."};
    } catch (const nlohmann::json::exception& e) {
        return Error{std::string("The text is not valid JSON: ") + e.what()};
    }
}

std::string writeJson(const Json& value, JsonLayout layout) {
    std::string out;
    writeValue(out, value, layout, 0);
    return out;
}

std::string writeJson(const JsonIn& value, JsonLayout layout) {
    std::string out;
    writeValue(out, value, layout, 0);
    return out;
}

std::string numberText(double v) {
    if (!std::isfinite(v)) return "null";
    if (v == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const auto epos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, epos))
        if (c != '.') digits += c;
    const int exp = std::atoi(std::string(s.substr(epos + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exp + 1;  // position of the decimal point after the first n digits
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, n);
        out += '.';
        out += digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

}  // namespace tw::model
