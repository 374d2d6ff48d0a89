// The planetary set's drawing: ring, sun and planets as wheel drawings and the
// carrier's dashed arms on top; and the set's dimensions when it is selected
// (the carrier radius and the angles between neighbouring planets).
#include <algorithm>
#include <cmath>

#include "mechanics/units.h"
#include "output/wheel_set.h"
#include "views/scene_parts.h"

namespace tw::views {

namespace mech = tw::mechanics;

bool buildPlanetary(Scene::Entry& e, const model::Document& doc, const model::DesignObject& obj,
                    const mech::ObjectGeometry& g, const mech::ObjectState& st,
                    const DisplayContext& ctx) {
    if (!g.set || !g.set->ring || !g.set->sun || !g.set->planet || !st.planetary) return false;
    auto decor = output::decorations(obj, output::wheelSetGeometry(g), doc.settings);
    if (!ctx.labels)
        for (auto& d : decor) d.label.reset();
    auto decorAt = [&](std::size_t i) { return i < decor.size() ? &decor[i] : nullptr; };
    e.root.kids.push_back(
        wheelNode(*g.set->ring, g.ringHoles.get(), decorAt(0), 0, e.construction));
    e.root.kids.push_back(wheelNode(*g.set->sun, g.sunHoles.get(), decorAt(1), 0, e.construction));
    const std::size_t planets =
        std::min(st.planetary->planets.size(), static_cast<std::size_t>(std::max(0, g.set->n)));
    for (std::size_t k = 0; k < planets; ++k)
        e.root.kids.push_back(
            wheelNode(*g.set->planet, g.planetHoles.get(), decorAt(2 + k), 0, e.construction));
    e.planetOrbit = g.set->a;
    Node carrier;
    Element arms;
    arms.kind = ElementKind::CarrierArms;
    arms.path = std::make_shared<const Path>();
    carrier.pre.push_back(std::move(arms));
    e.root.kids.push_back(std::move(carrier));
    return true;
}

void updatePlanetary(Scene::Entry& e, const mech::ObjectState& st,
                     const std::vector<double>& thetas) {
    if (!st.planetary || e.root.kids.size() < 3) return;
    const mech::PlanetaryState& ps = *st.planetary;
    e.root.local = translation(st.x, st.y);
    auto spin = [](Node& wheel, double angle) {
        if (!wheel.kids.empty()) wheel.kids[0].local = placement(0, 0, angle);
    };
    spin(e.root.kids[0], mech::evalForm(ps.ring, thetas));
    spin(e.root.kids[1], mech::evalForm(ps.sun, thetas));
    const std::size_t planets = e.root.kids.size() - 3;
    // The carrier's arms reach the planet centres at the orbit radius. They
    // are drawn in the carrier's frame, which turns with the first planet:
    // the planets keep their places on the carrier, so the arms' path stays
    // what it was and only the carrier's turn changes from frame to frame.
    const double a = e.planetOrbit;
    const double phi0 =
        planets > 0 && !ps.planets.empty() ? mech::evalForm(ps.planets[0].phi, thetas) : 0;
    Path arms;
    for (std::size_t k = 0; k < planets && k < ps.planets.size(); ++k) {
        const double phi = mech::evalForm(ps.planets[k].phi, thetas);
        const Point c{a * std::cos(phi), a * std::sin(phi)};
        Node& wheel = e.root.kids[2 + k];
        wheel.local = translation(c.x, c.y);
        spin(wheel, mech::evalForm(ps.planets[k].rot, thetas));
        arms.moveTo({0, 0});
        arms.lineTo({a * std::cos(phi - phi0), a * std::sin(phi - phi0)});
    }
    Node& carrier = e.root.kids.back();
    carrier.local = placement(0, 0, phi0);
    if (!carrier.pre.empty()) {
        Element& el = carrier.pre[0];
        auto same = [&](const Path* was) {
            if (!was || was->ops() != arms.ops()) return false;
            for (std::size_t i = 0; i < arms.points().size(); ++i)
                if (geometry::length(arms.points()[i] - was->points()[i]) > 1e-9 * (1 + a))
                    return false;
            return true;
        };
        if (!same(el.path.get())) {
            el.path = std::make_shared<const Path>(std::move(arms));
            ++el.pathVersion;
        }
    }
}

void Scene::addPlanetaryDimensions(const model::Document& doc, const mech::Geo& geo,
                                   const mech::Kin& kin, const std::vector<double>& thetas,
                                   double mmPerPx) {
    const auto sel = doc.selectedId;
    if (!sel) return;
    auto st = kin.states.find(*sel);
    auto g = geo.objects.find(*sel);
    if (st == kin.states.end() || g == geo.objects.end() || !st->second.planetary || !g->second.set)
        return;
    const double a = g->second.set->a;
    const Point centre{st->second.x, st->second.y};
    std::vector<double> phis;
    for (const auto& p : st->second.planetary->planets) {
        double phi = std::fmod(mech::evalForm(p.phi, thetas), 2 * geometry::kPi);
        if (phi < 0) phi += 2 * geometry::kPi;
        if (std::isfinite(phi)) phis.push_back(phi);
    }
    if (phis.empty() || !(a > 0)) return;
    std::sort(phis.begin(), phis.end());
    // The carrier's frame turns with the first planet.
    double turn =
        std::fmod(mech::evalForm(st->second.planetary->planets[0].phi, thetas), 2 * geometry::kPi);
    if (!std::isfinite(turn)) turn = 0;
    const mech::UnitContext units{doc.settings.unitSystem, doc.settings.scale, ""};
    const Point dir{std::cos(phis[0]), std::sin(phis[0])};
    addDimensionText(dimText_, mech::formatQuantity(a, mech::Quantity::Length, units, 3),
                     centre + 0.5 * a * dir, dir, 12, mmPerPx);
    // The same in the carrier's frame.
    Path text, arcPath;
    const Point local{std::cos(phis[0] - turn), std::sin(phis[0] - turn)};
    addDimensionText(text, mech::formatQuantity(a, mech::Quantity::Length, units, 3),
                     0.5 * a * local, local, 12, mmPerPx, turn);
    const std::size_t arcs = phis.size() < 2 ? 0 : phis.size() == 2 ? 1 : phis.size();
    for (std::size_t i = 0; i < arcs; ++i) {
        const double a0 = phis[i];
        const double a1 = i + 1 < phis.size() ? phis[i + 1] : phis[0] + 2 * geometry::kPi;
        Guide arc;
        const int steps = std::max(2, static_cast<int>(std::ceil((a1 - a0) / 0.02)));
        geometry::Polyline inCarrier;
        for (int k = 0; k <= steps; ++k) {
            const double t = a0 + (a1 - a0) * k / steps;
            arc.line.push_back(centre + a * Point{std::cos(t), std::sin(t)});
            inCarrier.push_back(a * Point{std::cos(t - turn), std::sin(t - turn)});
        }
        dimLines_.push_back(std::move(arc));
        arcPath.addPolyline(inCarrier);
        const double mid = 0.5 * (a0 + a1);
        const std::string angle = mech::formatQuantity(a1 - a0, mech::Quantity::Angle, units, 1);
        addDimensionText(dimText_, angle, centre + a * Point{std::cos(mid), std::sin(mid)},
                         Point{-std::sin(mid), std::cos(mid)}, 12, mmPerPx);
        const double m = mid - turn;
        addDimensionText(text, angle, a * Point{std::cos(m), std::sin(m)},
                         Point{-std::sin(m), std::cos(m)}, 12, mmPerPx, turn);
    }
    // Kept while they read the same, so the canvas keeps what it made of them.
    CarrierDims& cd = carrierDims_;
    auto same = [&](const Path& was, const Path& now) {
        if (was.ops() != now.ops()) return false;
        for (std::size_t i = 0; i < now.points().size(); ++i)
            if (geometry::length(now.points()[i] - was.points()[i]) > 1e-9 * (1 + a)) return false;
        return true;
    };
    if (!same(cd.text, text) || !same(cd.arcs, arcPath)) {
        cd.text = std::move(text);
        cd.arcs = std::move(arcPath);
        ++cd.version;
    }
    cd.at = placement(centre.x, centre.y, turn);
    cd.shown = true;
}

}  // namespace tw::views
