// The reference designs of tests/designs/ as tests and benchmarks read them,
// and a design laid out and posed as the program has it ready when the user
// draws or exports. A design that is missing or does not read throws, so a
// test fails and a benchmark stops instead of measuring something else.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "output/gather.h"

namespace tw::testing {

/// The path of tests/designs/NAME.
inline std::string designPath(const std::string& name) {
    return std::string(TW_DESIGNS_DIR) + "/" + name;
}

/// The text of tests/designs/NAME; throws when the file cannot be read.
inline std::string designText(const std::string& name) {
    std::ifstream in(designPath(name), std::ios::binary);
    if (!in) throw std::runtime_error("the reference design " + designPath(name) + " is missing");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

/// The document in tests/designs/NAME; throws when it is missing or does not read.
inline model::Document loadDesign(const std::string& name) {
    auto doc = model::readDocument(designText(name));
    if (!doc) {
        throw std::runtime_error("the reference design " + name + " does not read: " + doc.error());
    }
    return std::move(*doc);
}

/// The first 50 objects of the 100-object reference design in tree order, so
/// every kept object still hangs on a kept parent.
inline model::Document mixed50() {
    model::Document doc = loadDesign("mixed-100.tw");
    mechanics::GeometryCache cache;
    const auto geo = mechanics::computeLayout(doc, cache);
    const auto kin = mechanics::placeObjects(doc, geo);
    std::set<model::ObjectId> keep(kin.order.begin(),
                                   kin.order.begin() + std::min<std::size_t>(50, kin.order.size()));
    for (auto it = doc.objects.begin(); it != doc.objects.end();)
        it = keep.count(it->first) ? std::next(it) : doc.objects.erase(it);
    model::normalizeDrives(doc);
    return doc;
}

/// A document laid out, placed and posed `seconds` into the animation at full speed.
struct LaidDesign {
    model::Document doc;
    mechanics::GeometryCache cache;
    mechanics::Geo geo;
    mechanics::Kin kin;
    std::vector<double> thetas;

    explicit LaidDesign(model::Document d, double seconds = 0) : doc(std::move(d)) {
        geo = mechanics::computeLayout(doc, cache);
        kin = mechanics::placeObjects(doc, geo);
        mechanics::advanceDrives(doc, thetas, seconds, 1);
    }
    output::Scene scene() const { return output::Scene{doc, geo, kin, thetas}; }
};

}  // namespace tw::testing
