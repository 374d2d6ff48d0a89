// Packing a document into a share code and reading codes and links back.
// base64url is written here: none of the libraries we link offers it, and it
// is a few lines.
#include "app/share_code.h"

#include <fmt/format.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>

#include "app/legacy_link.h"
#include "model/json_text.h"
#include "model/text_chars.h"

namespace tw::app {

namespace {

using model::hexValue;

// Marks a current code. Neither ":" nor "#" is in the base64 alphabet below, so the prefix cannot
// occur inside the packed part.
constexpr std::string_view kPrefix = "t3:";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Index of each byte in the alphabet, or -1.
constexpr std::array<signed char, 256> decodeTable() {
    // Zero is a real value here, the index of "A", so a slot left at its initial zero would let a
    // foreign byte decode as "A". Each slot becomes -1 before the 64 letters are filled in.
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kDecode = decodeTable();

Error shareError() {
    return Error{std::string(kShareLinkError)};
}

// Keys that only describe how one program last showed the design.
constexpr std::array<const char*, 3> kForeignViewKeys = {"illustrations", "gears3d", "selected3d"};

}  // namespace

// Three bytes form a 24-bit number that is cut into four 6-bit indexes. One or two bytes left over
// give two or three letters, with zero bits filling the last one: "M" (0x4D) gives indexes 19 and
// 16, so "TQ".
std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and
        // setting the bits of their neighbours.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // Up to two "=" may close the text, and only when they complete a group of four.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    if (pad > 0) {
        // The length is tested with the padding still on. "TQ==" passes, "TQ=" is refused; in
        // "A===" two signs are removed and the third then fails the table lookup.
        if (text.size() % 4 != 0) return std::nullopt;
        text.remove_suffix(pad);
    }
    // A final group of one letter holds 6 bits, too few for a byte, so no encoder output has this
    // length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // At most 6 bits wait between letters, so the 24-bit mask drops only bits already written
        // and keeps the shift from growing. For "TQ", acc is 19 * 64 + 16 = 1232 with 12 bits;
        // shifting right by 4 gives 77, "M", and the 4 filler bits stay behind.
        acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string deflateRaw(std::string_view bytes) {
    z_stream zs{};
    // The negative window size asks zlib for a raw stream with a 32 KiB window; inflateRaw must
    // pass the same -15, or it would look for a header that is not there.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // deflateBound leaves room for the whole stream, so one call finishes it.
    const int rc = deflate(&zs, Z_FINISH);
    // The string was sized to the bound, so it is cut to the bytes really written. This reads zs,
    // and the result is judged only after deflateEnd, so the throw below does not leak zlib's
    // state.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

std::optional<std::string> inflateRaw(std::string_view data, std::size_t maxBytes) {
    // avail_in is a uInt; a longer input would be cut short by the cast below.
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 1 << 15> chunk;
    // A stream cut short ends in Z_BUF_ERROR: no progress without more input.
    int rc = Z_OK;
    // Output goes through a fixed 32 KiB chunk, so the size is checked before the result grows.
    // The loop goes on only while zlib reports Z_OK; the end of the stream, damage and lack of
    // input all leave it.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const size_t n = chunk.size() - zs.avail_out;
        // Exactly maxBytes is still accepted. The error code set here makes the test for a whole
        // stream fail, so no partial text is returned.
        if (out.size() + n > maxBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        // Grow by doubling but never past the cap, so a bomb costs at most the cap.
        if (out.size() + n > out.capacity())
            out.reserve(std::min(maxBytes, std::max(out.capacity() * 2, out.size() + n)));
        out.append(chunk.data(), n);
    }
    // Input left after the end of the stream means other bytes follow it, which counts as damage.
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole) return std::nullopt;
    return out;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length, its payload bits and the smallest code point that needs
        // that length. E2 82 AC starts with 2, becomes 0x82, then 0x20AC, which is above the
        // minimum of 0x800.
        size_t len = 0;
        unsigned cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // The minimum rejects overlong forms, such as C0 80 for zero; the other tests reject
        // values past Unicode's end and the surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// A "+" stays a plus, as in URI components, not a space.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (text.size() - i < 3) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the whole result, because one character may be spread over several escapes:
    // "%C3%A9" is one letter.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// Works on a copy, so the caller's document keeps its view and its extra keys.
std::string encodeShareCode(const model::Document& doc) {
    model::Document shared = doc;
    shared.view.reset();
    if (shared.extra.is_object())
        for (const char* key : kForeignViewKeys) shared.extra.erase(key);
    const std::string json = model::documentText(shared, model::JsonLayout::Compact);
    return std::string(kPrefix) + base64UrlEncode(deflateRaw(json));
}

Result<model::Document> decodeShareCode(std::string_view code) {
    // The length is tested before any decoding, with a leading "#" counted in it.
    if (code.size() > kMaxShareCodeBytes) return shareError();
    if (!code.empty() && code.front() == '#') code.remove_prefix(1);
    if (!code.starts_with(kPrefix)) return shareError();
    code.remove_prefix(kPrefix.size());
    const auto packed = base64UrlDecode(code);
    if (!packed) return shareError();
    const auto json = inflateRaw(*packed, kMaxShareInflatedBytes);
    // The bytes must be valid UTF-8 before the JSON reader sees them. Its own error is replaced by
    // the common message.
    if (!json || !isValidUtf8(*json)) return shareError();
    auto doc = model::readDocument(*json);
    if (!doc) return shareError();
    return doc;
}

std::string shareAddress(const model::Document& doc) {
    return std::string(kSharePage) + "#" + encodeShareCode(doc);
}

// Repeats the steps of encodeShareCode to have the JSON's size at hand before packing; what is
// stripped must stay the same in both, or this address and shareAddress would differ.
Result<std::string> importableShareAddress(const model::Document& doc) {
    model::Document shared = doc;
    shared.view.reset();
    if (shared.extra.is_object())
        for (const char* key : kForeignViewKeys) shared.extra.erase(key);
    const std::string json = model::documentText(shared, model::JsonLayout::Compact);
    constexpr double kMiB = 1024.0 * 1024.0;
    if (json.size() > kMaxShareInflatedBytes)
        return Error{fmt::format(
            "This design is too large to share: its text is {:.1f} MiB and import reads at "
            "most {:.0f} MiB.",
            json.size() / kMiB, kMaxShareInflatedBytes / kMiB)};
    std::string address =
        std::string(kSharePage) + "#" + std::string(kPrefix) + base64UrlEncode(deflateRaw(json));
    if (address.size() >= kMaxShareCodeBytes)
        return Error{fmt::format(
            "This design is too large to share: its address would be {:.1f} MiB long and "
            "import reads at most {:.0f} MiB.",
            address.size() / kMiB, kMaxShareCodeBytes / kMiB)};
    // The finished address goes through the real import path, which also catches a document that
    // readDocument would refuse. The outer test is for no text at all, the inner one for a
    // refusal.
    if (auto back = readShareLink(address); !back || !*back)
        return Error{"This design cannot be shared: its code would not read back."};
    return address;
}

// The outer optional is empty only when nothing but white space was pasted; an unreadable paste is
// a Result holding the error.
std::optional<Result<model::Document>> readShareLink(std::string_view pasted) {
    std::string text;
    for (char c : pasted) {
        // White space goes first, so a code that a mail or chat program wrapped over lines is
        // joined again and does not count towards the cap.
        if (model::isSpace(c)) continue;
        // Long before the cap a paste is no share code; stop copying it.
        if (text.size() == kMaxShareCodeBytes) return Result<model::Document>(shareError());
        text += c;
    }
    if (text.empty()) return std::nullopt;
    std::string_view code = text;
    if (const auto hash = code.find('#'); hash != std::string_view::npos)
        code.remove_prefix(hash + 1);
    // The prefix decides before percent-decoding: only text without it is treated as a legacy
    // link.
    if (code.starts_with(kPrefix)) return decodeShareCode(code);
    const auto link = percentDecode(code);
    if (!link) return Result<model::Document>(shareError());
    auto doc = decodeLegacy(*link);
    if (!doc) return Result<model::Document>(shareError());
    return doc;
}

std::string shareDialogText(bool copied, std::size_t length) {
    return copied ? fmt::format("Share URL copied to the clipboard ({} characters).", length)
                  : fmt::format("Copy the share URL ({} characters):", length);
}

}  // namespace tw::app
