// Label texts, fitting a label into a wheel's free material, and the decoration
// set of every kind of wheel. Sizes and radii follow from the tooth size: a
// label is never larger than the teeth it sits among, and a wheel too small to
// carry a readable label (below kMinLabelSize per grid unit) carries none.
#include "output/labels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/limits.h"
#include "output/stroke_font.h"

namespace tw::output {

namespace {

using mechanics::formatNumber;
using mechanics::Quantity;
using mechanics::UnitContext;
using mechanics::UnitSystem;

UnitContext contextOf(UnitSystem system) {
    UnitContext ctx;
    ctx.system = system;
    return ctx;
}

std::string named(const model::DesignObject& obj) {
    return obj.name.empty() ? std::string() : obj.name + " ";
}

std::string idTag(const model::DesignObject& obj) {
    return "*" + std::to_string(obj.id);
}

// A reference diameter: "30mm" in metric, inches without a unit in imperial.
std::string diameterText(double d, UnitSystem system) {
    // d is in mm: 30 gives "30mm" here and 30 / 25.4 = 1.181 on the imperial path.
    if (system == UnitSystem::Metric) return formatNumber(d, 2) + "mm";
    return formatNumber(mechanics::toDisplay(d, Quantity::Length, contextOf(system)), 3);
}

std::string pressureAngleText(double pa) {
    return formatNumber(mechanics::toDisplay(pa, Quantity::Angle), 2);
}

// "M2 N=15 D=30mm PA=20", or "N=15 Pitch D=1.181 P=12.7 PA=20" in imperial.
std::string gearFigures(const model::DesignObject& obj, int N, UnitSystem system) {
    // The diameter uses the module from model::transverse, while the M and P figures print
    // obj.module, so M times N need not equal D where the two modules differ.
    const double d = model::transverse(obj).m * N;
    const std::string n = std::to_string(N);
    if (system == UnitSystem::Metric) {
        return "M" + formatNumber(obj.module, 2) + " N=" + n + " D=" + diameterText(d, system) +
               " PA=" + pressureAngleText(obj.pressureAngle);
    }
    return "N=" + n + " Pitch D=" + diameterText(d, system) +
           " P=" + formatNumber(25.4 / obj.module, 2) +
           " PA=" + pressureAngleText(obj.pressureAngle);
}

// The pitch of a chain set's chain, from the row its layout uses.
double chainPitch(const model::DesignObject& obj) {
    return geometry::chainRow(obj.chain).p;
}

// The largest label size a wheel allows, from the size of its teeth.
double gearLabelLimit(double m) {
    // Grows with the module up to 4.5 and then stays at 1.05. Module 2 gives 0.7 * 0.667 = 0.467;
    // module 1 gives 0.233, which is under kMinLabelSize, so such a gear gets no label.
    return 0.7 * std::min(1.5, m / 3);
}
// The larger factor lets module 1 carry a label, at 0.3; the cap is 1.35.
double ringLabelLimit(double m) {
    return 0.9 * std::min(1.5, m / 3);
}

// Radii a wheel lacks are 0 and are dropped here, so callers need not test them. The name is kept
// as a view and must outlive the guide; the callers pass string literals.
void addGuide(std::vector<NamedGuide>& guides, std::string_view name, double r) {
    if (r > 0) guides.push_back({name, r});
}

Marker onToothZero(double r, double m) {
    return {r, 0, 0.39 * m};
}

// Tooth 0 of an internal gear is centred on π/N, half a pitch off the x axis.
Marker onInternalToothZero(const WheelGeometry& g, int N, double m) {
    const double mid = (g.ra + g.rf) / 2;
    const double a = geometry::kPi / std::max(1, N);
    return {mid * std::cos(a), mid * std::sin(a), 0.39 * m};
}

// Only the screw band is read from `holes`; the caller passes the bore's extent as `inner` where
// it bounds the label. An empty text must stop here, because inkRange gives it the default height
// and fitLabel would then return a label with nothing in it.
std::optional<Label> labelIn(const std::string& text, double inner, double outer,
                             const HoleRoom& holes, double largest,
                             std::optional<double> preferred) {
    if (text.empty()) return std::nullopt;
    return fitLabel(text, labelBands(inner, outer, holes.screwBand), largest, preferred);
}

}  // namespace

InkRange inkRange(std::string_view text) {
    bool any = false;
    InkRange r;
    for (const char c : text.substr(0, kMaxTextBytes)) {
        const Glyph* g = glyphFor(c);
        if (!g) continue;
        for (const auto& stroke : g->strokes) {
            for (const GridPoint& p : stroke) {
                // The first point replaces the defaults instead of being compared with them;
                // otherwise ink from 4 to 6 would be reported as 2 to 8.
                r.a = any ? std::min(r.a, p.y) : p.y;
                r.b = any ? std::max(r.b, p.y) : p.y;
                any = true;
            }
        }
    }
    return r;
}

HoleRoom holeRoom(const geometry::HoleSet& holes) {
    HoleRoom room{holes.centre, std::nullopt};
    if (holes.screwBand) room.screwBand = Band{holes.screwBand->rIn, holes.screwBand->rOut};
    return room;
}

// Filled by position: r, rb, ra, rf, rOut, holes. With five doubles in a row, a swapped pair still
// compiles.
WheelGeometry wheelGeometry(const geometry::ExternalProfile& gear, const geometry::HoleSet& holes) {
    return {gear.r, gear.rb, gear.ra, gear.rf, 0, holeRoom(holes)};
}

WheelGeometry wheelGeometry(const geometry::InternalProfile& ring, const geometry::HoleSet& holes) {
    return {ring.r, ring.rb, ring.ra, ring.rf, ring.rOut, holeRoom(holes)};
}

WheelGeometry wheelGeometry(const geometry::SprocketProfile& wheel,
                            const geometry::HoleSet& holes) {
    return {wheel.R, 0, wheel.ra, wheel.rf, 0, holeRoom(holes)};
}

WheelGeometry wheelGeometry(const geometry::PulleyProfile& wheel, const geometry::HoleSet& holes) {
    return {wheel.R, 0, wheel.Ro, wheel.rf, 0, holeRoom(holes)};
}

// Nothing is clipped: a screw band starting below `inner` or ending beyond `outer` leaves a band
// with r1 under r0, which fitLabel counts as having no room. With inner 5, outer 40 and screws
// from 15 to 20, the bands are 5 to 15 and 20 to 40.
std::vector<Band> labelBands(double inner, double outer, std::optional<Band> screwBand) {
    if (!screwBand) return {{inner, outer}};
    return {{inner, screwBand->r0}, {screwBand->r1, outer}};
}

// Each pass keeps k ink heights clear on both sides, so ink h high needs (1 + 2k) * h * size of
// room, and the first pass to reach kMinLabelSize wins. For ink 2 to 8 in a band from 10 to 14, k
// = 1 allows 4 / 3 / 6 = 0.22, too small; k = 0.5 allows 4 / 2 / 6 = 0.33, which is used if
// largestSize permits.
std::optional<Label> fitLabel(std::string_view text, const std::vector<Band>& bands,
                              double largestSize, std::optional<double> preferredRadius) {
    const InkRange ink = inkRange(text);
    const double a = ink.a;
    const double b = ink.b;
    const double h = b - a;
    // A preferred radius that is not a number counts as none.
    const double preferred = preferredRadius.value_or(NAN);
    for (const double k : {1.0, 0.5}) {
        const Band* best = nullptr;
        double bestSize = 0;
        for (const Band& band : bands) {
            if (!std::isfinite(band.r0) || !std::isfinite(band.r1)) continue;
            const double room = std::max(0.0, band.r1 - band.r0);
            // A text without height (a lone "-") fits any band that has room.
            const double size = h > 0 ? std::min(largestSize, room / (1 + 2 * k) / h)
                                      : (room > 0 ? largestSize : 0);
            // Strictly greater, so a tie goes to the earlier band: when both sides of a screw band
            // allow largestSize, the label lands in the inner one.
            if (size > bestSize) {  // NaN never wins
                bestSize = size;
                best = &band;
            }
        }
        if (!best || !(bestSize >= kMinLabelSize)) continue;
        const double size = bestSize;
        const double f = k * h * size;
        // Grid y = 5 lies on the radius, so the ink's own middle has to be shifted onto the band's
        // middle. Ink 2 to 8 needs no shift; ink 1 to 8 at size 0.4 moves the radius out by 0.2.
        double radius = (best->r0 + best->r1) / 2 - ((a + b) / 2 - 5) * size;
        if (std::isfinite(preferred)) {
            // lo and hi are the radii at which the lowest and highest ink lie exactly f from the
            // band's edges. In the band from 10 to 14 at size 0.33, f is 1 and both come to 12, so
            // the preferred radius has no say.
            const double lo = best->r0 + f - (a - 5) * size;
            const double hi = best->r1 - f - (b - 5) * size;
            // std::clamp would need lo <= hi, and rounding can put lo just above hi in a band the
            // text fills exactly.
            radius = std::min(std::max(preferred, lo), hi);
        }
        return Label{std::string(text), radius, size};
    }
    return std::nullopt;
}

std::string labelText(const model::DesignObject& obj, WheelKind kind, UnitSystem system) {
    switch (kind) {
        case WheelKind::Gear:
        case WheelKind::Internal:
            return named(obj) + idTag(obj) + " " + gearFigures(obj, obj.N, system);
        case WheelKind::Ring: {
            const double d = model::transverse(obj).m * obj.ringN;
            const std::string mPart =
                system == UnitSystem::Metric ? "M" + formatNumber(obj.module, 2) + " " : "";
            return named(obj) + "Planetary Gearset - " + idTag(obj) + " Ring - " + mPart +
                   "N=" + std::to_string(obj.ringN) + " D=" + diameterText(d, system) +
                   " PA=" + pressureAngleText(obj.pressureAngle);
        }
        case WheelKind::Sun:
            return idTag(obj) + " Sun - N=" + std::to_string(obj.sunN);
        case WheelKind::Planet:
            return idTag(obj) + " Planet - N=" + std::to_string(obj.planetN);
        case WheelKind::ChainA:
        case WheelKind::ChainB: {
            // One wheel of a set carries the text: the one with more teeth, the primary on a tie.
            const int na = obj.wheels[0].N;
            const int nb = obj.wheels[1].N;
            const bool primaryCarries = na >= nb;
            // With 15 and 45 teeth primaryCarries is false, so ChainA gets an empty text and
            // ChainB goes on. The counts still read primary first, 15/45.
            if (primaryCarries != (kind == WheelKind::ChainA)) return {};
            std::string text =
                named(obj) + idTag(obj) + " N=" + std::to_string(na) + "/" + std::to_string(nb);
            if (primaryCarries) {
                text += " P=" + mechanics::formatQuantity(chainPitch(obj), Quantity::Length,
                                                          contextOf(system), 4);
            }
            return text;
        }
        case WheelKind::BeltA:
        case WheelKind::BeltB:
            return {};
    }
    return {};
}

Decoration wheelDecoration(const model::DesignObject& obj, WheelKind kind, const WheelGeometry& g,
                           UnitSystem system) {
    Decoration d;
    d.kind = kind;
    const double m = obj.module;
    // Belt wheels get an empty text, and their case below leaves the label unset; for the chain
    // wheel without text, labelIn does so.
    const std::string text = labelText(obj, kind, system);
    switch (kind) {
        case WheelKind::Gear: {
            d.member = "body";
            addGuide(d.guides, "root", g.rf);
            addGuide(d.guides, "base", g.rb);
            addGuide(d.guides, "ref", g.r);
            addGuide(d.guides, "tip", g.ra);
            d.marker = onToothZero(g.r, m);
            const double L = gearLabelLimit(m);
            // Ink from 2 to 8 reaches 3 grid units either side of its line, so at size L this
            // preference puts its outer edge at 0.85 rf. With m = 2, rf = 12.5 and a bore extent
            // of 4, L is 0.467 and the preference 9.225; fitLabel allows 8.2 to 8.3 and lays the
            // label at 8.3.
            d.label = labelIn(text, g.holes.centre, g.rf, g.holes, L, 0.85 * g.rf - 3 * L);
            d.mark = std::max(1.6, std::min(4.0, 0.12 * g.r));
            break;
        }
        case WheelKind::Internal:
            d.member = "body";
            addGuide(d.guides, "root", g.rf);
            addGuide(d.guides, "base", g.rb);
            addGuide(d.guides, "ref", g.r);
            addGuide(d.guides, "tip", g.ra);
            d.marker = onInternalToothZero(g, obj.N, m);
            d.label = labelIn(text, g.rf, g.rOut, g.holes, ringLabelLimit(m), std::nullopt);
            d.mark = std::max(1.6, std::min(4.0, 0.12 * g.r));
            break;
        case WheelKind::Ring:
            d.member = "ring";
            addGuide(d.guides, "root", g.rf);
            addGuide(d.guides, "ref", g.r);
            addGuide(d.guides, "tip", g.ra);
            d.marker = onInternalToothZero(g, obj.ringN, m);
            d.label = labelIn(text, g.rf, g.rOut, g.holes, ringLabelLimit(m), std::nullopt);
            d.mark = 3;
            break;
        case WheelKind::Sun:
        case WheelKind::Planet: {
            d.member = kind == WheelKind::Sun ? "sun" : "planet:0";
            if (kind == WheelKind::Sun) {
                addGuide(d.guides, "root", g.rf);
                addGuide(d.guides, "ref", g.r);
                addGuide(d.guides, "tip", g.ra);
            }
            d.marker = onToothZero(g.r, m);
            const double L = gearLabelLimit(m);
            d.label = labelIn(text, g.holes.centre, g.rf, g.holes, L, 0.85 * g.rf - 3 * L);
            // Unlike a gear's mark, this one has no upper limit: a reference radius of 50 gives 6,
            // where a gear stops at 4.
            d.mark = std::max(1.6, 0.12 * g.r);
            break;
        }
        case WheelKind::ChainA:
        case WheelKind::ChainB: {
            const double p = chainPitch(obj);
            d.member = kind == WheelKind::ChainA ? "A" : "B";
            addGuide(d.guides, "root", g.rf);
            addGuide(d.guides, "ref", g.r);
            addGuide(d.guides, "tip", g.ra);
            d.marker = {g.rf - 0.35 * p, 0, 0.09 * p};
            const double L = std::max(0.8, p / 12);
            d.label = labelIn(text, g.holes.centre, g.rf, g.holes, L, 0.8 * g.rf - 3 * L);
            d.mark = 3;
            break;
        }
        case WheelKind::BeltA:
        case WheelKind::BeltB: {
            // A flat wheel is all one radius; a pulley always has its pitch radius.
            d.member = kind == WheelKind::BeltA ? "A" : "B";
            const double ref = g.r > 0 ? g.r : g.ra;
            addGuide(d.guides, "ref", ref);
            addGuide(d.guides, "tip", g.ra);
            // Where rf or ra is 0, r stands in for it. The dot's radius has a floor of 0.4, which
            // applies up to an outside radius of 10.
            d.marker = {0.75 * (g.rf > 0 ? g.rf : g.r), 0,
                        std::max(0.4, 0.04 * (g.ra > 0 ? g.ra : g.r))};
            d.mark = 3;
            break;
        }
    }
    return d;
}

std::vector<Decoration> decorations(const model::DesignObject& obj,
                                    const WheelSetGeometry& geometry,
                                    const model::Settings& settings) {
    const UnitSystem system = settings.unitSystem;
    const auto& w = geometry.wheels;
    std::vector<Decoration> out;
    const auto add = [&](WheelKind kind, std::size_t i) {
        // A layout holding fewer wheels than the type calls for gives fewer decorations instead of
        // an out-of-range read.
        if (i < w.size()) out.push_back(wheelDecoration(obj, kind, w[i], system));
    };
    if (obj.type == model::ObjectType::Gear) {
        add(WheelKind::Gear, 0);
    } else if (obj.type == model::ObjectType::Internal) {
        add(WheelKind::Internal, 0);
    } else if (obj.type == model::ObjectType::Planetary) {
        add(WheelKind::Ring, 0);
        add(WheelKind::Sun, 1);
        if (w.size() > 2) {
            // Built once, as the planets share one geometry; the copies below differ only in
            // `member`.
            const Decoration planet = wheelDecoration(obj, WheelKind::Planet, w[2], system);
            const int n =
                std::clamp(obj.planets, model::limits::kPlanetsMin, model::limits::kPlanetsMax);
            for (int i = 0; i < n; ++i) {
                out.push_back(planet);
                out.back().member = "planet:" + std::to_string(i);
            }
        }
    } else if (obj.type == model::ObjectType::Chain) {
        add(WheelKind::ChainA, 0);
        add(WheelKind::ChainB, 1);
    } else if (obj.type == model::ObjectType::Belt) {
        add(WheelKind::BeltA, 0);
        add(WheelKind::BeltB, 1);
    }
    return out;
}

std::vector<geometry::Polyline> labelStrokes(const Label& label) {
    return arcText(label.text, label.radius, label.size).lines;
}

// Built directly, since addGuide would drop the reference line at 0 and the root at its negative
// height.
std::vector<NamedGuide> rackGuides(const geometry::RackProfile& rack) {
    return {{"ref", 0}, {"tip", rack.ha}, {"root", -rack.hf}};
}

}  // namespace tw::output
