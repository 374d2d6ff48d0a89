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
    const mech::UnitContext units{doc.settings.unitSystem, doc.settings.scale, ""};
    PlanetDims& pd = planetDims_;
    // A piece's path is laid out as it reads in the world when not turned
    // over; turned over (the world's text reads upright the other way), it is
    // the same text half a turn about its anchor.
    auto turnedOver = [](Point dir) {
        const double w = std::atan2(dir.y, dir.x);
        return w > geometry::kPi / 2 || w < -geometry::kPi / 2;
    };
    auto halfTurnAbout = [](Point q) { return Affine{-1, 0, 0, -1, 2 * q.x, 2 * q.y}; };
    auto laidOut = [&](const std::string& text, Point anchor, Point dir) {
        Path p;
        // A turn that brings `dir` level keeps the text along it.
        addDimensionText(p, text, anchor, dir, 12, mmPerPx, -std::atan2(dir.y, dir.x));
        return p;
    };
    auto same = [&](const Path& was, const Path& now) {
        if (was.ops() != now.ops()) return false;
        for (std::size_t i = 0; i < now.points().size(); ++i)
            if (geometry::length(now.points()[i] - was.points()[i]) > 1e-9 * (1 + a)) return false;
        return true;
    };
    // Keeps the piece's path while it reads the same.
    auto keepIn = [&](DimPiece& piece, Path&& path) {
        if (piece.id == 0) piece.id = freshDrawId();
        if (piece.version == 0 || !same(piece.path, path)) {
            piece.path = std::move(path);
            ++piece.version;
        }
    };
    auto onPlanet = [&](double phi) { return placement(centre.x, centre.y, phi); };

    const std::string radius = mech::formatQuantity(a, mech::Quantity::Length, units, 3);
    const Point dir{std::cos(phis[0]), std::sin(phis[0])};
    addDimensionText(dimText_, radius, centre + 0.5 * a * dir, dir, 12, mmPerPx);
    const Point radiusAnchor{0.5 * a, 0};
    keepIn(pd.radius, laidOut(radius, radiusAnchor, {1, 0}));
    pd.radius.at = {turnedOver(dir) ? compose(onPlanet(phis[0]), halfTurnAbout(radiusAnchor))
                                    : onPlanet(phis[0])};

    // The gaps' pieces are matched to the ones kept by what they show, so a
    // set whose gaps differ keeps each gap's paths as the planets pass zero.
    struct Gap {
        double from, span;
        std::string text;
    };
    std::vector<Gap> gaps;
    const std::size_t arcs = phis.size() < 2 ? 0 : phis.size() == 2 ? 1 : phis.size();
    for (std::size_t i = 0; i < arcs; ++i) {
        const double a0 = phis[i];
        const double a1 = i + 1 < phis.size() ? phis[i + 1] : phis[0] + 2 * geometry::kPi;
        Guide arc;
        const int steps = std::max(2, static_cast<int>(std::ceil((a1 - a0) / 0.02)));
        for (int k = 0; k <= steps; ++k) {
            const double t = a0 + (a1 - a0) * k / steps;
            arc.line.push_back(centre + a * Point{std::cos(t), std::sin(t)});
        }
        dimLines_.push_back(std::move(arc));
        const double mid = 0.5 * (a0 + a1);
        const std::string angle = mech::formatQuantity(a1 - a0, mech::Quantity::Angle, units, 1);
        addDimensionText(dimText_, angle, centre + a * Point{std::cos(mid), std::sin(mid)},
                         Point{-std::sin(mid), std::cos(mid)}, 12, mmPerPx);
        gaps.push_back({a0, a1 - a0, angle});
    }
    std::vector<DimPiece> arcsWere = std::move(pd.arcs), anglesWere = std::move(pd.angles);
    pd.arcs.clear();
    pd.angles.clear();
    std::vector<const Gap*> kinds;
    for (const Gap& g : gaps) {
        const double half = 0.5 * g.span;
        const Point mid{std::cos(half), std::sin(half)}, along{-mid.y, mid.x};
        std::size_t k = 0;
        while (k < kinds.size() &&
               !(std::abs(kinds[k]->span - g.span) <= 1e-9 && kinds[k]->text == g.text))
            ++k;
        if (k == kinds.size()) {
            Path arcPath, text = laidOut(g.text, a * mid, along);
            geometry::Polyline line;
            const int steps = std::max(2, static_cast<int>(std::ceil(g.span / 0.02)));
            for (int j = 0; j <= steps; ++j) {
                const double t = g.span * j / steps;
                line.push_back(a * Point{std::cos(t), std::sin(t)});
            }
            arcPath.addPolyline(line);
            // A kept piece that shows the same is taken over whole.
            auto take = [&](std::vector<DimPiece>& were, Path&& path) {
                for (auto it = were.begin(); it != were.end(); ++it)
                    if (same(it->path, path)) {
                        DimPiece piece = std::move(*it);
                        were.erase(it);
                        return piece;
                    }
                DimPiece piece;
                keepIn(piece, std::move(path));
                return piece;
            };
            pd.arcs.push_back(take(arcsWere, std::move(arcPath)));
            pd.angles.push_back(take(anglesWere, std::move(text)));
            pd.arcs.back().at.clear();
            pd.angles.back().at.clear();
            kinds.push_back(&g);
        }
        const Affine at = onPlanet(g.from);
        pd.arcs[k].at.push_back(at);
        const double m = g.from + half;
        pd.angles[k].at.push_back(
            turnedOver({-std::sin(m), std::cos(m)}) ? compose(at, halfTurnAbout(a * mid)) : at);
    }
    pd.shown = true;
}

}  // namespace tw::views
