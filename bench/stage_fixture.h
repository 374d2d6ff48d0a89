// A design on the 2D stage as the frame benchmarks draw it: laid out and
// placed, the window's 1280 × 820 view fitted to it, the scene in line with
// it, and the drive angles it turns by.
#pragma once

#include <utility>
#include <vector>

#include "../tests/design_fixtures.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "views/scene.h"
#include "views/view_frame.h"

namespace tw::testing {

struct StageFixture {
    static constexpr int W = 1280, H = 820;
    model::Document doc;
    mechanics::GeometryCache cache;
    mechanics::Geo geo;
    mechanics::Kin kin;
    views::ViewFrame frame;
    views::Scene scene;
    model::DisplayContext ctx;
    views::StageView view;
    std::vector<double> thetas;

    /// `scale`: device pixels per surface pixel, as on a HiDPI window.
    StageFixture(model::Document d, int scale) : doc(std::move(d)) {
        geo = mechanics::computeLayout(doc, cache);
        kin = mechanics::placeObjects(doc, geo);
        frame.setSurfaceSize(W, H);
        if (auto b = views::designBounds(geo, kin)) frame.setView(*b, false);
        scene.setFlags(views::viewFlags(doc.settings));
        ctx = views::displayContext(doc.settings);
        scene.sync(doc, geo, kin, ctx);
        view = views::stageView(frame, W, H);
        view.scale = scale;
    }

    /// The drawings moved to the train's pose a 60th of a second on, or
    /// left where they are unless `turning` (after the first pose).
    void step(bool turning = true) {
        if (turning || thetas.empty()) mechanics::advanceDrives(doc, thetas, 1.0 / 60, 1);
        scene.frame(doc, geo, kin, thetas, ctx, frame.pxPerUnit());
    }
};

}  // namespace tw::testing
