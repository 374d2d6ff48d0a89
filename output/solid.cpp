// Which builder makes a shape's solid, and the tolerance and face width it works with.
#include <algorithm>
#include <cmath>

#include "model/document.h"
#include "model/work_budget.h"
#include "output/mesh.h"

namespace tw::output {

double meshTolerance(std::optional<double> tolerance) {
    const double t = tolerance && !std::isnan(*tolerance) ? *tolerance : 0.01;
    return std::max(0.0001, t);
}

double defaultFaceWidth() {
    static const double width = model::DesignObject{}.thickness;
    return width;
}

Mesh build(const ExportShape& shape, std::optional<double> tolerance) {
    const double tol = meshTolerance(tolerance);
    const double thickness = std::isfinite(shape.thickness) ? shape.thickness : defaultFaceWidth();
    // These builders make a bounded mesh from a bounded outline: counted once made.
    const auto counted = [](Mesh m) {
        model::budget::charge(model::budget::Work::MeshTriangles, m.triangles.size());
        return m;
    };
    if (shape.sprocket) return counted(sprocketSolid(*shape.sprocket, tol));
    if (shape.link) return counted(linkSolid(*shape.link, tol));
    if (shape.belt) return counted(beltStrip(*shape.belt, thickness, tol));
    if (shape.solid) return extrudeSolid(*shape.solid, thickness, tol);
    SolidPlan loops;
    loops.teeth = shape.localLoops;
    return extrudeSolid(loops, thickness, tol);
}

}  // namespace tw::output
