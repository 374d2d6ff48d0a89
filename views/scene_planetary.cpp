// The planetary set's drawing: ring, sun and planets as wheel drawings and the
// carrier's arms on top. The set's member outlines come from the layout; until
// it hands them out a set has nothing to draw.
#include "views/scene_parts.h"

namespace tw::views {

namespace mech = tw::mechanics;

bool buildPlanetary(Scene::Entry&, const model::Document&, const model::DesignObject&,
                    const mech::ObjectGeometry&, const mech::ObjectState&, const DisplayContext&) {
    return false;
}

void updatePlanetary(Scene::Entry&, const mech::ObjectState&, const std::vector<double>&) {}

void Scene::addPlanetaryDimensions(const model::Document&, const mech::Geo&, const mech::Kin&,
                                   const std::vector<double>&, double) {}

}  // namespace tw::views
