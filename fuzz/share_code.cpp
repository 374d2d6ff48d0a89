// Share codes and legacy links as strangers paste them. The first byte picks
// the reader: the current code, the import rules, the legacy decoder (with
// stand-ins for the old format's constants, so its deeper steps are reached),
// or the byte codecs alone. Every input gives one refusal or a design that is a
// fixed point of writing and reading; nothing inflates past its cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/legacy_link.h"
#include "app/share_code.h"
#include "model/document.h"

namespace {

using namespace tw;

const app::LegacyFormat& fuzzFormat() {
    static const app::LegacyFormat f{
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
        [](std::span<const std::string_view>, std::string_view) { return true; },
        [](std::span<const std::uint8_t>) { return std::uint16_t{0}; },
    };
    return f;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A design that reads back to itself, as every decoder must give.
void checkSound(const model::Document& doc) {
    auto back = model::readDocument(model::documentText(doc));
    check(back.ok() && *back == doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            auto doc = app::decodeShareCode(text);
            if (!doc) {
                check(doc.error() == app::kShareLinkError);
                break;
            }
            checkSound(*doc);
            auto again = app::decodeShareCode(app::encodeShareCode(*doc));
            model::Document expected = *doc;
            expected.view.reset();
            if (expected.extra.is_object()) {
                for (const char* key : {"illustrations", "gears3d", "selected3d"})
                    expected.extra.erase(key);
                if (expected.extra.empty()) expected.extra = nullptr;  // as the reader keeps none
            }
            check(again.ok() && *again == expected);
            break;
        }
        case 1: {
            auto doc = app::readShareLink(text);
            if (doc && !*doc) check((*doc).error() == app::kShareLinkError);
            if (doc && *doc) checkSound(**doc);
            break;
        }
        case 2: {
            auto doc = app::decodeLegacy(text, fuzzFormat());
            if (doc) {
                checkSound(*doc);
            } else {
                check(!doc.error().empty());
            }
            check(!app::decodeLegacy(text).ok());  // the old format itself is not known
            break;
        }
        default: {
            constexpr std::size_t kCap = 1 << 20;
            if (auto out = app::inflateRaw(text, kCap)) check(out->size() <= kCap);
            if (auto bytes = app::base64UrlDecode(text))
                check(app::base64UrlDecode(app::base64UrlEncode(*bytes)) == *bytes);
            if (auto decoded = app::percentDecode(text)) check(app::isValidUtf8(*decoded));
            break;
        }
    }
    return 0;
}
