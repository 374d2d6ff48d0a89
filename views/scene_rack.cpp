// The rack's drawing. It lives in the rack's frame (along the rack, across it
// toward the tips). A "length" rack is a finite outline that slides and jumps
// back by whole pitches; a "fade" or "cut" rack looks endless: its body is a
// plain polygon remade every frame for the teeth inside the shown window, and
// a fading one goes transparent toward both ends through a gradient. A canvas
// that places kept paths draws instead one longer run of teeth made with the
// window, slid along and cut or faded to the window as it draws.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "views/scene_parts.h"

namespace tw::views {

namespace mech = tw::mechanics;
using geometry::Polyline;

namespace {

std::string windowKey(const geometry::RackWindow& w) {
    return fmt::format("{}|{:.6f}|{:.6f}|{:.6f}|{}|{}", static_cast<int>(w.mode), w.x0, w.x1,
                       w.margin, w.teeth, w.k0 ? *w.k0 : 0);
}

Element guideLine(ElementKind kind, double x0, double x1, double y) {
    Element e;
    e.kind = kind;
    e.guide = Guide{};
    e.guide->line = {{x0, y}, {x1, y}};
    e.hitLines = std::make_shared<std::vector<Polyline>>(std::vector<Polyline>{e.guide->line});
    return e;
}

// The profile height at position u along the rack, with the teeth shifted by s.
double profileHeight(const geometry::RackProfile& r, double u, double s) {
    const double t = u - s - r.p / 2;
    const double d = std::abs(t - std::round(t / r.p) * r.p);
    if (d <= r.wt) return r.ha;
    if (d >= r.wr) return -r.hf;
    return r.ha - (d - r.wt) / (r.wr - r.wt) * (r.ha + r.hf);
}

// The polygon of a "fade" or "cut" body between the window's ends.
Polyline windowBody(const geometry::RackProfile& r, double x0, double x1, double s) {
    Polyline pts;
    const double bottom = -r.hf - r.body;
    pts.push_back({x0, bottom});
    pts.push_back({x0, profileHeight(r, x0, s)});
    const double first = std::floor((x0 - s - r.p / 2) / r.p) - 1;
    const double last = std::ceil((x1 - s - r.p / 2) / r.p) + 1;
    for (double k = first; k <= last; ++k) {
        const double c = r.p / 2 + k * r.p + s;
        const Point corners[4] = {
            {c - r.wr, -r.hf}, {c - r.wt, r.ha}, {c + r.wt, r.ha}, {c + r.wr, -r.hf}};
        for (const Point& p : corners)
            if (p.x > x0 && p.x < x1) pts.push_back(p);
    }
    pts.push_back({x1, profileHeight(r, x1, s)});
    pts.push_back({x1, bottom});
    return pts;
}

// Sets the rack's drawing up for its window: guides, the body of a "length"
// rack, and the construction of the teeth the window can show.
void setupWindow(Scene::Entry& e, const geometry::RackWindow& w) {
    RackData& rd = *e.rack;
    rd.window = w;
    rd.windowKey = windowKey(w);
    const geometry::RackProfile& r = rd.profile;
    Node slide;
    std::optional<Fade> fade;
    if (w.mode == geometry::RackMode::Fade) {
        const double f =
            std::min(w.margin, std::max(2 * r.p, w.margin / 2)) / std::max(0.000001, w.x1 - w.x0);
        fade = Fade{w.x0, w.x1, f};
    }
    for (auto [kind, y] : {std::pair{ElementKind::GuideRef, 0.0},
                           {ElementKind::GuideTip, r.ha},
                           {ElementKind::GuideRoot, -r.hf}}) {
        Element g = guideLine(kind, w.x0, w.x1, y);
        g.fade = fade;
        slide.pre.push_back(std::move(g));
    }
    Element body;
    body.kind = ElementKind::Body;
    body.hitArea = true;
    body.fade = fade;
    body.featureMm = r.p;
    Node construction;
    // Teeth below a pixel are drawn as the band they make: the body up to
    // halfway between their tips and roots.
    auto band = [&](double x0, double x1) {
        Path p;
        p.addPolyline({{x0, -r.hf - r.body},
                       {x1, -r.hf - r.body},
                       {x1, 0.5 * (r.ha - r.hf)},
                       {x0, 0.5 * (r.ha - r.hf)}},
                      true);
        body.coarse = std::make_shared<const Path>(std::move(p));
    };
    auto construct = [&](const geometry::RackOutline& outline) {
        if (!e.construction) return;
        addConstruction(construction.pre, outline.segs, outline.types);
        for (auto& el : construction.pre) el.featureMm = r.p;
    };
    if (w.mode == geometry::RackMode::Length) {
        const long long k0 = w.k0 ? *w.k0 : 0;
        const auto outline = r.outline(k0, k0 + std::max(1LL, w.teeth) - 1);
        Path p;
        p.addLoop(outline.segs);
        body.path = std::make_shared<const Path>(std::move(p));
        body.hitLines = std::make_shared<std::vector<Polyline>>(
            std::vector<Polyline>{geometry::flattenLoop(outline.segs, 0.01)});
        double x0 = INFINITY, x1 = -INFINITY;
        for (const auto& seg : outline.segs) {
            x0 = std::min(x0, seg.p0.x);
            x1 = std::max(x1, seg.p0.x);
        }
        if (x0 < x1) band(x0, x1);
        construct(outline);
        slide.pre.push_back(std::move(body));
        slide.kids.push_back(std::move(construction));
    } else {
        body.path = std::make_shared<const Path>();
        // Its teeth reach a pitch and more beyond either end of the window
        // at every shift, so the ends of the path stay out of sight.
        Element::Sliding sliding;
        Path strip;
        strip.addPolyline(windowBody(r, w.x0 - 2 * r.p, w.x1 + r.p, 0), true);
        sliding.path = std::make_shared<const Path>(std::move(strip));
        sliding.x0 = w.x0;
        sliding.x1 = w.x1;
        sliding.y0 = -r.hf - r.body - r.m;
        sliding.y1 = r.ha + r.m;
        sliding.cut = w.mode == geometry::RackMode::Cut;
        body.sliding = std::move(sliding);
        band(w.x0, w.x1);
        slide.pre.push_back(std::move(body));
        if (e.construction) {
            const auto first = static_cast<long long>(std::floor(w.x0 / r.p)) - 2;
            auto last = static_cast<long long>(std::ceil(w.x1 / r.p)) + 1;
            last = std::min(last, first + geometry::kMaxRackTeeth);
            construct(r.outline(first, last));
        }
        Node clip;
        clip.clip = std::array<double, 4>{w.x0, -r.hf - r.body - r.m, w.x1 - w.x0,
                                          r.ha + r.m - (-r.hf - r.body - r.m)};
        clip.kids.push_back(std::move(construction));
        slide.kids.push_back(std::move(clip));
    }
    e.root.kids.clear();
    e.root.kids.push_back(std::move(slide));
}

}  // namespace

bool buildRack(Scene::Entry& e, const mech::ObjectGeometry& g, const mech::ObjectState& st) {
    if (!g.rack || !st.rack) return false;
    e.rack = RackData{*g.rack, {}, {}};
    setupWindow(e, st.rack->window);
    return true;
}

void updateRack(Scene::Entry& e, const mech::ObjectGeometry&, const mech::ObjectState& st,
                const std::vector<double>& thetas) {
    if (!e.rack || !st.rack) return;
    if (windowKey(st.rack->window) != e.rack->windowKey) setupWindow(e, st.rack->window);
    const RackData& rd = *e.rack;
    const mech::RackFrame& f = *st.rack;
    e.root.local = Affine{f.ex.x, f.ex.y, f.ey.x, f.ey.y, f.O.x, f.O.y};
    if (e.root.kids.empty()) return;
    Node& slide = e.root.kids[0];
    const double travel = mech::evalForm(st.travel, thetas);
    const geometry::RackProfile& r = rd.profile;
    if (rd.window.mode == geometry::RackMode::Length) {
        slide.local = translation(geometry::wrapRackTravel(rd.window, r.p, travel), 0);
        return;
    }
    double s = r.p > 0 ? std::fmod(travel, r.p) : 0;
    if (s < 0) s += r.p;
    if (!std::isfinite(s)) s = 0;
    const Polyline poly = windowBody(r, rd.window.x0, rd.window.x1, s);
    for (auto& el : slide.pre) {
        if (el.kind != ElementKind::Body) continue;
        Path p;
        p.addPolyline(poly, true);
        el.path = std::make_shared<const Path>(std::move(p));
        ++el.pathVersion;
        el.hitLines = std::make_shared<std::vector<Polyline>>(std::vector<Polyline>{poly});
        if (el.sliding) el.sliding->shift = s;
    }
    if (!slide.kids.empty() && !slide.kids[0].kids.empty())
        slide.kids[0].kids[0].local = translation(s, 0);
}

}  // namespace tw::views
