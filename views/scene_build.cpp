// Building one object's drawing: wheels (gears, ring gears, the wheels of chain
// and belt sets) with their guides, body, hub, construction, marker, label and
// centre mark; chain links and belt teeth as instances of one shared shape per
// set. Racks are in scene_rack.cpp. A drawing is built once per build key and
// geometry identity; the frame only changes the transforms.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "geometry/wheel_sets.h"
#include "output/wheel_set.h"
#include "views/scene_parts.h"

namespace tw::views {

namespace mech = tw::mechanics;
using geometry::Polyline;
using geometry::SegType;

namespace {

// Chains longer than this are drawn with their first links only: beyond it a
// frame could not place every link in time, and no screen shows them apart.
constexpr int kMaxDrawnLinks = 20000;

// Hit outlines are flattened to this fraction of a millimetre; a click is a
// pixel or more, so finer is wasted.
constexpr double kHitTolerance = 0.01;

// Empty loops are dropped, so the result can hold fewer polylines than there are loops and its
// indices need not match theirs. With no loops at all it is an empty list, not a null pointer.
std::shared_ptr<const std::vector<Polyline>> flatLoops(const geometry::CurvePath& loops) {
    auto out = std::make_shared<std::vector<Polyline>>();
    for (const auto& loop : loops)
        if (!loop.empty()) out->push_back(geometry::flattenLoop(loop, kHitTolerance));
    return out;
}

// Only the kind and the path are set. Callers add hit outlines, widths, feature size and coarse
// form themselves; an element left as it comes from here has no hit lines and a feature size of 0.
Element element(ElementKind kind, Path path) {
    Element e;
    e.kind = kind;
    e.path = std::make_shared<const Path>(std::move(path));
    return e;
}

// A name other than the three tested falls through to the root look, so a new guide name would be
// drawn as a root circle until it gets its own case.
ElementKind guideKind(std::string_view name) {
    if (name == "ref") return ElementKind::GuideRef;
    if (name == "base") return ElementKind::GuideBase;
    if (name == "tip") return ElementKind::GuideTip;
    return ElementKind::GuideRoot;
}

}  // namespace

BuildKey buildKey(const model::DesignObject& obj, const DisplayContext& ctx) {
    return {obj, ctx.unitSystem, ctx.labels};
}

// The two small settings are compared first, so the comparison of whole object records runs only
// when both match. View flags and motion state take no part: changing them does not make a drawing
// stale.
bool builtFor(const BuildKey& key, const model::DesignObject& obj, const DisplayContext& ctx) {
    return key.labels == ctx.labels && key.unitSystem == ctx.unitSystem && key.object == obj;
}

// Outlines are told apart by address, not by content, so geometry made again with equal numbers
// still counts as new. Slots for parts the object lacks hold null.
GeometryIdentity geometryIdentity(const mech::ObjectGeometry& g) {
    GeometryIdentity id;
    id.outlines = {g.gear.get(),         g.ring.get(),       g.rack.get(),
                   g.sprockets[0].get(), g.pulleys[0].get(), g.sprockets[1].get(),
                   g.pulleys[1].get(),   g.holes[0].get(),   g.holes[1].get(),
                   g.set.get(),          g.ringHoles.get(),  g.sunHoles.get(),
                   g.planetHoles.get()};
    // The path of a chain or belt is held by value and has no address to compare, so its defining
    // numbers and the link or tooth count stand in for it. Other kinds leave this part at its
    // default.
    if (g.kind == mech::ObjKind::Chain || g.kind == mech::ObjKind::Belt) {
        const auto& p = g.path;
        id.path = {p.RA, p.RB, p.d, p.p, p.uA, p.uB, p.total, static_cast<double>(g.count)};
    }
    return id;
}

// Appends to `out` one curve element per segment type in use, then the handles, anchor dots and
// control dots. `types` runs parallel to `segs`; a segment beyond its end is treated as a tip.
void addConstruction(std::vector<Element>& out, const std::vector<geometry::Segment>& segs,
                     const std::vector<SegType>& types) {
    // One path per segment type, in a fixed order so drawings compare equal.
    constexpr SegType kOrder[] = {SegType::Tip,   SegType::Root,     SegType::Line,
                                  SegType::Flank, SegType::Trochoid, SegType::Involute};
    std::vector<Path> byType(std::size(kOrder));
    // Holds where each type's path last ended. NaN equals nothing, so the first segment of each
    // type is certain to begin with a moveTo.
    std::vector<Point> last(std::size(kOrder), Point{NAN, NAN});
    Path handles, anchors, controls;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto& s = segs[i];
        const SegType t = i < types.size() ? types[i] : SegType::Tip;
        anchors.addDot(s.p0);
        const bool straight = geometry::isStraight(s);
        // A straight segment is drawn as a line from p0 to p3, so its control points get no
        // handles and no dots.
        if (!straight) {
            handles.moveTo(s.p0);
            handles.lineTo(s.p1);
            handles.moveTo(s.p3);
            handles.lineTo(s.p2);
            controls.addDot(s.p1);
            controls.addDot(s.p2);
        }
        // Rim segments show their dots and handles but no curve. The skip is also needed for the
        // lookup below: Rim is not in kOrder, so its index would be one past the end of byType.
        if (t == SegType::Rim) continue;
        const std::size_t k = static_cast<std::size_t>(
            std::find(std::begin(kOrder), std::end(kOrder), t) - std::begin(kOrder));
        Path& p = byType[k];
        // Segments of one type that touch run on as one subpath; a gap starts another. With tip A
        // to B, flank B to C and tip C to D, the tip path ended at B, so the second tip moves to C
        // first. The comparison is exact, without tolerance.
        if (!(last[k] == s.p0)) p.moveTo(s.p0);
        if (straight)
            p.lineTo(s.p3);
        else
            p.curveTo(s.p1, s.p2, s.p3);
        last[k] = s.p3;
    }
    // Types without segments are left out, so an element's position in the list does not tell its
    // type; segType does.
    for (std::size_t k = 0; k < byType.size(); ++k) {
        if (byType[k].empty()) continue;
        Element e = element(ElementKind::Curve, std::move(byType[k]));
        e.segType = kOrder[k];
        out.push_back(std::move(e));
    }
    if (!handles.empty()) out.push_back(element(ElementKind::NodeHandles, std::move(handles)));
    if (!anchors.empty()) out.push_back(element(ElementKind::AnchorDots, std::move(anchors)));
    if (!controls.empty()) out.push_back(element(ElementKind::ControlDots, std::move(controls)));
}

namespace {

// The pitch of a wheel's teeth and the circle halfway between their tips and
// roots, which stands for them when they are too small to show; no pitch for
// a wheel without teeth. The tooth loop comes first and turns about the origin.
struct ToothBand {
    // Both stay 0 for a wheel without usable teeth, and callers test the pitch to find that out.
    double pitch = 0, r = 0;
};

// The tooth count comes from the loop: 120 segments at 6 per tooth make 20 teeth. With start
// points between radii 37.5 and 42, the pitch is 2π·42/20, about 13.2 mm, and the circle's radius
// is 39.75. Only segment start points are measured, not the curves between them.
ToothBand toothBand(const geometry::WheelProfile& p) {
    if (p.loops.empty() || p.stats.segmentsPerTooth <= 0) return {};
    const geometry::Loop& loop = p.loops[0];
    const double teeth = static_cast<double>(loop.size()) / p.stats.segmentsPerTooth;
    if (teeth < 2) return {};
    double rMin = INFINITY, rMax = 0;
    for (const auto& seg : loop) {
        const double r = geometry::length(seg.p0);
        rMin = std::min(rMin, r);
        rMax = std::max(rMax, r);
    }
    // Rejects a loop lying wholly at the origin or reaching to infinity, from which neither a
    // pitch nor a circle could be had.
    if (!(rMax > 0) || !std::isfinite(rMax)) return {};
    return {2 * geometry::kPi * rMax / teeth, 0.5 * (rMin + rMax)};
}

// A wheel's body as drawn, coarse and hit: the same for every wheel of one
// profile and hole set, so a train of many alike (the planets of a set, sets
// alike) keeps them once.
struct WheelShapes {
    // `coarse` is null exactly when `pitch` is 0; the lookup in wheelShapes relies on this to tell
    // a toothless wheel from an expired shape.
    std::shared_ptr<const Path> body, coarse;
    std::shared_ptr<const std::vector<Polyline>> hit;
    double pitch = 0;
};

// Hole loops are appended after the profile's own, which keeps the tooth loop at index 0. Body,
// coarse form and hit outline all come from this one list, so a hole appears in each of them.
WheelShapes makeWheelShapes(const geometry::WheelProfile& profile, const geometry::HoleSet* holes) {
    geometry::CurvePath loops = profile.loops;
    if (holes) loops.insert(loops.end(), holes->loops.begin(), holes->loops.end());
    WheelShapes out;
    Path body;
    for (const auto& loop : loops) body.addLoop(loop);
    out.body = std::make_shared<const Path>(std::move(body));
    out.hit = flatLoops(loops);
    const ToothBand band = toothBand(profile);
    if (band.pitch > 0) {
        Path coarse;
        coarse.addCircle({0, 0}, band.r);
        // Starts at 1 because the circle replaces the tooth loop; the bore and other holes keep
        // their true shape in the coarse form.
        for (std::size_t i = 1; i < loops.size(); ++i) coarse.addLoop(loops[i]);
        out.pitch = band.pitch;
        out.coarse = std::make_shared<const Path>(std::move(coarse));
    }
    return out;
}

// Records from the layout's cache carry serial numbers that are never reused;
// shapes are shared while some drawing still holds them.
WheelShapes wheelShapes(const geometry::WheelProfile& profile, const geometry::HoleSet* holes) {
    // Serial 0 marks a record without an identity of its own. Keeping such shapes would let
    // different profiles share one entry, so they are made afresh on each call.
    if (profile.serial == 0 || (holes && holes->serial == 0))
        return makeWheelShapes(profile, holes);
    struct Kept {
        // Weak pointers let the shapes die with the last drawing that holds them; the map itself
        // keeps only the small entry alive.
        std::weak_ptr<const Path> body, coarse;
        std::weak_ptr<const std::vector<Polyline>> hit;
        double pitch = 0;
    };
    // Each thread has its own map, so no lock is needed, but drawings built on different threads
    // do not find each other's shapes here.
    thread_local std::map<std::pair<std::uint64_t, std::uint64_t>, Kept> kept;
    // A second number of 0 can only mean "no holes", since hole sets with serial 0 have already
    // returned above.
    const std::pair key{profile.serial, holes ? holes->serial : 0};
    if (auto it = kept.find(key); it != kept.end()) {
        WheelShapes out{it->second.body.lock(), it->second.coarse.lock(), it->second.hit.lock(),
                        it->second.pitch};
        // Locking first and testing afterwards keeps the shapes alive while they are checked. A
        // missing coarse form counts as expired only if the wheel has a pitch; otherwise it was
        // null from the start.
        if (out.body && out.hit && (out.coarse || !(out.pitch > 0))) return out;
    }
    WheelShapes out = makeWheelShapes(profile, holes);
    // Forget shapes no drawing holds any more, now and then.
    if (kept.size() >= 256 && kept.size() % 256 == 0)
        std::erase_if(kept, [](const auto& k) { return k.second.body.expired(); });
    // Also replaces an entry whose shapes have expired, in which case the map does not grow.
    kept[key] = Kept{out.body, out.coarse, out.hit, out.pitch};
    return out;
}

}  // namespace

// Returns two levels: the outer node holds what must not turn with the wheel (guides, centre
// mark), its first child holds all that does. updateEntry and updateSet write the rotation to that
// child by index, so it must stay kids[0]. Without `decor` there are no guides, marker or label.
Node wheelNode(const geometry::WheelProfile& profile, const geometry::HoleSet* holes,
               const output::Decoration* decor, double hubR, bool construction) {
    Node placed;
    if (decor)
        for (const auto& g : decor->guides) {
            // A Guide with radius 0 is read as a polyline, so a circle without a positive radius
            // must not become one.
            if (!(g.r > 0)) continue;
            Element e;
            e.kind = guideKind(g.name);
            e.guide = Guide{};
            e.guide->radius = g.r;
            placed.pre.push_back(std::move(e));
        }
    Node spin;
    const WheelShapes shapes = wheelShapes(profile, holes);
    Element b;
    b.kind = ElementKind::Body;
    b.path = shapes.body;
    b.hitLines = shapes.hit;
    b.hitArea = true;
    // The pitch and the coarse form go together: below the detail limit the body is drawn as the
    // coarse path instead of vanishing.
    b.featureMm = shapes.pitch;
    b.coarse = shapes.coarse;
    spin.pre.push_back(std::move(b));
    if (hubR > 0) {
        Path hub;
        hub.addCircle({0, 0}, hubR);
        spin.pre.push_back(element(ElementKind::Hub, std::move(hub)));
    }
    if (construction) {
        const std::size_t from = spin.pre.size();
        addConstruction(spin.pre, profile.outline, profile.types);
        // Construction elements get the tooth pitch but no coarse form, so they are left out
        // altogether once the teeth are too small to show.
        for (std::size_t i = from; i < spin.pre.size(); ++i) spin.pre[i].featureMm = shapes.pitch;
    }
    if (decor) {
        // The dot sits in the turning child, so it follows the wheel's rotation. Its centre and
        // radius are stored besides the path because the handle ring is measured around the dot.
        if (decor->marker.r > 0) {
            Path dot;
            dot.addCircle({decor->marker.x, decor->marker.y}, decor->marker.r);
            Element m = element(ElementKind::Marker, std::move(dot));
            m.member = decor->member;
            m.markerAt = {decor->marker.x, decor->marker.y};
            m.markerR = decor->marker.r;
            m.hitLines = flatLoops(
                {geometry::circleSegments(decor->marker.r, {decor->marker.x, decor->marker.y})});
            m.hitArea = true;
            spin.pre.push_back(std::move(m));
        }
        if (decor->label) {
            auto strokes =
                std::make_shared<std::vector<Polyline>>(output::labelStrokes(*decor->label));
            Path text;
            for (const auto& line : *strokes) text.addPolyline(line);
            Element l = element(ElementKind::Label, std::move(text));
            // The strokes are handed over only after the text path has been made from them.
            // hitArea stays false, so a label is hit on its lines and not as a filled area.
            l.hitLines = std::move(strokes);
            spin.pre.push_back(std::move(l));
        }
    }
    placed.kids.push_back(std::move(spin));
    // Half the length of the cross, 2 unless the decoration gives a positive size; the circle
    // follows at 0.35 of it, so 0.7 for the default.
    const double n = decor && decor->mark > 0 ? decor->mark : 2;
    Path mark;
    mark.moveTo({-n, 0});
    mark.lineTo({n, 0});
    mark.moveTo({0, -n});
    mark.lineTo({0, n});
    mark.addCircle({0, 0}, 0.35 * n);
    Element cm = element(ElementKind::CentreMark, std::move(mark));
    // Only the two arms of the cross can be hit; the small circle is left out of the hit lines.
    cm.hitLines = std::make_shared<std::vector<Polyline>>(
        std::vector<Polyline>{{{-n, 0}, {n, 0}}, {{0, -n}, {0, n}}});
    placed.post.push_back(std::move(cm));
    return placed;
}

namespace {

std::vector<output::Decoration> decorationsOf(const model::Document& doc,
                                              const model::DesignObject& obj,
                                              const mech::ObjectGeometry& g,
                                              const DisplayContext& ctx) {
    // Labels are removed here, at build time, and not hidden while drawing. That is why the labels
    // setting is part of the build key: switching it has to rebuild the drawing.
    auto decor = output::decorations(obj, output::wheelSetGeometry(g), doc.settings);
    if (!ctx.labels)
        for (auto& d : decor) d.label.reset();
    return decor;
}

bool buildWheel(Scene::Entry& e, const model::Document& doc, const model::DesignObject& obj,
                const mech::ObjectGeometry& g, const DisplayContext& ctx) {
    // An external gear is taken before a ring gear. The casts give both branches the one base type
    // that the conditional expression needs.
    const geometry::WheelProfile* profile =
        g.gear ? static_cast<const geometry::WheelProfile*>(g.gear.get())
               : static_cast<const geometry::WheelProfile*>(g.ring.get());
    if (!profile) return false;
    const auto decor = decorationsOf(doc, obj, g, ctx);
    e.root = wheelNode(*profile, g.holes[0].get(), decor.empty() ? nullptr : &decor[0], 0,
                       e.construction);
    return true;
}

// One flattened line serves both drawing and hit testing. It is cut finer than kHitTolerance
// because it is also what the eye sees.
Element pitchPath(const geometry::ChainPath& path) {
    Element e;
    e.kind = ElementKind::PitchPath;
    e.guide = Guide{};
    e.guide->line = geometry::flattenLoop(path.offsetLoop(0), 0.002);
    e.guide->closed = true;
    e.hitLines = std::make_shared<std::vector<Polyline>>(std::vector<Polyline>{e.guide->line});
    return e;
}

// The children must be added in this order: first wheel, second wheel, links. updateSet finds them
// by index. Missing geometry returns false before the entry is touched.
bool buildChain(Scene::Entry& e, const model::Document& doc, const model::DesignObject& obj,
                const mech::ObjectGeometry& g, const DisplayContext& ctx) {
    if (!g.sprockets[0] || !g.sprockets[1] || !g.chain) return false;
    const auto decor = decorationsOf(doc, obj, g, ctx);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Decorations are matched to wheels by position, so they are used only when there are
        // exactly two; any other number leaves both wheels plain.
        e.root.kids.push_back(wheelNode(*g.sprockets[k], g.holes[k].get(),
                                        decor.size() == 2 ? &decor[k] : nullptr,
                                        g.hubs[k] ? g.hubs[k]->r : 0, e.construction));
    }
    const geometry::ChainRow& row = *g.chain;
    Path outer, inner;
    outer.addLoop(geometry::linkPlate(row.p, row.hOuter, geometry::kOuterLinkWaist));
    const geometry::Loop innerPlate =
        geometry::linkPlate(row.p, row.hInner, geometry::kInnerLinkWaist);
    inner.addLoop(innerPlate);
    // A link's frame has one pivot at the origin and the other at (p, 0), so rollers and pins are
    // drawn at both. updateSet places links by the same convention.
    for (double x : {0.0, row.p}) {
        inner.addCircle({x, 0}, row.d1 / 2);
        inner.addCircle({x, 0}, row.pin / 2);
    }
    auto outerHit = flatLoops({geometry::linkPlate(row.p, row.hOuter, geometry::kOuterLinkWaist)});
    auto innerHit = flatLoops({innerPlate, geometry::circleSegments(row.d1 / 2),
                               geometry::circleSegments(row.d1 / 2, {row.p, 0})});
    auto outerPath = std::make_shared<const Path>(std::move(outer));
    auto innerPath = std::make_shared<const Path>(std::move(inner));
    SetData set;
    set.path = g.path;
    set.count = std::min(g.count, kMaxDrawnLinks);
    set.NA = g.NA;
    Node links;
    // Outer links first, then every inner link above them; each kind is one
    // shape drawn at every link's place.
    // Links below a pixel are drawn as the band they make: the pitch path as
    // wide as an outer plate, once, with the inner links.
    Path bandPath;
    bandPath.addLoop(g.path.offsetLoop(0));
    auto band = std::make_shared<const Path>(std::move(bandPath));
    // The position in `pre` is the parity: 0 for outer links, 1 for inner. updateSet fills the
    // instances by that index; until it has run, no link has a place. Having no coarse form, the
    // outer links drop out when the band takes over.
    for (int parity : {0, 1}) {
        Element el;
        el.kind = ElementKind::ChainLink;
        el.path = parity ? innerPath : outerPath;
        el.hitLines = parity ? innerHit : outerHit;
        el.hitArea = true;
        el.instanced = true;
        el.featureMm = row.p;
        if (parity) {
            el.coarse = band;
            el.widthMm = row.hOuter;
        }
        links.pre.push_back(std::move(el));
    }
    e.root.kids.push_back(std::move(links));
    e.root.post.push_back(pitchPath(g.path));
    e.set = std::move(set);
    return true;
}

// Like a chain, a belt puts its wheels in the first two children and its own group in the third,
// as updateSet expects.
bool buildBelt(Scene::Entry& e, const model::Document& doc, const model::DesignObject& obj,
               const mech::ObjectGeometry& g, const DisplayContext& ctx) {
    if (!g.pulleys[0] || !g.pulleys[1] || !g.belt) return false;
    const auto decor = decorationsOf(doc, obj, g, ctx);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        e.root.kids.push_back(wheelNode(*g.pulleys[k], g.holes[k].get(),
                                        decor.size() == 2 ? &decor[k] : nullptr, 0,
                                        e.construction));
    }
    const geometry::BeltRow& row = *g.belt;
    // A belt row without a tooth shape is drawn as a flat belt even when the geometry is not
    // marked flat.
    const bool toothed = !g.flat && row.tooth.has_value();
    SetData set;
    set.path = g.path;
    set.count = toothed ? std::min(g.count, kMaxDrawnLinks) : 0;
    set.NA = g.NA;
    set.flat = !toothed;
    // Turns the belt's drive angle into millimetres of stripe travel: with RA 20 and back 4, one
    // radian moves the dashes 22 mm.
    set.stripeScale = g.path.RA + row.back / 2;
    // The band is a stroke `back` wide, centred on this loop. For back 3 and a 0.5 the offset is
    // 1, so the band reaches from -0.5 to 2.5 about the pitch line; a flat belt lies evenly on
    // both sides of it.
    const geometry::Loop bandLoop = g.path.offsetLoop(toothed ? row.back / 2 - row.a : 0);
    Path band;
    band.addLoop(bandLoop);
    auto bandPath = std::make_shared<const Path>(std::move(band));
    auto bandHit = std::make_shared<std::vector<Polyline>>(
        std::vector<Polyline>{geometry::flattenLoop(bandLoop, kHitTolerance)});
    Element edge, body;
    edge.kind = ElementKind::BeltEdge;
    body.kind = ElementKind::BeltBand;
    // Edge and band share path and width and differ only in kind, which picks their look. Just the
    // band carries hit lines, so the belt is not tested twice.
    edge.path = body.path = bandPath;
    edge.widthMm = body.widthMm = row.back;
    body.hitLines = bandHit;
    // Two layers, so that every edge is painted before any body: band and teeth then cover the
    // edges where they meet and read as one shape.
    Node group, edges, bodies;
    group.beltGroup = true;
    edges.pre.push_back(std::move(edge));
    bodies.pre.push_back(std::move(body));
    if (toothed) {
        const geometry::Loop tooth = geometry::beltTooth(row);
        Path t;
        t.addLoop(tooth);
        auto toothPath = std::make_shared<const Path>(std::move(t));
        auto toothHit = flatLoops({tooth});
        Element a, b;
        a.kind = ElementKind::BeltToothEdge;
        b.kind = ElementKind::BeltTooth;
        a.path = b.path = toothPath;
        a.instanced = b.instanced = true;
        // Teeth below a pixel are left to the band they stand on.
        a.featureMm = b.featureMm = row.p;
        b.hitLines = toothHit;
        b.hitArea = true;
        edges.pre.push_back(std::move(a));
        bodies.pre.push_back(std::move(b));
    } else {
        // Placed in `post` to lie above the band, a quarter of its width: 1 mm on a back of 4.
        // updateSet moves its dashes and reaches it through that list.
        Element stripe;
        stripe.kind = ElementKind::FlatStripe;
        stripe.path = bandPath;
        stripe.widthMm = 0.25 * row.back;
        bodies.post.push_back(std::move(stripe));
    }
    group.kids.push_back(std::move(edges));
    group.kids.push_back(std::move(bodies));
    e.root.kids.push_back(std::move(group));
    e.root.post.push_back(pitchPath(g.path));
    e.set = std::move(set);
    return true;
}

// Places a chain or belt set for one frame. Links and teeth are computed in the set's own frame,
// whose origin is the first wheel's centre and whose x axis runs to the second; the root then
// carries them into the world.
void updateSet(Scene::Entry& e, const mech::ObjectGeometry& g, const mech::ObjectState& st,
               const std::vector<double>& thetas) {
    if (!e.set || e.root.kids.size() < 3) return;
    const SetData& set = *e.set;
    e.root.local = placement(st.x, st.y, st.psi);
    e.root.kids[0].local = {};
    e.root.kids[1].local = translation(g.d, 0);
    // The root already turns everything by psi, so it is taken off the wheel's world angle: at 50°
    // with psi 30° the child turns 20°, which adds up to 50° again. The second wheel works alike.
    e.root.kids[0].kids[0].local = placement(0, 0, mech::evalForm(st.A, thetas) - st.psi);
    e.root.kids[1].kids[0].local = placement(0, 0, mech::evalForm(st.B, thetas) - st.psi);
    const double param = mech::evalForm(st.chainParam, thetas);
    // Travel along the path in pitches, one for each tooth of the first wheel: with NA 20, a turn
    // of 2π/20 gives u = 1 and moves each link to its neighbour's place. Without teeth it stays 0.
    const double u = set.NA > 0 ? param / (2 * geometry::kPi / set.NA) : 0;
    Node& third = e.root.kids[2];
    const int count = set.count;
    if (e.kind == mech::ObjKind::Chain) {
        if (third.pre.size() < 2) return;
        for (int parity : {0, 1}) {
            auto& inst = third.pre[static_cast<std::size_t>(parity)].instances;
            inst.clear();
            for (int i = parity; i < count; i += 2) {
                // A link is a rigid bar between two pivots, so it is turned along the chord from
                // its pivot to the next, not along the path's tangent. In a chain of 100 links,
                // link 99 aims at position 0, which closes the loop.
                const Point P = set.path.pos(u + i).point;
                const Point Q = set.path.pos(u + (i + 1 == count ? 0 : i + 1)).point;
                inst.push_back(placement(P.x, P.y, std::atan2(Q.y - P.y, Q.x - P.x)));
            }
        }
        return;
    }
    if (third.kids.size() < 2) return;
    if (set.flat) {
        // At 22 mm per radian, a drive angle of 0.5 gives an offset of -11 mm. The path itself
        // stays as it was built; only the dashes run.
        for (auto& el : third.kids[1].post) el.dashOffset = -param * set.stripeScale;
        return;
    }
    std::vector<Affine> teeth;
    teeth.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const geometry::PathPoint pp = set.path.pos(u + i);
        const Point t = pp.tangent;
        // The tooth's x axis follows the tangent and its y axis is the tangent turned clockwise,
        // which mirrors the shape. For a tangent of (1, 0), a point at local y = 1 lands at -1
        // beside the path.
        teeth.push_back(Affine{t.x, t.y, t.y, -t.x, pp.point.x, pp.point.y});
    }
    // Edges and bodies get the same places, so each outline stays under its tooth. The band
    // elements share these lists and are passed over by the `instanced` test.
    for (int layer = 0; layer < 2; ++layer)
        for (auto& el : third.kids[static_cast<std::size_t>(layer)].pre)
            if (el.instanced) el.instances = teeth;
}

}  // namespace

bool buildRack(Scene::Entry& e, const mech::ObjectGeometry& g, const mech::ObjectState& st);
void updateRack(Scene::Entry& e, const mech::ObjectGeometry& g, const mech::ObjectState& st,
                const std::vector<double>& thetas);
bool buildPlanetary(Scene::Entry& e, const model::Document& doc, const model::DesignObject& obj,
                    const mech::ObjectGeometry& g, const mech::ObjectState& st,
                    const DisplayContext& ctx);
void updatePlanetary(Scene::Entry& e, const mech::ObjectState& st,
                     const std::vector<double>& thetas);

// The entry must arrive with its id and construction flag set and an empty root: chain and belt
// builders append to the root's children, and leftovers would shift the indices updateSet uses.
// False means the object is not in the document or its geometry lacks a needed part.
bool buildEntry(Scene::Entry& e, const model::Document& doc, const mech::ObjectGeometry& g,
                const mech::ObjectState& st, const DisplayContext& ctx) {
    auto it = doc.objects.find(e.id);
    if (it == doc.objects.end()) return false;
    const model::DesignObject& obj = it->second;
    e.kind = g.kind;
    switch (g.kind) {
        case mech::ObjKind::Gear:
        case mech::ObjKind::Internal:
            return buildWheel(e, doc, obj, g, ctx);
        case mech::ObjKind::Rack:
            return buildRack(e, g, st);
        case mech::ObjKind::Planetary:
            return buildPlanetary(e, doc, obj, g, st, ctx);
        case mech::ObjKind::Chain:
            return buildChain(e, doc, obj, g, ctx);
        case mech::ObjKind::Belt:
            return buildBelt(e, doc, obj, g, ctx);
    }
    return false;
}

// Runs after a successful buildEntry and chooses by the kind stored then, because the layout of
// the nodes follows from it.
void updateEntry(Scene::Entry& e, const mech::ObjectGeometry& g, const mech::ObjectState& st,
                 const std::vector<double>& thetas) {
    switch (e.kind) {
        case mech::ObjKind::Gear:
        case mech::ObjKind::Internal:
            // The root only moves and its first child only turns, so the guides' dashes and the
            // centre mark stand still while the wheel rotates.
            e.root.local = translation(st.x, st.y);
            if (!e.root.kids.empty())
                e.root.kids[0].local = placement(0, 0, mech::evalForm(st.rot, thetas));
            break;
        case mech::ObjKind::Rack:
            updateRack(e, g, st, thetas);
            break;
        case mech::ObjKind::Planetary:
            updatePlanetary(e, st, thetas);
            break;
        case mech::ObjKind::Chain:
        case mech::ObjKind::Belt:
            updateSet(e, g, st, thetas);
            break;
    }
}

}  // namespace tw::views
