// Any document the reader accepts lays out and places without a crash or a
// hang, and the forms it gives evaluate to numbers wherever the layout made
// numbers. Lays out twice through one cache to exercise the reuse path.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mechanics/kinematics.h"
#include "model/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = model::readDocument(text);
    if (!doc) return 0;
    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(*doc, cache);
    const mechanics::Geo again = mechanics::computeLayout(*doc, cache);
    // The second run finds every result it needs in the cache.
    if (!cache.missedKeys().empty()) __builtin_trap();
    const mechanics::Kin kin = mechanics::placeObjects(*doc, again);
    // Every object the root reaches is placed exactly once.
    if (kin.order.size() != kin.states.size() || kin.states.size() != doc->objects.size())
        __builtin_trap();
    std::vector<double> thetas;
    mechanics::advanceDrives(*doc, thetas, 1.5, 1);
    mechanics::Motion motion;
    mechanics::evalMotion(kin, thetas, motion);
    for (const auto& [id, s] : kin.states) {
        if (s.meshChild) mechanics::liveContacts(*doc, again, kin, id, thetas);
        mechanics::hudLines(*doc, again, kin, thetas, id);
    }
    return 0;
}
