// The STEP module: each part built as an exact OpenCASCADE solid and written
// as AP214, one named solid per part.
//
// Every outline is a closed run of cubic Bézier curves, so a straight body is
// the extrusion of those curves. A helical tooth face is swept: turning a
// Bézier curve turns its control points, so the face through the turned curve
// at every height is the tensor surface whose rows follow the helices of the
// control points. Each of those helices is fitted by a piecewise cubic
// (Hermite spans, so the fit matches position and slope at every span end),
// with spans added until the fit lies within the tolerance; the surface then
// lies within the same distance of the true helicoid, since every point of it
// is a convex combination of the control rows. Adjacent faces share their
// fitted helices exactly and the ends are the turned curves themselves, so
// the faces sew into a closed shell without gaps.
#include <APIHeaderSection_MakeHeader.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_Plane.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StepBasic_Product.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_StepWriter.hxx>
#include <StepShape_ManifoldSolidBrep.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "output/exchange.h"
#include "output/extrude_twist.h"
#include "output/solid_loops.h"

namespace {

using tw::geometry::Loop;
using tw::geometry::Point;
using tw::geometry::Segment;
using tw::output::SolidPlan;
using tw::output::SprocketPlan;
using tw::output::StepPart;
using tw::output::Twist;
using tw::output::twistOf;

constexpr double kPi = std::numbers::pi;

// A part the module could not make: the sentence names it.
struct Unbuildable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Point turn(Point p, double t, bool rack) {
    if (rack) return {p.x + t, p.y};
    const double c = std::cos(t), s = std::sin(t);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

gp_Pnt at(Point p, double z) {
    return gp_Pnt(p.x, p.y, z);
}

using tw::output::loops::area;
using tw::output::loops::contains;
using tw::output::loops::sampled;
using tw::output::loops::tidy;
using LoopInfo = tw::output::loops::Nested;

// The turned loop at height z as a wire of Bézier edges.
TopoDS_Wire wireAt(const Loop& loop, double t, bool rack, double z) {
    BRepBuilderAPI_MakeWire wire;
    for (const Segment& s : loop) {
        TColgp_Array1OfPnt poles(1, 4);
        int k = 1;
        for (const Point& p : {s.p0, s.p1, s.p2, s.p3})
            poles.SetValue(k++, at(turn(p, t, rack), z));
        wire.Add(BRepBuilderAPI_MakeEdge(new Geom_BezierCurve(poles)).Edge());
        if (!wire.IsDone()) throw Unbuildable("the outline does not close");
    }
    return wire.Wire();
}

// The flat face at height z bounded by the loop `outer` turned by t, with
// holes, each turned by its own angle. The plane is given rather than fitted
// through the wire's points, and it faces the side from which the outer loop
// runs anticlockwise, so the wire bounds the face's inside without the face
// having to be classified; a hole runs the other way.
TopoDS_Face planeFace(const Loop& outer, double t,
                      const std::vector<std::pair<const Loop*, double>>& holes, bool rack,
                      double z) {
    const bool anticlockwise = area(sampled(outer)) > 0;
    const gp_Pln plane(gp_Pnt(0, 0, z), gp_Dir(0, 0, anticlockwise ? 1 : -1));
    BRepBuilderAPI_MakeFace face(plane, wireAt(outer, t, rack, z), false);
    if (!face.IsDone()) throw Unbuildable("an outline is not flat");
    for (const auto& [hole, th] : holes) {
        const TopoDS_Wire w = wireAt(*hole, th, rack, z);
        face.Add((area(sampled(*hole)) > 0) == anticlockwise ? TopoDS::Wire(w.Reversed()) : w);
    }
    return face.Face();
}

// The heights a swept band is fitted at: spans of equal height, as many as
// keep the fitted helix of the outermost control point within `tol`.
struct Fit {
    std::vector<double> z;
    double error = 0;
};

// One helix of radius r over [z0, z1] turning from t0 at slope s, fitted by
// Hermite cubics at the heights `z`; the largest distance from the true helix.
double fitError(double r, double t0, double s, const std::vector<double>& z) {
    double worst = 0;
    const auto H = [&](double zz) {
        const double t = t0 + s * (zz - z.front());
        return std::array<double, 2>{r * std::cos(t), r * std::sin(t)};
    };
    const auto D = [&](double zz) {
        const double t = t0 + s * (zz - z.front());
        return std::array<double, 2>{-r * s * std::sin(t), r * s * std::cos(t)};
    };
    for (std::size_t k = 0; k + 1 < z.size(); ++k) {
        const double a = z[k], b = z[k + 1], h = b - a;
        const auto P0 = H(a), P3 = H(b), d0 = D(a), d3 = D(b);
        const std::array<double, 2> P1{P0[0] + h / 3 * d0[0], P0[1] + h / 3 * d0[1]};
        const std::array<double, 2> P2{P3[0] - h / 3 * d3[0], P3[1] - h / 3 * d3[1]};
        for (int i = 1; i < 16; ++i) {
            const double u = i / 16.0, v = 1 - u;
            const double c0 = v * v * v, c1 = 3 * v * v * u, c2 = 3 * v * u * u, c3 = u * u * u;
            const auto exact = H(a + u * h);
            const double x = c0 * P0[0] + c1 * P1[0] + c2 * P2[0] + c3 * P3[0];
            const double y = c0 * P0[1] + c1 * P1[1] + c2 * P2[1] + c3 * P3[1];
            worst = std::max(worst, std::hypot(x - exact[0], y - exact[1]));
        }
    }
    return worst;
}

Fit fitHeights(double rMax, double dt, double z0, double z1, double tol) {
    Fit f;
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (kPi / 8))));
    for (;; n *= 2) {
        f.z.resize(static_cast<std::size_t>(n) + 1);
        for (int k = 0; k <= n; ++k) f.z[static_cast<std::size_t>(k)] = z0 + (z1 - z0) * k / n;
        f.error = fitError(rMax, 0, dt / (z1 - z0), f.z);
        if (f.error <= tol || n >= 4096) return f;
    }
}

class Builder {
  public:
    explicit Builder(double tol) : tol_(tol) {}
    double deviation() const { return deviation_; }

    // The solid between a boundary loop and the holes in it, from the first
    // height of `breaks` to the last: tooth loops follow the twist, plain loops
    // go straight. Every face is made apart and sewn into one closed shell.
    TopoDS_Shape regionBody(const std::vector<std::pair<const Loop*, bool>>& loops, const Twist& tw,
                            const std::vector<double>& breaks) {
        const double z0 = breaks.front(), z1 = breaks.back();
        const auto twistAt = [&](bool teeth, double z) { return teeth ? tw.at(z) : 0.0; };
        BRepBuilderAPI_Sewing sew(1e-6);
        for (const auto& [loop, teeth] : loops) {
            bool moving = false;
            for (std::size_t k = 0; teeth && k + 1 < breaks.size(); ++k)
                moving = moving || tw.at(breaks[k]) != tw.at(breaks[k + 1]);
            if (moving) {
                for (std::size_t k = 0; k + 1 < breaks.size(); ++k)
                    band(sew, *loop, tw, breaks[k], breaks[k + 1]);
            } else {
                BRepPrimAPI_MakePrism side(wireAt(*loop, twistAt(teeth, z0), tw.rack, z0),
                                           gp_Vec(0, 0, z1 - z0));
                for (TopExp_Explorer f(side.Shape(), TopAbs_FACE); f.More(); f.Next())
                    sew.Add(f.Current());
            }
        }
        for (const double z : {z0, z1}) {
            std::vector<std::pair<const Loop*, double>> holes;
            for (std::size_t i = 1; i < loops.size(); ++i)
                holes.push_back({loops[i].first, twistAt(loops[i].second, z)});
            sew.Add(planeFace(*loops[0].first, twistAt(loops[0].second, z), holes, tw.rack, z));
        }
        sew.Perform();
        return solidOf(sew.SewedShape(), z0);
    }

    TopoDS_Shape prism(const Loop& loop, double t, bool rack, double z0, double z1) {
        return prismOf(planeFace(loop, t, {}, rack, z0), z1 - z0);
    }

    static TopoDS_Shape prismOf(const TopoDS_Face& face, double height) {
        BRepPrimAPI_MakePrism p(face, gp_Vec(0, 0, height));
        if (!p.IsDone()) throw Unbuildable("the outline cannot be extruded");
        return p.Shape();
    }

  private:
    // The swept faces of one band, one per segment.
    void band(BRepBuilderAPI_Sewing& sew, const Loop& loop, const Twist& tw, double z0, double z1) {
        const double t0 = tw.at(z0), t1 = tw.at(z1);
        std::vector<double> zs{z0, z1};
        if (!tw.rack) {
            double rMax = 0;
            for (const Segment& s : loop)
                for (const Point& p : {s.p0, s.p1, s.p2, s.p3})
                    rMax = std::max(rMax, std::hypot(p.x, p.y));
            const Fit fit = fitHeights(rMax, t1 - t0, z0, z1, tol_);
            deviation_ = std::max(deviation_, fit.error);
            zs = fit.z;
        }
        const double slope = (t1 - t0) / (z1 - z0);
        const int spans = static_cast<int>(zs.size()) - 1;
        // A rack's rows are straight lines: one linear span is exact.
        const int degree = tw.rack ? 1 : 3;
        const int rows = tw.rack ? 2 : 3 * spans + 1;
        TColStd_Array1OfReal uKnots(1, 2), vKnots(1, spans + 1);
        TColStd_Array1OfInteger uMults(1, 2), vMults(1, spans + 1);
        uKnots.SetValue(1, 0);
        uKnots.SetValue(2, 1);
        uMults.SetValue(1, 4);
        uMults.SetValue(2, 4);
        for (int k = 0; k <= spans; ++k) {
            vKnots.SetValue(k + 1, zs[static_cast<std::size_t>(k)]);
            vMults.SetValue(k + 1, k == 0 || k == spans ? degree + 1 : 3);
        }
        TColgp_Array2OfPnt poles(1, 4, 1, rows);
        for (const Segment& s : loop) {
            int i = 1;
            for (const Point& p : {s.p0, s.p1, s.p2, s.p3}) {
                if (tw.rack) {
                    poles.SetValue(i, 1, at(turn(p, t0, true), z0));
                    poles.SetValue(i, 2, at(turn(p, t1, true), z1));
                } else {
                    for (int k = 0; k < spans; ++k) {
                        const double a = zs[static_cast<std::size_t>(k)],
                                     b = zs[static_cast<std::size_t>(k) + 1];
                        const double h = b - a, ta = tw.at(a), tb = tw.at(b);
                        const Point A = turn(p, ta, false), B = turn(p, tb, false);
                        const Point dA{-A.y * slope, A.x * slope}, dB{-B.y * slope, B.x * slope};
                        poles.SetValue(i, 3 * k + 1, gp_Pnt(A.x, A.y, a));
                        poles.SetValue(i, 3 * k + 2,
                                       gp_Pnt(A.x + h / 3 * dA.x, A.y + h / 3 * dA.y, a + h / 3));
                        poles.SetValue(i, 3 * k + 3,
                                       gp_Pnt(B.x - h / 3 * dB.x, B.y - h / 3 * dB.y, b - h / 3));
                        poles.SetValue(i, 3 * k + 4, gp_Pnt(B.x, B.y, b));
                    }
                }
                ++i;
            }
            Handle(Geom_BSplineSurface) surface =
                new Geom_BSplineSurface(poles, uKnots, vKnots, uMults, vMults, 3, degree);
            BRepBuilderAPI_MakeFace face(surface, 1e-7);
            if (!face.IsDone()) throw Unbuildable("a tooth face cannot be made");
            sew.Add(face.Face());
        }
    }

    // The solid of a sewn shell, turned outward: its flat face at the bottom
    // height z0 must face down.
    static TopoDS_Shape solidOf(const TopoDS_Shape& sewed, double z0) {
        TopExp_Explorer shells(sewed, TopAbs_SHELL);
        if (!shells.More()) throw Unbuildable("its faces do not close");
        TopoDS_Shell shell = TopoDS::Shell(shells.Current());
        shells.Next();
        if (shells.More() || !BRep_Tool::IsClosed(shell))
            throw Unbuildable("its faces do not close");
        for (TopExp_Explorer f(shell, TopAbs_FACE); f.More(); f.Next()) {
            const TopoDS_Face& face = TopoDS::Face(f.Current());
            const auto plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
            if (plane.IsNull() || std::fabs(plane->Location().Z() - z0) > 1e-9) continue;
            double nz = plane->Axis().Direction().Z();
            if (face.Orientation() == TopAbs_REVERSED) nz = -nz;
            if (nz > 0) shell.Reverse();
            break;
        }
        return BRepBuilderAPI_MakeSolid(shell).Solid();
    }

    double tol_;
    double deviation_ = 0;
};

TopoDS_Shape fuse(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    BRepAlgoAPI_Fuse op(a, b);
    if (!op.IsDone()) throw Unbuildable("its pieces do not join");
    return op.Shape();
}

TopoDS_Shape cut(const TopoDS_Shape& a, const TopTools_ListOfShape& tools) {
    if (tools.IsEmpty()) return a;
    BRepAlgoAPI_Cut op;
    TopTools_ListOfShape args;
    args.Append(a);
    op.SetArguments(args);
    op.SetTools(tools);
    op.Build();
    if (!op.IsDone()) throw Unbuildable("its holes cannot be cut");
    return op.Shape();
}

// A gear, rack, planetary member or pulley.
TopoDS_Shape wheelSolid(const SolidPlan& plan, double T, Builder& b) {
    const Twist tw = twistOf(plan, T);
    const std::vector<LoopInfo> loops = tw::output::loops::nest(plan.teeth, plan.plain);
    if (loops.empty()) throw Unbuildable("it has no outline");
    const double h = T / 2, g2 = tw.g / 2;
    int maxDepth = 0;
    for (const LoopInfo& L : loops) maxDepth = std::max(maxDepth, L.depth);

    // Straight bodies with one level of holes: the face with its holes, extruded.
    if (tw.form == Twist::Spur && maxDepth <= 1) {
        TopTools_ListOfShape parts;
        TopoDS_Shape out;
        for (const LoopInfo& B : loops) {
            if (B.depth != 0) continue;
            std::vector<std::pair<const Loop*, double>> holes;
            for (const LoopInfo& H : loops)
                if (H.depth == 1 && contains(B.pts, H.pts.front())) holes.push_back({&H.loop, 0.0});
            const TopoDS_Shape body = Builder::prismOf(planeFace(B.loop, 0, holes, false, -h), T);
            out = out.IsNull() ? body : fuse(out, body);
        }
        return out;
    }

    std::vector<double> breaks{-h, h};
    if (tw.form == Twist::Herringbone) breaks = {-h, 0, h};
    if (tw.form == Twist::Double) breaks = {-h, -g2, g2, h};

    // Each boundary with the holes directly in it makes one region.
    const auto regions = [&](const std::vector<double>& zs) {
        std::vector<TopoDS_Shape> out;
        for (const LoopInfo& B : loops) {
            if (B.depth % 2 != 0) continue;
            std::vector<std::pair<const Loop*, bool>> members{{&B.loop, B.teeth}};
            for (const LoopInfo& H : loops)
                if (H.depth == B.depth + 1 && contains(B.pts, H.pts.front()))
                    members.push_back({&H.loop, H.teeth});
            out.push_back(b.regionBody(members, tw, zs));
        }
        return out;
    };
    const auto together = [](const std::vector<TopoDS_Shape>& shapes) -> TopoDS_Shape {
        if (shapes.size() == 1) return shapes.front();
        // Regions lie apart (an island sits inside a hole): gathered, not fused.
        TopoDS_Compound all;
        BRep_Builder builder;
        builder.MakeCompound(all);
        for (const TopoDS_Shape& s : shapes) builder.Add(all, s);
        return all;
    };
    if (tw.form != Twist::Double) return together(regions(breaks));

    // Double helical: the two toothed halves, and between them the groove: a
    // cylinder just inside the root (outside it for a ring's teeth), or for a
    // rack the teeth cut off along a line below the root.
    const auto groove = [&](const LoopInfo& L) -> TopoDS_Shape {
        if (!L.teeth) return b.prism(L.loop, 0, false, -g2, g2);
        if (plan.rack) {
            TopoDS_Shape middle = b.prism(L.loop, 0, true, -g2, g2);
            if (!plan.groove || !plan.groove->y) return middle;
            double x0 = 1e300, x1 = -1e300, y0 = 1e300;
            for (const Point& p : L.pts) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
            }
            const double c = *plan.groove->y;
            if (c <= y0) return middle;
            BRepPrimAPI_MakeBox box(gp_Pnt(x0 - 1, y0 - 1, -g2 - 1), gp_Pnt(x1 + 1, c, g2 + 1));
            BRepAlgoAPI_Common common(middle, box.Shape());
            if (!common.IsDone()) throw Unbuildable("its groove cannot be cut");
            return common.Shape();
        }
        const auto radii = [](const LoopInfo& o) {
            double lo = 1e300, hi = 0;
            for (const Point& p : o.pts) {
                lo = std::min(lo, std::hypot(p.x, p.y));
                hi = std::max(hi, std::hypot(p.x, p.y));
            }
            return std::pair{lo, hi};
        };
        const auto [rMin, rMax] = radii(L);
        const bool boundary = L.depth % 2 == 0;
        double K = plan.groove && plan.groove->r ? *plan.groove->r
                   : boundary                    ? rMin - 0.15 * (rMax - rMin)
                                                 : rMax + 0.15 * (rMax - rMin);
        // Kept clear of the loops on its other side, as the meshes keep it.
        double lo = boundary ? 0 : rMax, hi = boundary ? rMin : 1e300;
        for (const LoopInfo& o : loops) {
            if (boundary && o.depth == L.depth + 1 && contains(L.pts, o.pts.front()))
                lo = std::max(lo, radii(o).second);
            if (!boundary && o.depth == L.depth - 1 && contains(o.pts, L.pts.front()))
                hi = std::min(hi, radii(o).first);
        }
        const auto inside = [&](double k) { return std::isfinite(k) && k > lo && k < hi; };
        if (!inside(K)) K = (lo + hi) / 2;
        if (!inside(K)) return b.prism(L.loop, 0, false, -g2, g2);
        return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -g2), gp_Dir(0, 0, 1)), K, 2 * g2)
            .Shape();
    };
    // Each loop's own body, the toothed ones in three pieces; bodies of holes
    // are cut from those of the loops around them. A hole's pieces are cut as
    // they are: they need not be joined first.
    const auto pieces = [&](const LoopInfo& L) {
        std::vector<TopoDS_Shape> out;
        if (!L.teeth) {
            out.push_back(b.prism(L.loop, 0, false, -h, h));
        } else {
            out.push_back(b.regionBody({{&L.loop, true}}, tw, {-h, -g2}));
            out.push_back(groove(L));
            out.push_back(b.regionBody({{&L.loop, true}}, tw, {g2, h}));
        }
        return out;
    };
    TopoDS_Shape out;
    for (int d = 0; d <= maxDepth; ++d) {
        TopTools_ListOfShape level;
        for (const LoopInfo& L : loops)
            if (L.depth == d)
                for (const TopoDS_Shape& piece : pieces(L)) level.Append(piece);
        if (level.IsEmpty()) continue;
        if (d % 2 == 1) {
            out = cut(out, level);
            continue;
        }
        if (!out.IsNull()) level.Prepend(out);
        if (level.Size() == 1) {
            out = level.First();
            continue;
        }
        TopTools_ListOfShape args, tools;
        args.Append(level.First());
        level.RemoveFirst();
        tools = level;
        BRepAlgoAPI_Fuse op;
        op.SetArguments(args);
        op.SetTools(tools);
        op.Build();
        if (!op.IsDone()) throw Unbuildable("its halves do not join");
        out = op.Shape();
    }
    return out;
}

// A chain wheel: the toothed body cut by the chamfer cones, the hub, the holes.
TopoDS_Shape sprocketSolid(const SprocketPlan& s, Builder& b) {
    const double w = std::max(1e-6, s.body && std::isfinite(*s.body) ? *s.body : 1);
    const double half = w / 2;
    const Loop outline = tidy(s.outline);
    if (outline.empty()) throw Unbuildable("it has no outline");
    TopoDS_Shape body = b.prism(outline, 0, false, -half, half);
    double rOut = 0;
    for (const Point& p : sampled(outline)) rOut = std::max(rOut, std::hypot(p.x, p.y));

    const double c = std::isfinite(s.chamfer) ? std::clamp(s.chamfer, 0.0, 1.4) : 0;
    const double rStart = std::isfinite(s.rStart) ? std::max(0.0, s.rStart) : 0;
    if (c > 0 && rStart < rOut) {
        // The section kept by the chamfers, turned about the axis: full width out
        // to rStart, then cones at angle c to each face, never deeper than 0.45 w.
        const double d = 0.45 * w, r1 = rStart + d / std::tan(c), R = std::max(rOut, r1) + 1;
        BRepBuilderAPI_MakePolygon section;
        for (const auto& [r, z] : std::vector<std::pair<double, double>>{{0, -half},
                                                                         {rStart, -half},
                                                                         {r1, -half + d},
                                                                         {R, -half + d},
                                                                         {R, half - d},
                                                                         {r1, half - d},
                                                                         {rStart, half},
                                                                         {0, half}})
            section.Add(gp_Pnt(r, 0, z));
        section.Close();
        BRepBuilderAPI_MakeFace face(section.Wire(), true);
        BRepPrimAPI_MakeRevol turned(face.Face(), gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)),
                                     2 * kPi);
        BRepAlgoAPI_Common kept(body, turned.Shape());
        if (!kept.IsDone()) throw Unbuildable("its chamfer cannot be cut");
        body = kept.Shape();
    }
    double z0 = -half, z1 = half;
    const bool hub = s.hub && s.hub->r > 0 && std::isfinite(s.hub->r) &&
                     std::isfinite(s.hub->width) && s.hub->width > w + 1e-9;
    if (hub) {
        if (s.hub->side == "both") {
            z0 = -s.hub->width / 2;
            z1 = s.hub->width / 2;
        } else {
            z1 = -half + s.hub->width;
        }
        body = fuse(body, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, z0), gp_Dir(0, 0, 1)),
                                                   s.hub->r, z1 - z0)
                              .Shape());
    }
    TopTools_ListOfShape holes;
    for (const Loop& raw : s.holes) {
        const Loop hole = tidy(raw);
        if (!hole.empty()) holes.Append(b.prism(hole, 0, false, z0 - 1, z1 + 1));
    }
    return cut(body, holes);
}

// The one solid of a built shape, or the shape itself when it holds several.
TopoDS_Shape single(const TopoDS_Shape& shape) {
    TopExp_Explorer solids(shape, TopAbs_SOLID);
    if (!solids.More()) throw Unbuildable("it has no inside");
    const TopoDS_Shape first = solids.Current();
    solids.Next();
    return solids.More() ? shape : first;
}

void write(const tw::output::StepJob& job, tw::output::StepFile& file) {
    // The library reports its progress on standard output; a tool's output is its own.
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));

    // The unit is read when the writer makes its model, so it is set first.
    STEPControl_Controller::Init();
    Interface_Static::SetCVal("write.step.schema", "AP214IS");
    Interface_Static::SetCVal("write.step.unit", job.imperial ? "INCH" : "MM");
    // Edges are written once, in space: their copies in each face's parameters
    // would double the file and the time to write it, and readers make them again.
    Interface_Static::SetIVal("write.surfacecurve.mode", 0);
    STEPControl_Writer writer;
    Builder builder(job.tolerance);
    bool swept = false;
    std::vector<std::string> names;
    for (const StepPart& part : job.parts) {
        TopoDS_Shape shape;
        try {
            if (part.sprocket) {
                shape = single(sprocketSolid(*part.sprocket, builder));
            } else {
                if (!(part.thickness > 0) || !std::isfinite(part.thickness)) continue;
                swept = swept || twistOf(part.solid, part.thickness).form != Twist::Spur;
                shape = single(wheelSolid(part.solid, part.thickness, builder));
            }
        } catch (const Unbuildable& e) {
            throw Unbuildable(
                fmt::format("The solid of \"{}\" cannot be built: {}.", part.name, e.what()));
        } catch (const Standard_Failure& e) {
            throw Unbuildable(fmt::format("The solid of \"{}\" cannot be built: {}.", part.name,
                                          e.GetMessageString()));
        }
        // Side by side along x, standing on z = 0, as the mesh exports lay the parts.
        if (job.laidOut) {
            gp_Trsf move;
            move.SetTranslation(gp_Vec(part.dx, 0, part.dz));
            shape = BRepBuilderAPI_Transform(shape, move, false).Shape();
        }
        names.push_back(part.name);
        // No graph of the model after each part: nothing here walks it.
        if (writer.Transfer(shape, STEPControl_AsIs, Standard_False) != IFSelect_RetDone)
            throw Unbuildable(
                fmt::format("The solid of \"{}\" cannot be written as STEP.", part.name));
    }
    if (names.empty()) throw Unbuildable(tw::output::kNothingToExport);
    // The writer numbers the products it makes; each keeps its part's name
    // instead, on the product and on its solid, in the order they were made.
    const Handle(StepData_StepModel) model = writer.Model();
    std::size_t product = 0, solid = 0;
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
        const Handle(Standard_Transient) e = model->Value(i);
        if (const auto p = Handle(StepBasic_Product)::DownCast(e);
            !p.IsNull() && product < names.size()) {
            const Handle(TCollection_HAsciiString) name =
                new TCollection_HAsciiString(names[product++].c_str());
            p->SetName(name);
            p->SetId(name);
        } else if (const auto m = Handle(StepShape_ManifoldSolidBrep)::DownCast(e);
                   !m.IsNull() && solid < names.size()) {
            m->SetName(new TCollection_HAsciiString(names[solid++].c_str()));
        }
    }
    file.deviation = builder.deviation();

    APIHeaderSection_MakeHeader header(writer.Model());
    header.SetName(new TCollection_HAsciiString(job.parts.front().name.c_str()));
    header.SetOriginatingSystem(new TCollection_HAsciiString("Toothwright"));
    header.SetAuthorValue(1, new TCollection_HAsciiString(""));
    header.SetOrganizationValue(1, new TCollection_HAsciiString(""));
    const std::string description =
        swept ? fmt::format(
                    "Toothwright solids; helical tooth faces fitted within {:.2g} mm of the true "
                    "helix",
                    std::max(file.deviation, 1e-9))
              : std::string(
                    "Toothwright solids; tooth faces are exact extrusions of the tooth curves");
    header.SetDescriptionValue(1, new TCollection_HAsciiString(description.c_str()));

    // Sent straight to a string: the writer's own Write goes through its work
    // session, which rebuilds the model's graph and copies it to a file.
    const Handle(StepData_Protocol) protocol =
        Handle(StepData_Protocol)::DownCast(model->Protocol());
    if (protocol.IsNull()) throw Unbuildable("STEP cannot be written: the writer has no schema.");
    StepData_StepWriter out(model);
    out.SendModel(protocol);
    std::ostringstream text;
    if (!out.Print(text)) throw Unbuildable("STEP cannot be written: the writer failed.");
    file.data = std::move(text).str();
    if (file.data.empty()) throw Unbuildable("STEP cannot be written: the writer failed.");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void toothwrightWriteStep(
    const tw::output::StepJob& job, tw::output::StepFile& file) {
    try {
        write(job, file);
    } catch (const Unbuildable& e) {
        file.data.clear();
        file.error = e.what();
    } catch (const Standard_Failure& e) {
        file.data.clear();
        file.error = std::string("STEP cannot be written: ") + e.GetMessageString();
    } catch (const std::exception& e) {
        file.data.clear();
        file.error = std::string("STEP cannot be written: ") + e.what();
    }
}
