// Character classes the readers of outside text share: white space as the
// C locale knows it, whatever locale the program runs in, and hex digits.
#pragma once

namespace tw::model {

/// Space, tab, line feed, carriage return, form feed or vertical tab.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// The value of one hex digit (either case), or -1 for any other character.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace tw::model
