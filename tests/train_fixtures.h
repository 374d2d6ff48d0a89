// Small trains for the layout, kinematics and mesh tests: a document built
// object by object, each hung on its parent by mesh or axle, and laid out.
#pragma once

#include <string>
#include <utility>

#include "mechanics/kinematics.h"
#include "model/document.h"

namespace tw::testing {

/// A document whose root is `type` (id 1) with every field at its default.
inline model::Document trainWithRoot(model::ObjectType type = model::ObjectType::Gear) {
    model::Document doc = model::defaultDocument();
    doc.objects.clear();
    doc.objects.emplace(1, model::createObject(type, 1));
    doc.rootId = 1;
    doc.nextId = 2;
    return doc;
}

/// Adds an object of `type` on `parent` and returns it for further settings.
inline model::DesignObject& hang(model::Document& doc, model::ObjectType type,
                                 model::ObjectId parent,
                                 model::Connection connection = model::Connection::Mesh,
                                 double angle = 0) {
    const model::ObjectId id = doc.nextId++;
    model::DesignObject o = model::createObject(type, id);
    o.parentId = parent;
    o.connection = connection;
    o.angle = angle;
    return doc.objects.emplace(id, std::move(o)).first->second;
}

/// A document with its layout and its objects placed at rest, kept together so
/// the geometry's pointers stay valid for the test.
struct LaidTrain {
    model::Document doc;
    mechanics::GeometryCache cache;
    mechanics::Geo geo;
    mechanics::Kin kin;
    explicit LaidTrain(model::Document d, const mechanics::Slack* slack = nullptr)
        : doc(std::move(d)) {
        geo = mechanics::computeLayout(doc, cache);
        kin = mechanics::placeObjects(doc, geo, {}, std::nullopt, slack);
    }
};

}  // namespace tw::testing
