// The 2D scene's bookkeeping: sync keeps one drawing per object and rebuilds
// only what changed; frame moves the drawings and remakes the overlays (the
// line of action with its contacts, the dimensions of the selection); hit
// testing finds the object under a point; and the design's bounds for fitting
// the view.
#include <algorithm>
#include <cmath>

#include "mechanics/units.h"
#include "views/scene_parts.h"

namespace tw::views {

namespace mech = tw::mechanics;
using geometry::Polyline;

// Entries that are still valid keep their drawing; a changed one is replaced by a new Entry, so
// another holder of the old shared pointer keeps the old drawing. Level, selection, relation and
// dimming are written into the kept entry instead and cost no rebuild. Run this before frame and
// hitTest, which work only on the entries and order left here.
void Scene::sync(const model::Document& doc, const mech::Geo& geo, const mech::Kin& kin,
                 const DisplayContext& ctx) {
    // Tree order, stably sorted by layer so higher layers draw over lower ones.
    std::vector<ObjectId> ids = kin.order;
    if (ids.empty())
        for (const auto& [id, st] : kin.states) ids.push_back(id);
    // An id without a state sorts as level 0 here, which does no harm because the loop below skips
    // it.
    auto levelOf = [&](ObjectId id) {
        auto it = kin.states.find(id);
        return it == kin.states.end() ? 0 : it->second.level;
    };
    std::stable_sort(ids.begin(), ids.end(),
                     [&](ObjectId a, ObjectId b) { return levelOf(a) < levelOf(b); });

    order_.clear();
    for (ObjectId id : ids) {
        auto o = doc.objects.find(id);
        auto g = geo.objects.find(id);
        auto st = kin.states.find(id);
        // An object missing from the document, the geometry or the states stays out of order_, and
        // the sweep after this loop then drops any entry it had.
        if (o == doc.objects.end() || g == geo.objects.end() || st == kin.states.end()) continue;
        GeometryIdentity identity = geometryIdentity(g->second);
        // The lookup creates an empty slot for a new id, so the test for an empty slot must come
        // first below, before key and identity are read through it.
        auto& slot = entries_[id];
        const bool construction = showsConstruction(flags_);
        if (!slot || !builtFor(slot->key, o->second, ctx) || !(slot->identity == identity) ||
            slot->construction != construction) {
            auto e = std::make_shared<Entry>();
            e->id = id;
            e->construction = construction;
            e->key = buildKey(o->second, ctx);
            e->identity = std::move(identity);
            ++rebuilds_;
            if (!buildEntry(*e, doc, g->second, st->second, ctx)) {
                // Nothing to draw, but remember the key so it is not tried every sync.
                e->root = Node{};
                // An invisible root makes frame pass the entry by and hitNode return at once,
                // while the entry still takes part in order_ and the selection flags.
                e->root.visible = false;
            }
            slot = std::move(e);
        }
        slot->level = st->second.level;
        order_.push_back(id);
    }
    // Entries for ids not in order_ go away here. After this, each remaining entry has its object
    // in doc, which the at() call in the flag loop below relies on.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (std::find(order_.begin(), order_.end(), it->first) == order_.end())
            it = entries_.erase(it);
        else
            ++it;
    }

    const bool hasSel = doc.selectedId && doc.objects.count(*doc.selectedId);
    // Id 0 stands for no selection, and two lines down for no parent, so the tests below check
    // hasSel and selParent before comparing ids.
    const ObjectId sel = hasSel ? *doc.selectedId : 0;
    const int selLevel = hasSel && kin.states.count(sel) ? kin.states.at(sel).level : 0;
    const ObjectId selParent = hasSel ? doc.objects.at(sel).parentId.value_or(0) : 0;
    for (auto& [id, e] : entries_) {
        const auto& obj = doc.objects.at(id);
        e->selected = hasSel && id == sel;
        // Related means the selection itself, its parent and its direct children; siblings and
        // grandchildren are not included.
        e->related = hasSel && (id == sel || (selParent != 0 && id == selParent) ||
                                (obj.parentId && *obj.parentId == sel));
        const model::Visibility vis = doc.settings.visibility;
        // With nothing selected, Level compares against level 0 and Object dims every entry.
        e->dimmed = (vis == model::Visibility::Level && e->level != selLevel) ||
                    (vis == model::Visibility::Object && !e->selected);
    }
}

namespace {

// Only a chain or belt has a second centre; for other types secondWheel changes nothing, so
// callers may pass it without checking the type.
Point centreOf(const mech::ObjectState& s, bool secondWheel) {
    if (secondWheel && (s.type == mech::ObjKind::Chain || s.type == mech::ObjKind::Belt))
        return {s.bx, s.by};
    return {s.x, s.y};
}

}  // namespace

// Positions come from thetas, so this is the step to repeat while the train turns; it moves the
// entries sync built and adds none. The overlays are made anew each time, and the function returns
// early, with the dimensions already emptied, when nothing usable is selected.
void Scene::frame(const model::Document& doc, const mech::Geo& geo, const mech::Kin& kin,
                  const std::vector<double>& thetas, const DisplayContext& ctx, double mmPerPx) {
    for (auto& [id, e] : entries_) {
        auto g = geo.objects.find(id);
        auto st = kin.states.find(id);
        if (g == geo.objects.end() || st == kin.states.end() || !e->root.visible) continue;
        updateEntry(*e, g->second, st->second, thetas);
        // Room for everything drawn around the wheels: chains, belts and their pitch paths.
        double margin = 0;
        // Without a chain or belt the margin stays 0. A belt's margin replaces a chain's, it is
        // not added to it.
        if (g->second.chain) margin = g->second.chain->hOuter + g->second.chain->d1;
        if (g->second.belt) margin = g->second.belt->back + g->second.belt->a + 5;
        e->bounds = objectBounds(st->second, g->second, margin);
    }

    Path loa;
    contactDots_.clear();
    contactAt_.clear();
    ++overlayVersion_;
    if (ctx.lineOfAction) {
        for (const auto& [child, pair] : geo.pairs) {
            const auto live = mech::liveContacts(doc, geo, kin, child, thetas);
            if (!live) continue;
            loa.moveTo(live->lineStart);
            loa.lineTo(live->lineEnd);
            for (const Point& p : live->points) {
                // Dot and translation are pushed together, so contactAt_[i] places the i-th dot;
                // keep the two in step.
                contactDots_.addDot(p);
                contactAt_.push_back(translation(p.x, p.y));
            }
        }
    }
    // The lines stay where their wheels stand while the train turns.
    if (loa.ops() != loaLines_.ops() || loa.points() != loaLines_.points()) {
        // loaVersion_ rises only when the lines differ, unlike overlayVersion_, which rises on
        // every call.
        loaLines_ = std::move(loa);
        ++loaVersion_;
    }

    // Dimensions of the selection.
    dimLines_.clear();
    // Cleared before the early return below, so the dimensions of a former selection do not
    // linger.
    dimText_.clear();
    showDims_ = false;
    planetDims_.shown = false;
    const auto sel = doc.selectedId;
    if (!sel || !doc.objects.count(*sel) || !kin.states.count(*sel)) return;
    showDims_ = true;
    const model::DesignObject& obj = doc.objects.at(*sel);
    const mech::UnitContext units{doc.settings.unitSystem, doc.settings.scale, ""};
    // Adds one dimension line with its length written at the midpoint: from (0, 0) to (30, 40) the
    // length is 50 and the text sits at (15, 20). The length test is negated so that NaN fails it
    // too, and coinciding centres add nothing.
    auto distance = [&](Point a, Point b) {
        const Point d = b - a;
        const double len = geometry::length(d);
        if (!(len >= 0.000001) || !std::isfinite(len)) return;
        Guide line;
        line.line = {a, b};
        dimLines_.push_back(std::move(line));
        addDimensionText(dimText_, mech::formatQuantity(len, mech::Quantity::Length, units, 3),
                         0.5 * (a + b), d, 16, mmPerPx);
    };
    // The child meshes with the parent's far wheel if the parent is a chain or belt, hence true
    // for the parent and false for the child.
    auto meshPair = [&](ObjectId parent, ObjectId child) {
        auto ps = kin.states.find(parent), cs = kin.states.find(child);
        if (ps == kin.states.end() || cs == kin.states.end()) return;
        distance(centreOf(ps->second, true), centreOf(cs->second, false));
    };
    // The selection is measured first as the child of its own mesh, then as the parent of each
    // meshed child.
    if (obj.parentId && obj.connection && *obj.connection == model::Connection::Mesh)
        meshPair(*obj.parentId, *sel);
    for (ObjectId c : model::childrenOf(doc, *sel)) {
        const auto& co = doc.objects.at(c);
        if (co.connection && *co.connection == model::Connection::Mesh) meshPair(*sel, c);
    }
    const mech::ObjectState& st = kin.states.at(*sel);
    if (st.type == mech::ObjKind::Chain || st.type == mech::ObjKind::Belt)
        distance({st.x, st.y}, {st.bx, st.by});
    // Records the text and the number of lines made so far, which marks them off from the
    // planetary ones. It has to stay ahead of the call that adds those.
    planetDims_.otherText = dimText_;
    planetDims_.otherLines = dimLines_.size();
    addPlanetaryDimensions(doc, geo, kin, thetas, mmPerPx);
}

// loaVersion_ goes up rather than back to zero, so the emptied lines do not share a number with
// the earlier ones.
void Scene::dispose() {
    entries_.clear();
    order_.clear();
    loaLines_.clear();
    ++loaVersion_;
    contactDots_.clear();
    contactAt_.clear();
    dimLines_.clear();
    dimText_.clear();
    showDims_ = false;
    planetDims_.shown = false;
}

// The flags are those of the last sync; an id without an entry answers false, here and in the two
// queries below.
bool Scene::isSelected(ObjectId id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second->selected;
}
bool Scene::isRelated(ObjectId id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second->related;
}
bool Scene::isDimmed(ObjectId id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second->dimmed;
}

// ---------------------------------------------------------------- hit testing

namespace {

// Counts the edges crossed by a ray from p towards larger x, over all loops together, so a loop
// inside another cuts a hole whichever way either turns. An empty loop is harmless: j wraps round,
// but the loop body never runs.
bool insideEvenOdd(const std::vector<Polyline>& loops, Point p) {
    bool in = false;
    for (const auto& loop : loops) {
        const std::size_t n = loop.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Point a = loop[i], b = loop[j];
            // The first test takes an edge only if its ends lie on different sides of p.y, which
            // rules out a division by zero and counts a corner on the ray once. For an edge from
            // (4, 0) to (4, 10) and p (1, 5) the crossing is at x = 4, and 1 < 4 flips the result.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                in = !in;
        }
    }
    return in;
}

double segmentDistance(Point p, Point a, Point b) {
    const Point ab = b - a;
    const double l2 = geometry::dot(ab, ab);
    // Clamping keeps the nearest point on the segment: for p (12, 3) and a segment from (0, 0) to
    // (10, 0), t is 1.2, cut to 1, and the distance is about 3.6 to the end. A segment of no
    // length is measured as the point a.
    const double t = l2 > 0 ? std::clamp(geometry::dot(p - a, ab) / l2, 0.0, 1.0) : 0;
    return geometry::length(p - (a + t * ab));
}

bool nearLines(const std::vector<Polyline>& lines, Point p, double tol, bool closed) {
    for (const auto& line : lines) {
        for (std::size_t i = 1; i < line.size(); ++i)
            if (segmentDistance(p, line[i - 1], line[i]) <= tol) return true;
        // Two points already have their only segment tested above, so closing matters from three
        // on.
        if (closed && line.size() > 2 && segmentDistance(p, line.back(), line.front()) <= tol)
            return true;
    }
    return false;
}

// What stays the same during one walk down an entry's tree. s turns screen pixels into world
// millimetres; flags is a reference, so the context must not outlive the scene's flags.
struct HitContext {
    const ViewFlags& flags;
    bool related;
    bool handles;
    Point world;
    double s;
};

std::optional<ElementKind> hitElements(const std::vector<Element>& els, const Affine& toLocal,
                                       const HitContext& hc, std::string& member) {
    const Point p = apply(toLocal, hc.world);
    // Local units per world millimetre (the scene's transforms keep lengths, bar racks' unit axes).
    const double k = std::sqrt(std::abs(toLocal.xx * toLocal.yy - toLocal.xy * toLocal.yx));
    // Runs from the last element to the first and stops at the first hit, so later elements win
    // where they overlap. member is written only on a hit.
    for (auto it = els.rbegin(); it != els.rend(); ++it) {
        const Element& el = *it;
        if (!hittable(el.kind) || hiddenBy(el, hc.flags, hc.related)) continue;
        const double widthPx = elementStyle(el, Theme::Light, false, false).width;
        // Half the line's width plus one pixel of slack, in local units. With no width in
        // millimetres, a 2 pixel line, s = 0.1 and k = 1 this gives (1 + 1) * 0.1 = 0.2.
        const double tol = k * ((el.widthMm > 0 ? el.widthMm / 2 : 0) + (widthPx / 2 + 1) * hc.s);
        // The first matching branch below decides alone. A guide with a radius is hit only near
        // its ring, measured from the local origin; an area is tested by its inside without
        // tolerance, and other lines by their distance.
        bool hit = false;
        if (el.kind == ElementKind::Marker && hc.handles && isHandleMember(el.member)) {
            // The handle's ring is its stroke: half its width lies outside the dot.
            hit = geometry::length(p - el.markerAt) <= el.markerR + k * kHandleRingPx / 2 * hc.s;
        } else if (el.instanced) {
            // The outlines are stored once for all instances, so the point is carried back into
            // each instance's own frame instead of moving the outlines.
            for (const Affine& m : el.instances) {
                const Point q = apply(inverse(m), p);
                if (el.hitLines && insideEvenOdd(*el.hitLines, q)) {
                    hit = true;
                    break;
                }
            }
        } else if (el.guide && el.guide->radius > 0)
            hit = std::abs(geometry::length(p) - el.guide->radius) <= tol;
        else if (el.hitLines && el.hitArea)
            hit = insideEvenOdd(*el.hitLines, p);
        else if (el.hitLines)
            hit = nearLines(*el.hitLines, p, tol, el.guide && el.guide->closed);
        if (hit) {
            member = el.member;
            return el.kind;
        }
    }
    return std::nullopt;
}

// Tests post, then the kids from last to first, then pre, so what comes later in the tree wins. An
// invisible node, or a point outside the clip, rules out the whole subtree.
std::optional<ElementKind> hitNode(const Node& n, const Affine& parent, const HitContext& hc,
                                   std::string& member) {
    if (!n.visible) return std::nullopt;
    const Affine m = compose(parent, n.local);
    const Affine toLocal = inverse(m);
    if (n.clip) {
        const Point p = apply(toLocal, hc.world);
        const auto& c = *n.clip;
        // The clip holds a corner and a size in the node's own units; a point exactly on its edge
        // still counts as inside.
        if (p.x < c[0] || p.y < c[1] || p.x > c[0] + c[2] || p.y > c[1] + c[3]) return std::nullopt;
    }
    if (auto k = hitElements(n.post, toLocal, hc, member)) return k;
    for (auto it = n.kids.rbegin(); it != n.kids.rend(); ++it)
        if (auto k = hitNode(*it, m, hc, member)) return k;
    return hitElements(n.pre, toLocal, hc, member);
}

}  // namespace

std::optional<Hit> Scene::hitTest(Point world, double s) const {
    // Goes backwards through order_, so the highest level answers first and, within a level, the
    // object that comes last.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        auto e = entries_.find(*it);
        if (e == entries_.end()) continue;
        const HitContext hc{flags_, e->second->related, handles_, world, s};
        std::string member;
        if (auto kind = hitNode(e->second->root, Affine{}, hc, member))
            return Hit{*it, member, *kind};
    }
    return std::nullopt;
}

bool isHandleMember(std::string_view member) {
    return !member.empty() && !member.starts_with("planet:");
}

std::optional<ObjectId> clickSelection(std::optional<ObjectId> selected,
                                       const std::optional<Hit>& hit) {
    // A miss and a click on the object already selected both give no id, so a click on empty
    // ground does not name a new selection.
    if (!hit || (selected && *selected == hit->id)) return std::nullopt;
    return hit->id;
}

// ---------------------------------------------------------------- bounds

std::optional<WorldRect> objectBounds(const mech::ObjectState& st, const mech::ObjectGeometry& g,
                                      double setMargin) {
    std::optional<WorldRect> out;
    auto add = [&](double x0, double x1, double y0, double y1) {
        // One infinite or NaN side drops the whole box, as it would otherwise spoil the union for
        // good.
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
            return;
        if (!out) {
            out = WorldRect{x0, x1, y0, y1};
            return;
        }
        out->x0 = std::min(out->x0, x0);
        out->x1 = std::max(out->x1, x1);
        out->y0 = std::min(out->y0, y0);
        out->y1 = std::max(out->y1, y1);
    };
    auto square = [&](Point c, double h) { add(c.x - h, c.x + h, c.y - h, c.y + h); };
    switch (st.type) {
        case mech::ObjKind::Gear:
            square({st.x, st.y}, g.ra);
            break;
        case mech::ObjKind::Internal:
        case mech::ObjKind::Planetary:
            square({st.x, st.y}, g.rOut);
            break;
        case mech::ObjKind::Rack: {
            // Without its frame or profile a rack adds nothing, and the result stays empty instead
            // of becoming a box at the origin.
            if (!st.rack || !g.rack) break;
            const auto& f = *st.rack;
            const auto& r = *g.rack;
            double a0 = -g.length / 2, a1 = g.length / 2;
            // A window with positive width replaces the span centred on the rack's origin.
            if (f.window.x1 > f.window.x0) a0 = f.window.x0, a1 = f.window.x1;
            // Each of the four corners goes in as a point, so a turned rack gets an upright box.
            // With O at (0, 0), ex (0, 1), ey (-1, 0), a from -50 to 50 and b from -5 to 2, the
            // box is x -2 to 5 and y -50 to 50.
            for (double a : {a0, a1})
                for (double b : {-(r.hf + r.body), r.ha}) {
                    const Point p = f.O + a * f.ex + b * f.ey;
                    add(p.x, p.x, p.y, p.y);
                }
            break;
        }
        case mech::ObjKind::Chain:
        case mech::ObjKind::Belt: {
            // A wheel's radius is ra if positive, else R; a wheel with neither sprocket nor pulley
            // counts as 0, and a pulley overrides a sprocket.
            double ra[2] = {0, 0};
            for (std::size_t i = 0; i < 2; ++i) {
                if (g.sprockets[i])
                    ra[i] = g.sprockets[i]->ra > 0 ? g.sprockets[i]->ra : g.sprockets[i]->R;
                if (g.pulleys[i]) ra[i] = g.pulleys[i]->ra > 0 ? g.pulleys[i]->ra : g.pulleys[i]->R;
            }
            square({st.x, st.y}, ra[0] + setMargin);
            square({st.bx, st.by}, ra[1] + 2 + setMargin);
            break;
        }
    }
    return out;
}

// Unites the boxes of all objects that have both state and geometry, with a margin of 0, so chain
// and belt runs get no extra room as they do in frame. The result is empty when no object yields a
// box, and callers must check for that.
std::optional<WorldRect> designBounds(const mech::Geo& geo, const mech::Kin& kin) {
    std::optional<WorldRect> out;
    for (const auto& [id, st] : kin.states) {
        auto git = geo.objects.find(id);
        if (git == geo.objects.end()) continue;
        const auto b = objectBounds(st, git->second, 0);
        if (!b) continue;
        if (!out) {
            out = b;
            continue;
        }
        out->x0 = std::min(out->x0, b->x0);
        out->x1 = std::max(out->x1, b->x1);
        out->y0 = std::min(out->y0, b->y0);
        out->y1 = std::max(out->y1, b->y1);
    }
    return out;
}

}  // namespace tw::views
