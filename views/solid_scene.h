// The 3D view's scene: the solids of one layer turning with the train, their
// meshes cached by build key and tolerance, the decorations on their top
// faces, picking by ray, the marker handles and the camera fit. It says what
// to draw as a list any GPU backend can play; no toolkit and no GL here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "output/mesh.h"
#include "views/canvas.h"
#include "views/orbit_camera.h"
#include "views/scene.h"

namespace tw::views {

/// Line segments in a part's own frame, with the arc length at each end so that
/// dashes can be measured on the screen.
struct LineSet {
    std::vector<float> segments;  // x0 y0 z0 s0 x1 y1 z1 s1 per segment
    double dash = 0, gap = 0;     // screen pixels; 0: solid
    double alpha = 1;
    std::shared_ptr<void> gpu;
};

/// A mesh as the view keeps it: the triangles until a backend has taken them,
/// then only what picking, fitting and the decorations need.
struct CachedMesh {
    output::Mesh mesh;
    std::size_t triangles = 0;
    double radius = 0;                      // largest distance from the part's axis
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // belts: y is the band across the strip
    double z0 = 0, z1 = 0;
    double topTwist = 0;
    std::shared_ptr<void> gpu;  // the backend's copy, released with the entry
    std::uint64_t lastUsed = 0;
    LineSet edges;
};

/// Triangles in a part's own frame, drawn flat (the marker disc, contact dots).
struct FlatSet {
    std::vector<float> triangles;  // x y z per vertex
    std::shared_ptr<void> gpu;
};

struct BeltBendParams {
    double RA = 0, RB = 0, d = 0, p = 0, uA = 0, uB = 0, beta = 0, phiT = 0;
    double WA = 0, WB = 0, L = 0, total = 0, s0 = 0;
};

struct DrawMesh {
    CachedMesh* mesh = nullptr;
    Mat4 model{};
    Colour colour;
    std::optional<BeltBendParams> bend;
};

struct DrawLines {
    LineSet* lines = nullptr;
    Mat4 model{};
    bool overAll = false;          // the line of action: over everything
    std::optional<Colour> colour;  // none: the stroke colour
};

struct DrawFlat {
    FlatSet* flat = nullptr;
    Mat4 model{};
    Colour colour;
    bool overAll = false;  // contact dots
};

struct GridParams {
    bool on = false;
    double z = 0;
    Vec3d centre;
    double radius = 0;
    double major = 10;
    int sub = 4;
    double pxWorld = 1;  // world size of a device pixel
    Colour colour;
};

/// Everything one frame draws, in order.
struct DrawList {
    int width = 0, height = 0;  // device pixels
    double pixelRatio = 1;
    Mat4 viewProj{};
    Vec3d toEye;  // parallel: back; perspective: the eye point (see `perspective`)
    bool perspective = false;
    double pxWorld = 1;
    std::vector<DrawMesh> meshes;
    GridParams grid;
    Colour stroke;
    std::vector<DrawLines> lines;
    std::vector<DrawFlat> flats;
};

struct SceneInput {
    const model::Document& doc;
    const mechanics::Geo& geo;
    const mechanics::Kin& kin;
    const std::vector<double>& thetas;
};

/// A marker that can be grabbed on screen.
struct Handle {
    model::ObjectId id = 0;
    std::string member;
    double z = 0;  // height of its plane
};

class SolidScene {
  public:
    OrbitControl orbit;

    /// Re-reads colours, projection and the layer; a new layer is fitted at once.
    void sync(const SceneInput& in);
    /// Marks the camera for a fit, animated or not.
    void fit(bool animate);
    void setCamera(const Camera& c);
    /// Whether the turning handles exist (the animation stands still).
    void setStopped(bool stopped) { stopped_ = stopped; }
    /// The object under the pointer, drawn in the hover fill unless it is
    /// selected; true when that changes what is drawn.
    bool setHover(std::optional<model::ObjectId> id);

    /// Advances the camera by dt and lays out the frame for a canvas of
    /// `width` × `height` logical pixels at `pixelRatio`.
    const DrawList& frame(const SceneInput& in, double dt, int width, int height,
                          double pixelRatio);

    /// The object under a canvas point (logical pixels) of the last frame.
    std::optional<model::ObjectId> pick(double px, double py) const;
    /// The marker handle under a canvas point, nearest first.
    std::optional<Handle> handleAt(double px, double py) const;
    /// Where the pointer ray meets the horizontal plane at height z.
    std::optional<std::array<double, 2>> onPlane(double px, double py, double z) const;

    bool moving() const { return orbit.moving() || fitPending_.has_value(); }
    int layer() const { return layer_; }
    /// Meshes built since the scene was made (a mesh is built once per key and tolerance).
    std::uint64_t meshesBuilt() const { return built_; }
    std::size_t cachedMeshes() const { return meshes_.size(); }
    /// The tolerance the layer is built at (coarser than the document's when the
    /// layer would need more triangles than a frame can afford).
    double meshTolerance() const { return tolerance_ * coarsen_; }

  private:
    struct Part {
        model::ObjectId id = 0;
        std::string member;
        CachedMesh* mesh = nullptr;
        Mat4 model{};
        double angle = 0;  // about z
        double cx = 0, cy = 0;
        bool rack = false, belt = false, link = false;
        Point origin{0, 0}, ex{1, 0}, ey{0, 1};
        double shift = 0;
        std::optional<geometry::ChainPath> path;
        double s0 = 0;
        double top = 0, bottom = 0;
        std::optional<output::Marker> marker;
    };

    CachedMesh* meshFor(const output::ExportShape& shape);
    LineSet* linesFor(const std::string& key);
    FlatSet* flatFor(const std::string& key);
    void release();
    void lineOfAction(const SceneInput& in);

    Theme theme_ = Theme::Blueprint;
    model::Settings settings_;
    std::optional<model::ObjectId> selected_;
    std::optional<model::ObjectId> hover_;
    int layer_ = 0;
    std::optional<int> shownLayer_;
    std::vector<model::ObjectId> ids_;
    std::optional<bool> fitPending_;  // animate?
    bool stopped_ = true;
    double tolerance_ = 0.01;
    double coarsen_ = 1;

    std::map<std::string, std::unique_ptr<CachedMesh>> meshes_;
    std::map<std::string, std::unique_ptr<LineSet>> lines_;
    std::map<std::string, std::unique_ptr<FlatSet>> flats_;
    std::map<std::string, std::uint64_t> lineUse_;
    std::uint64_t frameNo_ = 0;
    std::uint64_t built_ = 0;

    std::vector<Part> parts_;
    DrawList list_;
    double width_ = 0, height_ = 0;
};

}  // namespace tw::views
