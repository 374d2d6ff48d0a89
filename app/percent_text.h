// Percent-encoding (%XX, upper-case hex digits) as file addresses and the
// names of exported files carry it: one writer and one reader for both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/text_chars.h"

namespace tw::app {

/// `text` with every byte that is not an ASCII letter, digit or one of `kept` written as %XX.
inline std::string percentEncode(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            kept.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/// What a '%' not followed by two hex digits does to the text being read.
enum class BadEscape { Refuse, Keep };

/// `text` with each %XX turned back into its byte; none when a bad escape is refused.
inline std::optional<std::string> percentDecode(std::string_view text, BadEscape bad) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '%' && i + 2 < text.size() &&
                            model::hexValue(text[i + 1]) >= 0 && model::hexValue(text[i + 2]) >= 0;
        if (escape) {
            out +=
                static_cast<char>(model::hexValue(text[i + 1]) * 16 + model::hexValue(text[i + 2]));
            i += 2;
        } else if (text[i] == '%' && bad == BadEscape::Refuse) {
            return std::nullopt;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tw::app
