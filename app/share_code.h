// Share codes: a whole design packed into one line of text that survives being
// pasted into a chat message or a URL. The current form is "t3:" followed by the
// URL-safe base64 (no padding) of the raw DEFLATE of the document's compact
// JSON. A share code comes from a stranger, so the decoder bounds both the text
// it reads and the bytes it inflates; past either it refuses like any other
// malformed code. Links of the previous generation go to the legacy decoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/document.h"
#include "model/result.h"

namespace tw::app {

/// The one message for any code or link that cannot be read.
inline constexpr std::string_view kShareLinkError =
    "That doesn't look like a Toothwright share link.";

/// The product page that share addresses point to; the code follows its "#".
inline constexpr std::string_view kSharePage = "https://toothwright.org/";

/// Longest code text (after white space is removed) the decoders look at.
inline constexpr std::size_t kMaxShareCodeBytes = 1u << 20;
/// Most bytes a code may inflate to; a real design is far below this.
inline constexpr std::size_t kMaxShareInflatedBytes = 16u << 20;

/// The current share code of a document: "t3:" and the packed compact JSON,
/// without the saved view (and without the display-only keys other programs add).
std::string encodeShareCode(const model::Document& doc);

/// Reads a current share code (an optional leading "#" is dropped). Every
/// failure gives kShareLinkError.
Result<model::Document> decodeShareCode(std::string_view code);

/// The product page, "#" and the document's share code.
std::string shareAddress(const model::Document& doc);
/// The share address, or a sentence saying why import would refuse it (a code
/// or an inflated text past the caps above): nobody gets an address that
/// cannot be used.
Result<std::string> importableShareAddress(const model::Document& doc);

/// What the user pasted, read by the import rules: white space removed, the
/// part after the first "#" when there is one, then a current code, or else
/// a percent-encoded legacy link. Nothing when no text is left.
std::optional<Result<model::Document>> readShareLink(std::string_view pasted);

/// The share dialog's sentence for an address of `length` characters.
std::string shareDialogText(bool copied, std::size_t length);

// The byte codecs under share codes, exposed for tests and the fuzzer.

/// Base64 in the URL-safe alphabet, without padding.
std::string base64UrlEncode(std::string_view bytes);
/// Reverse of base64UrlEncode; "=" padding is accepted but not needed.
std::optional<std::string> base64UrlDecode(std::string_view text);
/// Raw DEFLATE (no zlib or gzip wrapper).
std::string deflateRaw(std::string_view bytes);
/// Inflates one whole raw DEFLATE stream; nothing when the stream is damaged,
/// truncated, followed by other bytes, or inflates past `maxBytes`.
std::optional<std::string> inflateRaw(std::string_view data, std::size_t maxBytes);
/// URI component decoding ("%" and two hex digits per byte, the result valid
/// UTF-8); nothing for a broken escape or invalid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
/// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace tw::app
