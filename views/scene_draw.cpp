// Painting the 2D scene on a canvas: background and grid, every drawing with
// its theme colours and flags, the overlays; and the guide clipping that keeps
// guide circles of any radius cheap at any zoom by drawing only their visible
// arcs, each begun at a whole multiple of 180 px so dashes stand still while
// the view pans.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "model/work_budget.h"
#include "output/stroke_font.h"
#include "views/scene_parts.h"

namespace tw::views {

using geometry::Polyline;

namespace {

constexpr double kClipMargin = 24;   // px beyond the surface that guides are still drawn
constexpr double kDashAnchor = 180;  // px of length that each guide stretch starts on a multiple of
// Opacity of the group that drawEntry wraps around a dimmed entry.
constexpr double kDimmed = 0.3;

struct Rect {
    double x0, y0, x1, y1;
    // The edges count as inside. clipCircle relies on this: the crossings it tests have one
    // coordinate exactly on an edge, so strict comparisons would throw them out.
    bool contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

Rect clipRectFor(double width, double height, double margin) {
    return {-margin, -margin, std::max(1.0, width) + margin, std::max(1.0, height) + margin};
}

// Liang–Barsky: the parameter range of a→b inside the rectangle, if any.
bool clipSegment(Point a, Point b, const Rect& r, double& t0, double& t1) {
    // Start from the whole segment and let the edges narrow it. Both outputs are written even when
    // the result is false, so use them only after true.
    t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // One entry per edge: left, right, top, bottom. A negative p means a→b heads inward across
    // that edge, a positive one outward; a negative q means a lies outside it.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, so there is no crossing to compute: the segment is either wholly
        // outside it or not limited by it. A zero-length segment takes this branch for all four
        // edges.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        // For a.x = -124, b.x = 76 and a left edge at -24, p is -200 and q is -100, so t is 0.5
        // and the first half is cut off.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

Path clipCircle(const Affine& m, double r, double width, double height, double margin) {
    Path out;
    const Point c = apply(m, {0, 0});
    const double mr = r * std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    if (!(mr >= 0.000000001) || !std::isfinite(mr) || !std::isfinite(c.x) || !std::isfinite(c.y))
        return out;
    const Rect R = clipRectFor(width, height, margin);
    if (c.x - mr >= R.x0 && c.x + mr <= R.x1 && c.y - mr >= R.y0 && c.y + mr <= R.y1) {
        out.addArc(c, mr, 0, 2 * geometry::kPi);
        out.close();
        return out;
    }
    // Nearest point of the rectangle farther than the radius: the circle misses it.
    const double nx = std::clamp(c.x, R.x0, R.x1), ny = std::clamp(c.y, R.y0, R.y1);
    if (std::hypot(nx - c.x, ny - c.y) > mr) return out;
    std::vector<double> angles;
    auto edge = [&](double along, double fixed, bool vertical) {
        const double d = fixed - (vertical ? c.x : c.y);
        if (std::abs(d) > mr) return;
        const double h = std::sqrt(mr * mr - d * d);
        for (double sgn : {-1.0, 1.0}) {
            const double o = sgn * h;
            const Point p = vertical ? Point{fixed, c.y + o} : Point{c.x + o, fixed};
            (void)along;
            if (!R.contains(p)) continue;
            double a = std::atan2(p.y - c.y, p.x - c.x);
            if (a < 0) a += 2 * geometry::kPi;
            angles.push_back(a);
        }
    };
    edge(0, R.x0, true);
    edge(0, R.x1, true);
    edge(0, R.y0, false);
    edge(0, R.y1, false);
    std::sort(angles.begin(), angles.end());
    if (angles.empty()) return out;  // the rectangle lies wholly inside the circle
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const double a0 = angles[i];
        const double a1 = i + 1 < angles.size() ? angles[i + 1] : angles[0] + 2 * geometry::kPi;
        if (a1 - a0 < 1e-12) continue;
        const double mid = 0.5 * (a0 + a1);
        if (!R.contains({c.x + mr * std::cos(mid), c.y + mr * std::sin(mid)})) continue;
        const double start = std::floor(a0 * mr / kDashAnchor) * kDashAnchor / mr;
        out.addArc(c, mr, start, a1);
    }
    return out;
}

Path clipPolyline(const Affine& m, const Polyline& line, bool closed, double width, double height,
                  double margin) {
    Path out;
    const std::size_t n = line.size();
    if (n < 2) return out;
    Polyline P(n);
    for (std::size_t i = 0; i < n; ++i) P[i] = apply(m, line[i]);
    const std::size_t segs = closed ? n : n - 1;
    std::vector<double> cum(segs + 1, 0);
    for (std::size_t i = 0; i < segs; ++i)
        cum[i + 1] = cum[i] + geometry::length(P[(i + 1) % n] - P[i]);
    const double total = cum[segs];
    if (!std::isfinite(total)) return out;
    const Rect R = clipRectFor(width, height, margin);
    std::vector<std::pair<double, double>> stretches;
    for (std::size_t i = 0; i < segs; ++i) {
        double t0, t1;
        if (!clipSegment(P[i], P[(i + 1) % n], R, t0, t1)) continue;
        const double len = cum[i + 1] - cum[i];
        const double s0 = cum[i] + t0 * len, s1 = cum[i] + t1 * len;
        if (!stretches.empty() && std::abs(stretches.back().second - s0) < 1e-9)
            stretches.back().second = s1;
        else
            stretches.push_back({s0, s1});
    }
    if (closed && stretches.size() >= 2 && stretches.front().first < 1e-9 &&
        std::abs(stretches.back().second - total) < 1e-9) {
        stretches.back().second = total + stretches.front().second;
        stretches.erase(stretches.begin());
    }
    auto at = [&](double s) {
        if (closed && total > 0) s = std::fmod(s, total);
        const auto it = std::upper_bound(cum.begin(), cum.end(), s);
        std::size_t i = it == cum.begin() ? 0 : static_cast<std::size_t>(it - cum.begin()) - 1;
        i = std::min(i, segs - 1);
        const double len = cum[i + 1] - cum[i];
        const double t = len > 0 ? (s - cum[i]) / len : 0;
        return P[i] + t * (P[(i + 1) % n] - P[i]);
    };
    for (const auto& [s0, s1] : stretches) {
        const double start = std::max(0.0, std::floor(s0 / kDashAnchor) * kDashAnchor);
        out.moveTo(at(start));
        for (int lap = 0; lap < (closed ? 2 : 1); ++lap)
            for (std::size_t i = 0; i < n; ++i) {
                const double L = cum[i] + lap * total;
                if (L > start && L < s1) out.lineTo(P[i]);
            }
        out.lineTo(at(s1));
    }
    return out;
}

void addDimensionText(Path& out, const std::string& text, Point anchor, Point dir, double offsetPx,
                      double mmPerPx, double turn) {
    const double unit = 1.7 * mmPerPx;
    const output::ScaledText t = output::scaledText(text, unit, 2);
    double a = std::atan2(dir.y, dir.x);
    if (turn != 0) {
        // Upright in the world: the flip is decided there.
        const double w = std::remainder(a + turn, 2 * geometry::kPi);
        if (w > geometry::kPi / 2 || w < -geometry::kPi / 2) a += geometry::kPi;
    } else {
        if (a > geometry::kPi / 2) a -= geometry::kPi;
        if (a < -geometry::kPi / 2) a += geometry::kPi;
    }
    const double c = std::cos(a), s = std::sin(a);
    const Point origin = anchor + offsetPx * mmPerPx * Point{-s, c};
    for (const auto& line : t.lines) {
        Polyline placed;
        placed.reserve(line.size());
        for (const Point& q : line) {
            const double x = q.x - t.width / 2, y = q.y - 5 * unit;
            placed.push_back({origin.x + x * c - y * s, origin.y + x * s + y * c});
        }
        out.addPolyline(placed);
    }
}

namespace {

void strokeWith(Canvas& canvas, const Path& path, Colour colour, double width,
                std::vector<double> dash, LineCap cap, LineJoin join, DrawKey key = {}) {
    StrokeStyle st;
    st.width = width;
    st.dash = std::move(dash);
    st.cap = cap;
    st.join = join;
    canvas.stroke(path, Paint{colour, std::nullopt}, st, key);
}

// The forms an element's paths are drawn in, in the low bits of their key's version.
enum class Form : std::uint64_t { Whole, Coarse, Batch, Guide };

DrawKey elementKey(Element& el, Form form, std::uint64_t version) {
    if (el.drawId == 0) el.drawId = freshDrawId();
    return {el.drawId, version << 2 | static_cast<std::uint64_t>(form)};
}

// A gradient that is clear at both ends and full colour in between. from and to must be in the
// same coordinates as the path being painted.
Paint fadePaint(Colour c, const Fade& f, Point from, Point to) {
    LinearGradient g;
    g.from = from;
    g.to = to;
    // Both inner stops are held at the middle so they cannot change places: f = 0.2 gives 0.2 and
    // 0.8, while f = 0.7 gives 0.5 and 0.5.
    const double a = std::min(0.5, f.f), b = std::max(0.5, 1 - f.f);
    g.stops = {{0, withAlpha(c, 0)}, {a, c}, {b, c}, {1, withAlpha(c, 0)}};
    return Paint{c, g};
}

// The grid's lines in surface pixels: major, mid and minor.
std::array<Path, 3> gridLines(const StageView& v) {
    std::array<Path, 3> lines;
    const double s = v.s;
    const int sub = std::max(1, v.grid.sub);
    const double step = v.grid.major / sub;
    // A zero, negative or NaN scale or step gives no lines, before anything is divided by it.
    if (!(s > 0) || !(step > 0) || !std::isfinite(step)) return lines;
    const double x1 = v.x0 + v.width * s, y0 = v.y1 - v.height * s;
    // A grid finer than a pixel or two is a grey wash: never more than this many lines a side.
    if ((x1 - v.x0) / step > 4000 || (v.y1 - y0) / step > 4000) return lines;
    auto kindOf = [&](long long j) {
        // The remainder of a negative index is negative in C++; adding sub and reducing again
        // turns -3 into 7 for sub = 10.
        const long long r = ((j % sub) + sub) % sub;
        if (r == 0) return 0;
        return (sub % 2 == 0 && r == sub / 2) ? 1 : 2;
    };
    // Positions come from whole multiples of the step, so the grid stays tied to world zero and
    // gathers no rounding drift. With x0 = -25 and a step of 10 the first index is -2, the line at
    // -20.
    for (long long j = static_cast<long long>(std::ceil(v.x0 / step));
         j <= static_cast<long long>(std::floor(x1 / step)); ++j) {
        const double sx = (j * step - v.x0) / s;
        Path& p = lines[static_cast<std::size_t>(kindOf(j))];
        p.moveTo({sx, 0});
        p.lineTo({sx, static_cast<double>(v.height)});
    }
    for (long long j = static_cast<long long>(std::ceil(y0 / step));
         j <= static_cast<long long>(std::floor(v.y1 / step)); ++j) {
        // World y grows upward and surface y downward, so the distance is taken from the top edge
        // y1.
        const double sy = (v.y1 - j * step) / s;
        Path& p = lines[static_cast<std::size_t>(kindOf(j))];
        p.moveTo({0, sy});
        p.lineTo({static_cast<double>(v.width), sy});
    }
    return lines;
}

void drawGrid(Canvas& canvas, const std::array<Path, 3>& lines, Theme theme, const StageView& view,
              const std::array<DrawKey, 3>& keys) {
    const Colour c = withAlpha(themeColour(theme, Role::Grid), 0.2);
    const double widths[3] = {1, 0.5, 0.25};
    for (std::size_t k = 0; k < 3; ++k)
        if (!lines[k].empty())
            strokeWith(canvas, lines[k], c, strokeWidth(widths[k], view), {}, LineCap::Butt,
                       LineJoin::Miter, keys[k]);
}

// The map from world or surface to device pixels, given the one to surface pixels.
Affine onDevice(const StageView& view, const Affine& toSurface) {
    // At scale 1 the map is handed back as it is; otherwise toSurface applies first and the device
    // scaling after it.
    return view.scale == 1 ? toSurface : compose(surfaceToDevice(view), toSurface);
}

// The map to surface pixels, given the canvas's map to device pixels.
Affine onSurface(const StageView& view, const Affine& toDevice) {
    // Undoes onDevice, so both must treat scale 1 alike.
    return view.scale == 1 ? toDevice : compose(inverse(surfaceToDevice(view)), toDevice);
}

}  // namespace

std::uint64_t freshDrawId() {
    // Handed out in blocks of eight, so a scene may take its own few at once.
    static std::atomic<std::uint64_t> next{8};
    return next.fetch_add(8, std::memory_order_relaxed);
}

DrawKey Scene::ownKey(int which, std::uint64_t version) {
    if (ownIds_ == 0) ownIds_ = freshDrawId();
    return {ownIds_ + static_cast<std::uint64_t>(which), version};
}

void Scene::draw(Canvas& canvas, const StageView& view) {
    canvas.save();
    canvas.setMatrix(surfaceToDevice(view));
    // The background and grid change only with the view and the theme: the
    // canvas may keep them as a backdrop.
    const std::array<double, 7> key{static_cast<double>(view.width),
                                    static_cast<double>(view.height),
                                    view.s,
                                    view.x0,
                                    view.y1,
                                    view.grid.major,
                                    static_cast<double>(view.grid.sub)};
    std::uint64_t backdrop = 1469598103934665603ull;  // FNV-1a over the key and the look
    auto mix = [&backdrop](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            backdrop ^= static_cast<const unsigned char*>(p)[i];
            backdrop *= 1099511628211ull;
        }
    };
    mix(key.data(), sizeof key);
    mix(&view.scale, sizeof view.scale);
    const int look[2] = {static_cast<int>(flags_.theme), flags_.hideGrid ? 1 : 0};
    mix(look, sizeof look);
    if (!canvas.restoreBackdrop(backdrop)) {
        canvas.clear(themeColour(flags_.theme, Role::Screen));
        if (!flags_.hideGrid) {
            if (!grid_.valid || grid_.key != key) {
                grid_.lines = gridLines(view);
                grid_.key = key;
                grid_.valid = true;
                ++grid_.version;
            }
            drawGrid(
                canvas, grid_.lines, flags_.theme, view,
                {ownKey(0, grid_.version), ownKey(1, grid_.version), ownKey(2, grid_.version)});
        }
        canvas.keepBackdrop(backdrop);
    }
    canvas.setMatrix(onDevice(view, worldToScreen(view)));
    const DrawPass pass{view, chooseDetail(view)};
    for (ObjectId id : order_) {
        auto it = entries_.find(id);
        if (it != entries_.end()) drawEntry(canvas, *it->second, pass);
    }
    drawOverlays(canvas, view);
    canvas.restore();
    canvas.endFrame();
}

namespace {

// A group takes only the device rectangle its drawing covers (plus a few
// pixels for strokes), so drawing and composing it costs what it shows.
void beginBoundedGroup(Canvas& canvas, const std::optional<WorldRect>& bounds,
                       const StageView& view) {
    // Balanced by the restore in endBoundedGroup. Without bounds the group is left unclipped.
    canvas.save();
    if (bounds) {
        const Affine m = canvas.matrix();
        const Affine w = worldToScreen(view);
        // Screen y runs downward, so the world's left and y1 corner becomes the upper left one and
        // the clip's width and height come out positive.
        const Point a = apply(w, {bounds->x0, bounds->y1}), b = apply(w, {bounds->x1, bounds->y0});
        const double pad = 12;
        // The rectangle is in surface pixels, so it is set under that matrix, and the caller's
        // matrix is then put back for the group's content.
        canvas.setMatrix(surfaceToDevice(view));
        canvas.clipRect(a.x - pad, a.y - pad, b.x - a.x + 2 * pad, b.y - a.y + 2 * pad);
        canvas.setMatrix(m);
    }
    canvas.beginGroup();
}

// Close the group while its clip still holds, then drop the clip with the restore.
void endBoundedGroup(Canvas& canvas, double opacity) {
    canvas.endGroup(opacity);
    canvas.restore();
}

}  // namespace

double Scene::chooseDetail(const StageView& view) const {
    // What each element would cost in path segments, and what drawing it coarse
    // would save, for the elements with a feature the view shows at a pixel or more.
    struct Candidate {
        double px;
        std::size_t saving;
    };
    std::vector<Candidate> candidates;
    std::size_t total = 0;
    const double s = view.s;
    auto walk = [&](auto& self, const Node& n, const Entry& e) -> void {
        if (!n.visible) return;
        auto elements = [&](const std::vector<Element>& els) {
            for (const Element& el : els) {
                if (el.guide || !el.path || hiddenBy(el, flags_, e.related)) continue;
                std::size_t full = el.path->ops().size();
                if (el.instanced) full *= el.instances.size();
                const std::size_t coarse = el.coarse ? el.coarse->ops().size() : 0;
                const double px = el.featureMm > 0 ? el.featureMm / s : INFINITY;
                if (px < 1) {
                    total += coarse;
                    continue;
                }
                total += full;
                if (std::isfinite(px) && full > coarse) candidates.push_back({px, full - coarse});
            }
        };
        elements(n.pre);
        for (const Node& kid : n.kids) self(self, kid, e);
        elements(n.post);
    };
    for (ObjectId id : order_) {
        auto it = entries_.find(id);
        if (it != entries_.end()) walk(walk, it->second->root, *it->second);
    }
    double coarseBelowPx = 1;
    if (total <= kFrameSegments) return coarseBelowPx;
    // The smallest features give way first: the eye loses least there.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.px < b.px; });
    for (const Candidate& c : candidates) {
        coarseBelowPx = std::nextafter(c.px, INFINITY);
        total -= c.saving;
        if (total <= kFrameSegments) break;
    }
    return coarseBelowPx;
}

void Scene::drawEntry(Canvas& canvas, Entry& e, const DrawPass& pass) {
    if (!e.root.visible) return;
    if (e.dimmed) beginBoundedGroup(canvas, e.bounds, pass.view);
    drawNode(canvas, e.root, e, pass);
    if (e.dimmed) endBoundedGroup(canvas, kDimmed);
}

void Scene::drawNode(Canvas& canvas, Node& n, const Entry& e, const DrawPass& pass) {
    if (!n.visible) return;
    const Affine saved = canvas.matrix();
    if (n.clip) canvas.save();
    canvas.transform(n.local);
    if (n.clip) {
        const auto& c = *n.clip;
        canvas.clipRect(c[0], c[1], c[2], c[3]);
    }
    if (n.beltGroup) beginBoundedGroup(canvas, e.bounds, pass.view);
    for (auto& el : n.pre) drawElement(canvas, el, e, pass);
    for (auto& kid : n.kids) drawNode(canvas, kid, e, pass);
    for (auto& el : n.post) drawElement(canvas, el, e, pass);
    if (n.beltGroup) endBoundedGroup(canvas, beltOpacity(flags_.theme, e.selected));
    if (n.clip) canvas.restore();
    canvas.setMatrix(saved);
}

namespace {

// A guide for a canvas that places kept paths: cut with room all round in
// surface pixels, then taken back into the guide's own frame, so a frame that
// only moves the guide (a rack sliding, the view panning a little) draws the
// same path under another transform. The stretches start where the cut
// for the surface alone starts them while the guide stays within the room.
void drawPlacedGuide(Canvas& canvas, Element& el, const ElementStyle& st, const StageView& view,
                     const Affine& m) {
    Guide::Placed& placed = el.guide->placed;
    const double room = std::max(view.width, view.height);
    const double w = view.width, h = view.height;
    const bool still = placed.valid && placed.width == w && placed.height == h &&
                       placed.at.xx == m.xx && placed.at.yx == m.yx && placed.at.xy == m.xy &&
                       placed.at.yy == m.yy && std::abs(m.x0 - placed.at.x0) <= room &&
                       std::abs(m.y0 - placed.at.y0) <= room;
    if (!still) {
        const double margin = room + kClipMargin;
        const Path cut = el.guide->radius > 0
                             ? clipCircle(m, el.guide->radius, w, h, margin)
                             : clipPolyline(m, el.guide->line, el.guide->closed, w, h, margin);
        placed.path.clear();
        appendTransformed(placed.path, cut, inverse(m));
        placed.at = m;
        placed.width = w;
        placed.height = h;
        placed.valid = true;
        ++placed.version;
    }
    if (placed.path.empty()) return;
    // Surface pixels per unit of the guide's frame: widths and dashes are given in pixels.
    const double k = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    if (!(k > 0) || !std::isfinite(k)) return;
    StrokeStyle ss;
    ss.width = strokeWidth(st.width, view) / k;
    for (double d : st.dash) ss.dash.push_back(d / k);
    ss.cap = st.cap;
    ss.join = st.join;
    Paint paint{*st.stroke, std::nullopt};
    if (el.fade) paint = fadePaint(*st.stroke, *el.fade, {el.fade->x0, 0}, {el.fade->x1, 0});
    canvas.stroke(placed.path, paint, ss, elementKey(el, Form::Guide, placed.version));
}

// A "fade" or "cut" rack's body on a canvas that places kept paths: the
// run of teeth made with the window, slid to the frame's shift. A fading body
// needs no cut (its gradient, laid along the window, is clear beyond the
// ends); a cut one is clipped to the window, and its ends, the lines across
// it up to the teeth, are the body's area within a stroke's width of each end.
void drawSlidingBody(Canvas& canvas, Element& el, const ElementStyle& st, double width) {
    const Element::Sliding& sl = *el.sliding;
    if (!sl.path || sl.path->empty()) return;
    if (el.drawId == 0) el.drawId = freshDrawId();
    // The id after the element's own: its other paths are drawn under that.
    const DrawKey key{el.drawId + 1, 0};
    auto paint = [&](Colour c) {
        if (!el.fade) return Paint{c, std::nullopt};
        return fadePaint(c, *el.fade, {el.fade->x0 - sl.shift, 0}, {el.fade->x1 - sl.shift, 0});
    };
    auto slid = [&](double x0, double x1) {
        canvas.save();
        if (sl.cut) canvas.clipRect(x0, sl.y0, x1 - x0, sl.y1 - sl.y0);
        canvas.transform(translation(sl.shift, 0));
    };
    if (st.fill) {
        slid(sl.x0, sl.x1);
        canvas.fill(*sl.path, paint(*st.fill), FillRule::EvenOdd, key);
        canvas.restore();
    }
    if (!st.stroke || !(width > 0)) return;
    StrokeStyle ss;
    ss.width = width;
    ss.cap = st.cap;
    ss.join = st.join;
    slid(sl.x0, sl.x1);
    canvas.stroke(*sl.path, paint(*st.stroke), ss, key);
    canvas.restore();
    if (!sl.cut) return;
    for (double end : {sl.x0, sl.x1}) {
        slid(end - width / 2, end + width / 2);
        canvas.fill(*sl.path, Paint{*st.stroke, std::nullopt}, FillRule::EvenOdd, key);
        canvas.restore();
    }
}

}  // namespace

void Scene::drawElement(Canvas& canvas, Element& el, const Entry& e, const DrawPass& pass) {
    if (hiddenBy(el, flags_, e.related)) return;
    const StageView& view = pass.view;
    const bool hovered = el.kind == ElementKind::Body && hover_ && *hover_ == e.id && !e.selected;
    const ElementStyle st = elementStyle(el, flags_.theme, e.selected, hovered);
    const double s = view.s;
    if (el.guide) {
        if (!st.stroke) return;
        const Affine device = canvas.matrix();
        const Affine m = onSurface(view, device);
        if (canvas.placesKeptPaths()) {
            drawPlacedGuide(canvas, el, st, view, m);
            return;
        }
        Guide::Cache& cache = el.guide->cache;
        const std::array<double, 8> key{static_cast<double>(view.width),
                                        static_cast<double>(view.height),
                                        m.xx,
                                        m.yx,
                                        m.xy,
                                        m.yy,
                                        m.x0,
                                        m.y0};
        if (!cache.valid || cache.key != key) {
            cache.path =
                el.guide->radius > 0
                    ? clipCircle(m, el.guide->radius, view.width, view.height)
                    : clipPolyline(m, el.guide->line, el.guide->closed, view.width, view.height);
            cache.key = key;
            cache.valid = true;
            ++cache.version;
        }
        if (cache.path.empty()) return;
        canvas.setMatrix(surfaceToDevice(view));
        StrokeStyle ss;
        ss.width = strokeWidth(st.width, view);
        ss.dash = st.dash;
        ss.cap = st.cap;
        ss.join = st.join;
        Paint paint{*st.stroke, std::nullopt};
        if (el.fade)
            paint = fadePaint(*st.stroke, *el.fade, apply(m, {el.fade->x0, 0}),
                              apply(m, {el.fade->x1, 0}));
        canvas.stroke(cache.path, paint, ss, elementKey(el, Form::Guide, cache.version));
        canvas.setMatrix(device);
        return;
    }
    const bool coarse = el.featureMm > 0 && el.featureMm / s < pass.coarseBelowPx;
    if (el.sliding && !coarse && canvas.placesKeptPaths()) {
        drawSlidingBody(canvas, el, st, strokeWidth(st.width, view) * s);
        return;
    }
    if (!el.path || el.path->empty()) return;
    if (coarse) {
        if (!el.coarse || el.coarse->empty()) return;
        if (el.instanced) {
            // The band the copies make, in their colour.
            const std::optional<Colour> colour = st.fill ? st.fill : st.stroke;
            if (!colour) return;
            StrokeStyle ss;
            ss.width = std::max(el.widthMm, st.width * s);
            ss.join = LineJoin::Round;
            canvas.stroke(*el.coarse, Paint{*colour, std::nullopt}, ss,
                          elementKey(el, Form::Coarse, 0));
            return;
        }
    } else if (el.instanced && canvas.drawsCopies()) {
        // The canvas places the copies itself: it keeps the one path.
        if (el.instances.empty()) return;
    } else if (el.instanced) {
        Element::Batch& b = el.batch;
        if (b.at != el.instances || b.path.empty()) {
            b.path.clear();
            model::budget::charge(model::budget::Work::OutlineSegments,
                                  el.instances.size() * el.path->ops().size());
            for (const Affine& m : el.instances) appendTransformed(b.path, *el.path, m);
            b.at = el.instances;
            ++b.version;
        }
        if (b.path.empty()) return;
    }
    const bool copies = !coarse && el.instanced && canvas.drawsCopies();
    const Path& path = coarse         ? *el.coarse
                       : copies       ? *el.path
                       : el.instanced ? el.batch.path
                                      : *el.path;
    const DrawKey key = coarse         ? elementKey(el, Form::Coarse, 0)
                        : copies       ? elementKey(el, Form::Whole, el.pathVersion)
                        : el.instanced ? elementKey(el, Form::Batch, el.batch.version)
                                       : elementKey(el, Form::Whole, el.pathVersion);
    if (st.fill) {
        Paint paint{*st.fill, std::nullopt};
        if (el.fade) paint = fadePaint(*st.fill, *el.fade, {el.fade->x0, 0}, {el.fade->x1, 0});
        const FillRule rule = el.kind == ElementKind::Body ? FillRule::EvenOdd : FillRule::NonZero;
        if (copies)
            canvas.fillCopies(path, el.instances, paint, rule, key);
        else
            canvas.fill(path, paint, rule, key);
    }
    if (st.stroke) {
        double width = strokeWidth(st.width, view) * s;
        if (el.kind == ElementKind::BeltBand || el.kind == ElementKind::FlatStripe)
            width = el.widthMm;
        else if (el.kind == ElementKind::BeltEdge)
            width = el.widthMm + st.width * s;
        if (!(width > 0)) return;
        StrokeStyle ss;
        ss.width = width;
        for (double d : st.dash) ss.dash.push_back(st.dashInMm ? d : d * s);
        ss.dashOffset = el.dashOffset;
        ss.dashesMove = el.kind == ElementKind::FlatStripe;  // its offset runs with the belt
        ss.cap = st.cap;
        ss.join = st.join;
        Paint paint{*st.stroke, std::nullopt};
        if (el.fade) paint = fadePaint(*st.stroke, *el.fade, {el.fade->x0, 0}, {el.fade->x1, 0});
        if (copies)
            canvas.strokeCopies(path, el.instances, paint, ss, key);
        else
            canvas.stroke(path, paint, ss, key);
    }
}

void Scene::drawOverlays(Canvas& canvas, const StageView& view) {
    const double s = view.s;
    const Theme t = flags_.theme;
    if (!flags_.hideLoa) {
        const Colour accent = themeColour(t, Role::Accent);
        if (!loaLines_.empty())
            strokeWith(canvas, loaLines_, withAlpha(accent, 0.85), 1.5 * s, {}, LineCap::Butt,
                       LineJoin::Miter, ownKey(3, loaVersion_));
        if (!contactAt_.empty() && canvas.drawsCopies()) {
            // The contacts move every frame: copies of one dot the canvas keeps.
            Path dot;
            dot.addDot({0, 0});
            StrokeStyle st;
            st.width = 8 * s;
            st.cap = LineCap::Round;
            st.join = LineJoin::Round;
            canvas.strokeCopies(dot, contactAt_, Paint{accent, std::nullopt}, st, ownKey(4, 0));
        } else if (!contactDots_.empty()) {
            strokeWith(canvas, contactDots_, accent, 8 * s, {}, LineCap::Round, LineJoin::Round,
                       ownKey(4, overlayVersion_));
        }
    }
    if (!showDims_) return;
    const Colour dim = withAlpha(themeColour(t, Role::Dimension), 0.75);
    const Affine device = canvas.matrix();
    const Affine m = onSurface(view, device);
    // A selected planetary set's dimensions turn with it: each piece kept
    // in its planet's frame on a canvas that places what it keeps.
    const bool onPlanets = planetDims_.shown && canvas.placesKeptPaths();
    const std::size_t lines = onPlanets ? planetDims_.otherLines : dimLines_.size();
    for (std::size_t i = 0; i < lines && i < dimLines_.size(); ++i) {
        const Guide& g = dimLines_[i];
        const Path p = g.radius > 0 ? clipCircle(m, g.radius, view.width, view.height)
                                    : clipPolyline(m, g.line, g.closed, view.width, view.height);
        if (p.empty()) continue;
        canvas.setMatrix(surfaceToDevice(view));
        strokeWith(canvas, p, dim, strokeWidth(1, view), {4, 3}, LineCap::Round, LineJoin::Round);
        canvas.setMatrix(device);
    }
    if (onPlanets) {
        StrokeStyle st;
        st.width = strokeWidth(1, view) * s;
        st.cap = LineCap::Round;
        st.join = LineJoin::Round;
        auto draw = [&](const DimPiece& piece, const StrokeStyle& style) {
            if (!piece.path.empty() && !piece.at.empty())
                canvas.strokeCopies(piece.path, piece.at, Paint{dim, std::nullopt}, style,
                                    {piece.id, piece.version});
        };
        StrokeStyle dashed = st;
        dashed.dash = {4 * s, 3 * s};
        for (const DimPiece& piece : planetDims_.arcs) draw(piece, dashed);
        draw(planetDims_.radius, st);
        for (const DimPiece& piece : planetDims_.angles) draw(piece, st);
    }
    const Path& text = onPlanets ? planetDims_.otherText : dimText_;
    if (text.empty()) return;
    // The text is remade every frame but reads the same while the selection
    // only turns: its version moves only when what it draws does.
    const auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };
    if (text.ops() != drawnDimText_.ops() ||
        !std::equal(text.points().begin(), text.points().end(), drawnDimText_.points().begin(),
                    drawnDimText_.points().end(), same)) {
        drawnDimText_ = text;
        ++dimTextVersion_;
    }
    strokeWith(canvas, text, dim, strokeWidth(1, view) * s, {}, LineCap::Round, LineJoin::Round,
               ownKey(5, dimTextVersion_));
}

}  // namespace tw::views
