// Any bytes through the document reader: either one message, or a document
// that writes and reads back to itself in both layouts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::model;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = readDocument(text);
    if (!doc) {
        if (doc.error().empty()) __builtin_trap();
        return 0;
    }
    for (auto layout : {JsonLayout::File, JsonLayout::Compact}) {
        const std::string written = documentText(*doc, layout);
        auto back = readDocument(written);
        if (!back || !(*back == *doc)) __builtin_trap();
        if (documentText(*back, layout) != written) __builtin_trap();
    }
    return 0;
}
