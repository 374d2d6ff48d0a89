/*
 * Builds the 3D view of one layer as a draw list per frame and answers pointer queries against the
 * parts of that same frame. sync copies the settings, the selection and the layer's object ids;
 * frame then steps the camera, gathers the shapes, fetches their meshes and decoration lines, and
 * fills both the list and parts_. pick and handleAt read parts_, so they answer for the last frame
 * drawn. Meshes, lines and flats sit in string-keyed caches stamped with the frame number, and the
 * draw list points into them, so entries in use must outlive the list.
 */
#include "views/solid_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "output/gather.h"
#include "output/labels.h"

namespace tw::views {

namespace {

constexpr double kPi = std::numbers::pi;
// A frame of a software rasterizer pays for every triangle; a layer that would
// need more is built coarser, four times at a step, rather than by the gigabyte.
constexpr std::size_t kTriangleBudget = 1'500'000;
// Caps the coarsening at the steps 1, 4, 16, 64 and 256; a layer still over the budget at 256 is
// drawn as it is.
constexpr double kMaxCoarsen = 256;

// A column-major matrix that turns about z and then moves, with the translation in the last four
// numbers. A quarter turn at (10, 0) takes local (1, 0) to (10, 1).
Mat4 placeAbout(double angle, double x, double y, double z = 0) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

Colour alphaOf(Colour c, double a) {
    c.a = a;
    return c;
}

// Writes eight floats per segment: each end point followed by its distance along the line. The
// distance carries on over corners so that a dash pattern does not restart there. The closed
// triangle (0,0,0), (3,0,0), (3,4,0) gets the spans 0 to 3, 3 to 7 and 7 to 12. An empty list adds
// nothing.
void addPolyline(LineSet& set, const std::vector<std::array<double, 3>>& pts, bool closed) {
    double s = 0;
    const std::size_t n = pts.size();
    const std::size_t segs = closed ? n : (n ? n - 1 : 0);
    for (std::size_t i = 0; i < segs; ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % n];
        const double l = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
        for (double v : {a[0], a[1], a[2], s, b[0], b[1], b[2], s + l})
            set.segments.push_back(static_cast<float>(v));
        s += l;
    }
}

std::vector<std::array<double, 3>> circlePoints(double cx, double cy, double r, double z,
                                                double tol) {
    // A chord spanning 2*pi/n strays from the arc by r*(1 - cos(pi/n)), and solving that for the
    // tolerance gives n. Radius 10 with tolerance 0.05 gives 31.4, so 32 points. Dividing by at
    // least tol keeps a tiny or zero radius inside the domain of acos, and the clamp then gives it
    // 24 points.
    const double ratio = std::max(-1.0, 1 - tol / std::max(r, tol));
    const int n = std::clamp(static_cast<int>(std::ceil(kPi / std::acos(ratio))), 24, 720);
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
    }
    // The first point is not repeated at the end, so the polyline must be added as closed.
    return pts;
}

// A fan of n separate triangles around the centre, nine floats each and wound counterclockwise
// seen from above; 24 steps give 216 floats.
void addDisc(FlatSet& set, double cx, double cy, double r, double z, int n) {
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
        for (double v : {cx, cy, z, cx + r * std::cos(a0), cy + r * std::sin(a0), z,
                         cx + r * std::cos(a1), cy + r * std::sin(a1), z})
            set.triangles.push_back(static_cast<float>(v));
    }
}

struct GuideStyle {
    double dash, gap, alpha;
};
// The numbers match the guide styles of the 2D elementStyle and have to change together with them
// if both views are to look alike. Any other name gets the faintest style.
GuideStyle guideStyle(std::string_view name) {
    if (name == "ref") return {6, 4, 0.5};
    if (name == "base") return {2, 3, 0.3};
    return {1, 3, 0.2};
}

// The ray in a frame placed by `angle` about z at (cx, cy): z is unchanged.
Ray toLocal(const Ray& r, double angle, double cx, double cy) {
    // Undoes placeAbout: the origin is shifted and turned back, the direction only turned. Its
    // length is unchanged, so a hit distance t found in the local frame is also the distance along
    // the world ray, and pick can compare parts with each other.
    const double c = std::cos(-angle), s = std::sin(-angle);
    const Vec3d o = r.origin - Vec3d{cx, cy, 0};
    return {{c * o.x - s * o.y, s * o.x + c * o.y, o.z},
            {c * r.dir.x - s * r.dir.y, s * r.dir.x + c * r.dir.y, r.dir.z}};
}

// Nearest t ≥ 0 where the ray meets a closed cylinder about z.
std::optional<double> hitCylinder(const Ray& r, double radius, double z0, double z1) {
    std::optional<double> best;
    auto take = [&](double t) {
        if (t >= 0 && (!best || t < *best)) best = t;
    };
    // Side wall: the ray's x and y put into the circle equation give a quadratic in t. A ray
    // parallel to the axis has a near zero and can meet the caps alone.
    const double a = r.dir.x * r.dir.x + r.dir.y * r.dir.y;
    const double b = 2 * (r.origin.x * r.dir.x + r.origin.y * r.dir.y);
    const double c = r.origin.x * r.origin.x + r.origin.y * r.origin.y - radius * radius;
    if (a > 1e-18) {
        const double disc = b * b - 4 * a * c;
        if (disc >= 0) {
            for (double t : {(-b - std::sqrt(disc)) / (2 * a), (-b + std::sqrt(disc)) / (2 * a)}) {
                const double z = r.origin.z + t * r.dir.z;
                if (z >= z0 && z <= z1) take(t);
            }
        }
    }
    // End caps: hits on both planes count if they fall within the radius. From (0, 0, 10) straight
    // down at unit speed, a cylinder from z -2 to 2 gives t = 12 and 8, and 8 wins.
    if (std::abs(r.dir.z) > 1e-18)
        for (double z : {z0, z1}) {
            const double t = (z - r.origin.z) / r.dir.z;
            const double x = r.origin.x + t * r.dir.x, y = r.origin.y + t * r.dir.y;
            if (x * x + y * y <= radius * radius) take(t);
        }
    return best;
}

// Slab method: the ray is inside the box where its spans between the three pairs of faces overlap.
// Starting at x = -3 and going along +x at unit speed, faces at x = -1 and 1 give the span 2 to 4.
std::optional<double> hitBox(const Ray& r, Vec3d lo, Vec3d hi) {
    double t0 = -std::numeric_limits<double>::infinity(),
           t1 = std::numeric_limits<double>::infinity();
    const double o[3] = {r.origin.x, r.origin.y, r.origin.z}, d[3] = {r.dir.x, r.dir.y, r.dir.z};
    const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these faces never crosses them, so it either misses at once or leaves
        // the span unchanged; dividing would give infinities or NaN.
        if (std::abs(d[i]) < 1e-18) {
            if (o[i] < l[i] || o[i] > h[i]) return std::nullopt;
            continue;
        }
        double a = (l[i] - o[i]) / d[i], b = (h[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    if (t0 > t1 || t1 < 0) return std::nullopt;
    // A negative entry means that the ray starts inside the box, which counts as a hit at distance
    // 0.
    return std::max(t0, 0.0);
}

}  // namespace

// Must run before frame, which draws from the copies made here and would otherwise have no ids to
// gather.
void SolidScene::sync(const SceneInput& in) {
    const model::Settings& s = in.doc.settings;
    settings_ = s;
    theme_ = s.theme;
    orbit.cam.ortho = s.projection != model::Projection::Perspective;
    // Five times the curve tolerance but at least 0.01: a setting of 0.01 gives 0.05, one of 0.001
    // gives 0.01.
    tolerance_ = std::max(0.01, 5 * s.curveTolerance);
    selected_ = in.doc.selectedId;
    // Selecting an object on another level moves the view to that layer; with no selection, or one
    // without a state, the current layer stays.
    if (selected_)
        if (auto it = in.kin.states.find(*selected_); it != in.kin.states.end())
            layer_ = it->second.level;
    ids_.clear();
    for (model::ObjectId id : in.kin.order)
        if (auto it = in.kin.states.find(id);
            it != in.kin.states.end() && it->second.level == layer_)
            ids_.push_back(id);
    if (shownLayer_ != layer_) {
        shownLayer_ = layer_;
        // false still means that a fit is pending, only without animation; no fit is an empty
        // optional. The new layer also starts again at full detail, because the old coarsening was
        // earned by other shapes.
        fitPending_ = false;
        coarsen_ = 1;
    }
}

// Returns whether the picture changes, not whether the id did. Moving from empty space onto the
// selected object stores the new id yet returns false.
bool SolidScene::setHover(std::optional<model::ObjectId> id) {
    // A selected object keeps its colour under the pointer.
    const auto shows = [&](std::optional<model::ObjectId> o) { return o && o != selected_; };
    const bool changed = id != hover_ && (shows(id) || shows(hover_));
    hover_ = id;
    return changed;
}

// Only notes the request: the extents are known once the next frame has gathered its parts.
void SolidScene::fit(bool animate) {
    fitPending_ = animate;
}

void SolidScene::setCamera(const Camera& c) {
    orbit.set(c);
    // Drops a waiting fit, which would otherwise replace this camera in the next frame.
    fitPending_.reset();
}

// Finds or builds the mesh for a shape. Shapes with equal keys share one mesh, and a shape without
// a key falls back to its id and member. The tolerance is part of the key, so coarsening builds
// new entries and leaves the finer ones to age out. The pointer stays valid while other meshes are
// added, because the map holds each one through a unique_ptr.
CachedMesh* SolidScene::meshFor(const output::ExportShape& shape) {
    const double tol = meshTolerance();
    const std::string key = fmt::format(
        "{}|{}", shape.key.empty() ? std::to_string(shape.id) + shape.member : shape.key, tol);
    auto& slot = meshes_[key];
    if (!slot) {
        slot = std::make_unique<CachedMesh>();
        CachedMesh& m = *slot;
        m.mesh = output::build(shape, tol);
        ++built_;
        m.triangles = m.mesh.triangles.size();
        // Used only when the build yields no vertices: the part then still has a top and a bottom
        // for decorations, fitting and the grid.
        const double th = std::isfinite(shape.thickness) && shape.thickness > 0
                              ? shape.thickness
                              : output::defaultFaceWidth();
        if (m.mesh.positions.empty()) {
            m.z0 = -th / 2;
            m.z1 = th / 2;
        } else {
            m.x0 = m.y0 = m.z0 = std::numeric_limits<double>::infinity();
            m.x1 = m.y1 = m.z1 = -std::numeric_limits<double>::infinity();
            for (const auto& p : m.mesh.positions) {
                // The farthest vertex from the z axis becomes the radius of the cylinder that pick
                // tests.
                m.radius = std::max(m.radius, std::hypot(p.x, p.y));
                m.x0 = std::min(m.x0, p.x), m.x1 = std::max(m.x1, p.x);
                m.y0 = std::min(m.y0, p.y), m.y1 = std::max(m.y1, p.y);
                m.z0 = std::min(m.z0, p.z), m.z1 = std::max(m.z1, p.z);
            }
        }
        if (shape.belt) {
            // The strip runs along x and spans z; across it is the band.
            m.y0 = m.mesh.y0;
            m.y1 = m.mesh.y1;
        }
        // How far the section has turned at the top face; decorations lying on that face add it to
        // the gear's own angle. Racks do not turn and keep the default.
        if (m.mesh.twistAt && !shape.pose.rack) m.topTwist = m.mesh.twistAt(m.z1);
        std::vector<std::array<double, 3>> pts;
        for (const auto& e : m.mesh.edges) {
            pts.clear();
            for (auto id : e.ids) {
                const auto& p = m.mesh.positions[id];
                pts.push_back({p.x, p.y, p.z});
            }
            addPolyline(m.edges, pts, e.closed);
        }
    }
    // Stamped on each lookup, also for a cached mesh, or release would drop a mesh that is still
    // drawn.
    slot->lastUsed = frameNo_;
    return slot.get();
}

// A new key yields an empty set, and the caller fills it when it finds no segments, so the
// geometry is made once and reused in later frames.
LineSet* SolidScene::linesFor(const std::string& key) {
    lineUse_[key] = frameNo_;
    auto& slot = lines_[key];
    if (!slot) slot = std::make_unique<LineSet>();
    return slot.get();
}

FlatSet* SolidScene::flatFor(const std::string& key) {
    // Shares its use stamps with linesFor, so the two need distinct keys; the callers ensure this
    // with prefixes such as "g|" for guides and "m|" for markers.
    lineUse_[key] = frameNo_;
    auto& slot = flats_[key];
    if (!slot) slot = std::make_unique<FlatSet>();
    return slot.get();
}

void SolidScene::release() {
    // Drops what has not been used for more than 120 frames. As frame calls this every 60 frames,
    // a mesh last used in frame 100 survives the pass at 180 and goes at 240.
    for (auto it = meshes_.begin(); it != meshes_.end();)
        it = it->second->lastUsed + 120 < frameNo_ ? meshes_.erase(it) : std::next(it);
    for (auto it = lineUse_.begin(); it != lineUse_.end();) {
        if (it->second + 120 < frameNo_) {
            // The sets go first, since it->first is the key and dies with the stamp's own entry.
            lines_.erase(it->first);
            flats_.erase(it->first);
            it = lineUse_.erase(it);
        } else {
            ++it;
        }
    }
}

// The order matters: parts come first, then the fit that measures them, then the view matrix and
// pixel size from the fitted camera, and last the grid and the line of action, which need both.
// The returned reference is to a member that the next call overwrites.
const DrawList& SolidScene::frame(const SceneInput& in, double dt, int width, int height,
                                  double pixelRatio) {
    ++frameNo_;
    orbit.step(dt);
    width_ = width;
    height_ = height;
    list_ = DrawList{};
    parts_.clear();
    list_.pixelRatio = pixelRatio;
    list_.width = static_cast<int>(std::lround(width * pixelRatio));
    list_.height = static_cast<int>(std::lround(height * pixelRatio));
    // With no area there is nothing to project; a pending fit stays pending until a frame with a
    // real size.
    if (width <= 0 || height <= 0) return list_;

    const bool light = theme_ == Theme::Light;
    // The light theme's gear fill has alpha 0.8 in the shared table; here the same grey is thinned
    // to 0.35.
    const Colour fill = light ? Colour{238 / 255.0, 238 / 255.0, 238 / 255.0, 0.35}
                              : themeColour(theme_, Role::GearFill);
    const Colour selectedFill = themeColour(theme_, Role::SelectedFill);
    const Colour hoverFill = themeColour(theme_, Role::HoverFill);
    const Colour belt = alphaOf(themeColour(theme_, Role::Belt), 0.55);
    list_.stroke = themeColour(theme_, Role::Stroke);

    std::vector<output::ExportShape> shapes;
    if (!ids_.empty()) {
        output::Scope scope{output::Scope::Ids, ids_};
        output::GatherOptions opt;
        opt.light = true;
        opt.belts = true;
        opt.decor = true;
        shapes = output::gatherShapes({in.doc, in.geo, in.kin, in.thetas}, scope,
                                      output::PoseMode::Current, opt);
    }

    std::size_t triangles = 0;
    for (const output::ExportShape& shape : shapes) {
        Part part;
        part.id = shape.id;
        part.member = shape.member;
        part.mesh = meshFor(shape);
        triangles += part.mesh->triangles;
        const output::Pose& pose = shape.pose;
        part.angle = pose.rot;
        part.cx = pose.x;
        part.cy = pose.y;
        part.rack = pose.rack;
        part.belt = shape.belt.has_value();
        part.link = shape.link.has_value();
        if (pose.rack) {
            part.origin = pose.origin;
            part.ex = pose.ex;
            part.ey = pose.ey;
            part.shift = pose.shift;
            // The slide along the rack goes into the translation, and the columns are the rack's
            // own axes, so the mesh stays fixed while the rack moves. pick inverts this same
            // placement.
            const Point o = pose.origin + pose.shift * pose.ex;
            part.model = {pose.ex.x, pose.ex.y, 0, 0, pose.ey.x, pose.ey.y, 0, 0,
                          0,         0,         1, 0, o.x,       o.y,       0, 1};
        } else {
            part.model = placeAbout(pose.rot, pose.x, pose.y);
        }
        // A given topZ replaces the mesh's extents on both sides, as plus and minus the same
        // height.
        part.top = shape.topZ ? *shape.topZ : part.mesh->z1;
        part.bottom = shape.topZ ? -*shape.topZ : part.mesh->z0;

        DrawMesh dm;
        dm.mesh = part.mesh;
        dm.model = part.model;
        const bool sel = selected_ && *selected_ == shape.id;
        const bool hovered = hover_ && *hover_ == shape.id;
        dm.colour = sel ? selectedFill : hovered ? hoverFill : part.belt ? belt : fill;
        // A belt mesh is a straight strip that is bent while drawing. The part keeps the path as
        // well, because the strip's own extents say nothing of where the bent belt lies.
        if (pose.bend) {
            const auto& p = pose.bend->path;
            part.path = p;
            part.s0 = pose.bend->s0;
            dm.bend = BeltBendParams{p.RA,   p.RB, p.d,  p.p, p.uA,    p.uB,         p.beta,
                                     p.phiT, p.WA, p.WB, p.L, p.total, pose.bend->s0};
        }
        list_.meshes.push_back(dm);
        if (!part.mesh->edges.segments.empty() && !part.belt)
            list_.lines.push_back({&part.mesh->edges, part.model, false, std::nullopt});

        if (shape.decor) {
            const output::Decoration& d = *shape.decor;
            const double z = part.top;
            // Adds the twist at the top face so that guides, marker and label stay lined up with
            // the teeth there.
            const double turn = pose.rot + part.mesh->topTwist;
            const Mat4 turning = placeAbout(turn, pose.x, pose.y);
            // The points are stored at height z, so z belongs in the key. The pose does not: the
            // model matrix applies it, and a turning gear reuses its lines.
            const std::string base = fmt::format("{}|{}|{}", shape.key, shape.member, z);
            if (settings_.guides)
                for (const auto& g : d.guides) {
                    LineSet* set = linesFor(fmt::format("g|{}|{}|{}", base, g.name, g.r));
                    if (set->segments.empty()) {
                        const GuideStyle st = guideStyle(g.name);
                        set->dash = st.dash, set->gap = st.gap, set->alpha = st.alpha;
                        addPolyline(*set, circlePoints(0, 0, g.r, z, meshTolerance()), true);
                    }
                    list_.lines.push_back({set, turning, false, std::nullopt});
                }
            if (settings_.centerMarks && d.mark > 0) {
                LineSet* set = linesFor(fmt::format("c|{}|{}", base, d.mark));
                if (set->segments.empty()) {
                    set->alpha = 0.85;
                    const double n = d.mark;
                    addPolyline(*set, {{-n, 0, z}, {n, 0, z}}, false);
                    addPolyline(*set, {{0, -n, z}, {0, n, z}}, false);
                    addPolyline(*set, circlePoints(0, 0, 0.35 * n, z, meshTolerance()), true);
                }
                // Placed with angle 0, so the cross stays upright while the gear turns.
                list_.lines.push_back({set, placeAbout(0, pose.x, pose.y), false, std::nullopt});
            }
            if (settings_.centerMarks && d.marker.r > 0) {
                FlatSet* set =
                    flatFor(fmt::format("m|{}|{}|{}|{}", base, d.marker.x, d.marker.y, d.marker.r));
                if (set->triangles.empty())
                    addDisc(*set, d.marker.x, d.marker.y, d.marker.r, z, 24);
                list_.flats.push_back({set, turning, list_.stroke, false});
                // Recorded only when the marker is drawn, so handleAt cannot offer a handle that
                // is not visible.
                part.marker = d.marker;
            }
            if (settings_.labels && d.label) {
                LineSet* set = linesFor(fmt::format("l|{}|{}|{}|{}", base, d.label->text,
                                                    d.label->radius, d.label->size));
                if (set->segments.empty())
                    for (const auto& line : output::labelStrokes(*d.label)) {
                        std::vector<std::array<double, 3>> pts;
                        for (const Point& p : line) pts.push_back({p.x, p.y, z});
                        addPolyline(*set, pts, false);
                    }
                list_.lines.push_back({set, turning, false, std::nullopt});
            }
        }
        parts_.push_back(std::move(part));
    }
    // Too many triangles for a frame: the next frames build the layer coarser.
    if (triangles > kTriangleBudget && coarsen_ < kMaxCoarsen) coarsen_ *= 4;

    if (fitPending_) {
        FitBox box{
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0};
        for (const Part& p : parts_) {
            const CachedMesh& m = *p.mesh;
            double x0 = m.x0, x1 = m.x1, y0 = m.y0, y1 = m.y1;
            // A bent belt is measured by its two wheels, centred at 0 and at d, plus the band.
            // With RA = 20, RB = 30, d = 100 and a band of 2, x runs from -22 to 132 and y from
            // -32 to 32.
            if (p.path) {
                const double e = std::max(std::abs(m.y0), std::abs(m.y1));
                x0 = -p.path->RA - e;
                x1 = p.path->d + p.path->RB + e;
                y0 = -std::max(p.path->RA, p.path->RB) - e;
                y1 = -y0;
            }
            for (double x : {x0, x1})
                for (double y : {y0, y1}) {
                    // All four corners are transformed, because a turned box can have its extremes
                    // at any of them.
                    const Vec3d w = transformPoint(p.model, {x, y, 0});
                    box.x0 = std::min(box.x0, w.x), box.x1 = std::max(box.x1, w.x);
                    box.y0 = std::min(box.y0, w.y), box.y1 = std::max(box.y1, w.y);
                }
            box.z1 = std::max(box.z1, p.top);
        }
        if (!parts_.empty()) {
            const auto [target, dist] = fitCamera(box, orbit.cam.fov, width, height);
            orbit.fitTo(target, dist, *fitPending_);
        }
        // Cleared even when the layer has no parts, so a fit on an empty layer is used up rather
        // than kept for later.
        fitPending_.reset();
    }

    const Camera& cam = orbit.cam;
    list_.viewProj = viewProjection(cam, width, height);
    list_.perspective = !cam.ortho;
    // An orthographic view has one direction to the eye for the whole scene, a perspective one has
    // an eye position; the perspective flag tells which of them this vector holds.
    list_.toEye = cam.ortho ? basis(cam.yaw, cam.pitch).back : eye(cam);
    list_.pxWorld = pixelSize(cam, height * pixelRatio);

    if (settings_.grid && !parts_.empty()) {
        GridParams& g = list_.grid;
        // Half the world height visible at the target: a distance of 100 and a field of view of
        // 0.8 rad give about 42.
        const double h = cam.dist * std::tan(cam.fov / 2);
        double lowest = std::numeric_limits<double>::infinity();
        for (const Part& p : parts_) lowest = std::min(lowest, p.bottom);
        g.on = true;
        // Slightly below the lowest part, so the grid does not fight with a bottom face in the
        // same plane. The gap grows with the visible height to stay effective when zoomed out.
        g.z = lowest - 0.001 * h;
        g.centre = {cam.target.x, cam.target.y, g.z};
        g.radius = 3 * h * std::max(1.0, static_cast<double>(width) / height);
        const GridSpacing sp =
            gridSpacing(2 * h / height, settings_.unitSystem == model::UnitSystem::Imperial);
        g.major = sp.major;
        g.sub = sp.sub;
        g.pxWorld = list_.pxWorld;
        g.colour = alphaOf(themeColour(theme_, Role::Grid), 0.2);
    }

    if (settings_.lineOfAction) lineOfAction(in);
    if (frameNo_ % 60 == 0) release();
    return list_;
}

// Adds the contact line and contact points of each meshing pair in which both parts are shown. It
// reads parts_ and the camera, so it runs after frame has settled them.
void SolidScene::lineOfAction(const SceneInput& in) {
    // Finds the part for a plain gear, internal gear or rack. Other types give null, and so does
    // an object that is not on this layer.
    auto single = [&](model::ObjectId id) -> const Part* {
        const auto o = in.doc.objects.find(id);
        if (o == in.doc.objects.end()) return nullptr;
        const model::ObjectType t = o->second.type;
        if (t != model::ObjectType::Gear && t != model::ObjectType::Internal &&
            t != model::ObjectType::Rack)
            return nullptr;
        for (const Part& p : parts_)
            if (p.id == id) return &p;
        return nullptr;
    };
    // One unit segment and one unit disc serve every pair: their models place them.
    LineSet* unit = linesFor("loa|segment");
    if (unit->segments.empty()) addPolyline(*unit, {{0, 0, 0}, {1, 0, 0}}, false);
    FlatSet* dot = flatFor("loa|dot");
    if (dot->triangles.empty()) addDisc(*dot, 0, 0, 1, 0, 20);
    const Colour accent = alphaOf(themeColour(theme_, Role::Accent), 0.85);
    // Four logical pixels in world units, so the dots keep their size on screen as the view zooms.
    const double r = 4 * pixelSize(orbit.cam, height_);
    for (const auto& [child, pair] : in.geo.pairs) {
        const auto o = in.doc.objects.find(child);
        if (o == in.doc.objects.end() || !o->second.parentId) continue;
        const Part* c = single(child);
        const Part* p = single(*o->second.parentId);
        if (!c || !p) continue;
        // The lower of the two tops, a height at which neither part has ended yet.
        const double z = std::min(c->top, p->top);
        const bool childFrame = pair.kind == mechanics::PairKind::RingParent ||
                                pair.kind == mechanics::PairKind::RackParent;
        // The twist is read at that same height from one gear of the pair: the child for ring and
        // rack parents, otherwise the parent. A rack has none and leaves it at 0.
        const Part* frameGear = childFrame ? c : p;
        double twist = 0;
        if (!frameGear->rack && frameGear->mesh->mesh.twistAt)
            twist = frameGear->mesh->mesh.twistAt(z);
        const auto live = mechanics::liveContacts(in.doc, in.geo, in.kin, child, in.thetas, twist);
        if (!live) continue;
        const Point a = live->lineStart, b = live->lineEnd;
        const double dx = b.x - a.x, dy = b.y - a.y;
        // The first column is the vector from a to b, so the unit segment's ends 0 and 1 land
        // exactly on a and b.
        list_.lines.push_back(
            {unit, Mat4{dx, dy, 0, 0, -dy, dx, 0, 0, 0, 0, 1, 0, a.x, a.y, z, 1}, true, accent});
        for (const Point& q : live->points)
            list_.flats.push_back(
                {dot, Mat4{r, 0, 0, 0, 0, r, 0, 0, 0, 0, 1, 0, q.x, q.y, z, 1}, accent, true});
    }
}

std::optional<model::ObjectId> SolidScene::pick(double px, double py) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    const Ray ray = pointerRay(orbit.cam, px, py, width_, height_);
    std::optional<double> best;
    std::optional<model::ObjectId> id;
    for (const Part& p : parts_) {
        const CachedMesh& m = *p.mesh;
        std::optional<double> t;
        if (p.rack) {
            const Point o = p.origin + p.shift * p.ex;
            const Vec3d d = ray.origin - Vec3d{o.x, o.y, 0};
            // Dot products with the rack's axes invert its model matrix, which holds as long as ex
            // and ey are unit vectors at right angles.
            const Ray local{{d.x * p.ex.x + d.y * p.ex.y, d.x * p.ey.x + d.y * p.ey.y, d.z},
                            {ray.dir.x * p.ex.x + ray.dir.y * p.ex.y,
                             ray.dir.x * p.ey.x + ray.dir.y * p.ey.y, ray.dir.z}};
            t = hitBox(local, {m.x0, m.y0, m.z0}, {m.x1, m.y1, m.z1});
        } else if (p.path) {
            const Ray local = toLocal(ray, p.angle, p.cx, p.cy);
            const double band = std::max(std::abs(m.y0), std::abs(m.y1));
            const double reach = band + 0.2 + 0.25 * p.path->p;
            // The belt is tested where the ray crosses its top, middle and bottom planes; a ray
            // parallel to them cannot hit it this way.
            for (double z : {p.top, 0.0, p.bottom}) {
                if (std::abs(local.dir.z) < 1e-18) break;
                const double tz = (z - local.origin.z) / local.dir.z;
                if (tz < 0) continue;
                const double x = local.origin.x + tz * local.dir.x,
                             y = local.origin.y + tz * local.dir.y;
                double nearest = std::numeric_limits<double>::infinity();
                // Samples the path every 0.25 units, so a length of 100 takes 400 points. The cap
                // of 200000 bounds the work and covers a length of 50000.
                const int n = static_cast<int>(std::min(200000.0, std::ceil(p.path->total * 4)));
                for (int i = 0; i < n; ++i) {
                    const Point q = p.path->pos(i * 0.25).point;
                    nearest = std::min(nearest, std::hypot(q.x - x, q.y - y));
                }
                if (nearest <= reach && (!t || tz < *t)) t = tz;
            }
        } else {
            t = hitCylinder(toLocal(ray, p.angle, p.cx, p.cy), m.radius, m.z0, m.z1);
        }
        if (t && (!best || *t < *best)) {
            best = t;
            id = p.id;
        }
    }
    return id;
}

// Finds the marker under the pointer, and only while stopped and with centre marks on. Racks,
// belts, links, parts without a member name and members beginning with "planet" offer no handle.
std::optional<Handle> SolidScene::handleAt(double px, double py) const {
    if (!stopped_ || !settings_.centerMarks || width_ <= 0 || height_ <= 0) return std::nullopt;
    std::optional<Handle> best;
    double bestDist = 0;
    for (const Part& p : parts_) {
        if (!p.marker || p.rack || p.belt || p.link || p.member.empty() ||
            p.member.rfind("planet", 0) == 0)
            continue;
        // The same turn that frame gave the marker, so the tested spot is where it was drawn.
        const Mat4 turning = placeAbout(p.angle + p.mesh->topTwist, p.cx, p.cy);
        const Vec3d c = transformPoint(turning, {p.marker->x, p.marker->y, p.top});
        const Vec3d e = transformPoint(turning, {p.marker->x + p.marker->r, p.marker->y, p.top});
        const auto sc = project(orbit.cam, c, width_, height_);
        const auto se = project(orbit.cam, e, width_, height_);
        if (!sc || !se) continue;
        // The projected distance from centre to rim is the marker's size on screen, but at least 7
        // pixels so that a small marker can still be grabbed.
        const double reach = std::max(7.0, std::hypot((*se)[0] - (*sc)[0], (*se)[1] - (*sc)[1]));
        const double d = std::hypot(px - (*sc)[0], py - (*sc)[1]);
        if (d <= reach && (!best || d < bestDist)) {
            best = Handle{p.id, p.member, p.top};
            bestDist = d;
        }
    }
    return best;
}

// Follows the pointer's ray to height z: from z = 50 with a direction z of -0.5, the plane at 10
// is reached at t = 80. A view edge-on to the plane has no usable crossing and gives nothing.
std::optional<std::array<double, 2>> SolidScene::onPlane(double px, double py, double z) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    const Ray r = pointerRay(orbit.cam, px, py, width_, height_);
    if (std::abs(r.dir.z) < 1e-12) return std::nullopt;
    const double t = (z - r.origin.z) / r.dir.z;
    return std::array<double, 2>{r.origin.x + t * r.dir.x, r.origin.y + t * r.dir.y};
}

}  // namespace tw::views
