// Key numbers and the run bookkeeping of the geometry cache.
#include "mechanics/geometry_cache.h"

#include <atomic>
#include <cmath>

#include <fmt/format.h>

namespace tw::mechanics {

std::string keyNumber(double v) {
    return keyNumber(v, 6);
}

std::uint64_t nextRecordSerial() {
    // Atomic: a background layout and the interface may store records at once.
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

std::string keyNumber(double v, int decimals) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    std::string s = fmt::format("{:.{}f}", v, decimals);
    // "-0.000000" and "0.000000" are the same input.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

void GeometryCache::beginRun() {
    ++run_;
    missed_.clear();
    hits_ = 0;
}

void GeometryCache::endRun() {
    std::erase_if(entries_, [&](const auto& e) { return e.second.run != run_; });
}

}  // namespace tw::mechanics
