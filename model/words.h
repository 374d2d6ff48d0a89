// The closed sets of words a document holds (object types, connections, themes,
// bore types, …). Inside the program each is an enum, so a misspelt word does
// not compile and a switch can list every case; at the edge of the model each
// value is read and written as the one word documents, share codes, reports and
// exports have always held.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tw::model {

enum class ObjectType { Gear, Internal, Rack, Planetary, Chain, Belt };
enum class Connection { Mesh, Axle };
enum class UnitSystem { Metric, Imperial };
enum class Theme { Light, Blueprint, Dark };
/// Which objects the stage shows at full strength.
enum class Visibility { All, Level, Object };
enum class Projection { Axonometric, Perspective };
/// The tooth form along the face width.
enum class HelixForm { Spur, Helical, Double, Herringbone };
enum class Hand { Right, Left };
/// Which faces of a chain wheel carry a hub.
enum class HubSide { None, One, Both };
enum class BoreType { None, Round, DFlat, DoubleD, Keyway, Hex, Square, NutTrap };
/// How a rack's ends are drawn.
enum class RackEnds { Fade, Cut, Length };
/// What a planetary member does in the train.
enum class Role { Input, Output, Fixed, Input2 };
/// Whether a drive's load is a torque (N·m) or a power (W).
enum class LoadMode { Torque, Power };

/// The words of one set, in the order of its enum.
template <typename E>
struct Words;

template <>
struct Words<ObjectType> {
    static constexpr std::array<std::string_view, 6> list = {"gear",      "internal", "rack",
                                                             "planetary", "chain",    "belt"};
};
template <>
struct Words<Connection> {
    static constexpr std::array<std::string_view, 2> list = {"mesh", "axle"};
};
template <>
struct Words<UnitSystem> {
    static constexpr std::array<std::string_view, 2> list = {"metric", "imperial"};
};
template <>
struct Words<Theme> {
    static constexpr std::array<std::string_view, 3> list = {"light", "blueprint", "dark"};
};
template <>
struct Words<Visibility> {
    static constexpr std::array<std::string_view, 3> list = {"all", "level", "object"};
};
template <>
struct Words<Projection> {
    static constexpr std::array<std::string_view, 2> list = {"axonometric", "perspective"};
};
template <>
struct Words<HelixForm> {
    static constexpr std::array<std::string_view, 4> list = {"spur", "helical", "double",
                                                             "herringbone"};
};
template <>
struct Words<Hand> {
    static constexpr std::array<std::string_view, 2> list = {"right", "left"};
};
template <>
struct Words<HubSide> {
    static constexpr std::array<std::string_view, 3> list = {"none", "one", "both"};
};
template <>
struct Words<BoreType> {
    static constexpr std::array<std::string_view, 8> list = {
        "none", "round", "dflat", "doubleD", "keyway", "hex", "square", "nutTrap"};
};
template <>
struct Words<RackEnds> {
    static constexpr std::array<std::string_view, 3> list = {"fade", "cut", "length"};
};
template <>
struct Words<Role> {
    static constexpr std::array<std::string_view, 4> list = {"input", "output", "fixed", "input2"};
};
template <>
struct Words<LoadMode> {
    static constexpr std::array<std::string_view, 2> list = {"torque", "power"};
};

/// The word a value is written as.
template <typename E>
constexpr std::string_view word(E value) {
    return Words<E>::list[static_cast<std::size_t>(value)];
}

/// The value a word names; none for a word outside the set (the caller keeps
/// its default, as the reader always has).
template <typename E>
constexpr std::optional<E> fromWord(std::string_view text) {
    for (std::size_t i = 0; i < Words<E>::list.size(); ++i)
        if (Words<E>::list[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

/// Every value of a set, in the order of its enum.
template <typename E>
constexpr auto allOf() {
    std::array<E, Words<E>::list.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

/// Whether `E` is one of the sets above.
template <typename E>
concept WordSet = requires {
    Words<E>::list;
};

/// A JSON value takes the word (the library's own enum-to-number conversion is
/// switched off for the whole program, so a value cannot slip out as a number).
template <typename BasicJson, WordSet E>
void to_json(BasicJson& j, E value) {
    j = std::string(word(value));
}

/// Test failures and logs print the word too.
template <WordSet E>
std::ostream& operator<<(std::ostream& out, E value) {
    return out << word(value);
}

}  // namespace tw::model

/// Messages and file names write a value as its word.
template <tw::model::WordSet E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    auto format(E value, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(tw::model::word(value), ctx);
    }
};
