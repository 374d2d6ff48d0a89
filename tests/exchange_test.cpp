// STEP and 3MF read back by the libraries that define them: OpenCASCADE reads
// the STEP solids (validity, volume against the mesh, the mid-plane section
// against the exact involute) and lib3mf reads the 3MF objects (names, units,
// closed meshes, the same coordinates as the STL).
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepData_StepModel.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Pln.hxx>

#include <Model/COM/NMR_DLLInterfaces.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "command_output.h"
#include "geometry/external_gear.h"
#include "geometry/internal_gear.h"
#include "geometry/rack.h"
#include "geometry/sprocket.h"
#include "mesh_checks.h"
#include "model/work_budget.h"
#include "output/exchange.h"
#include "output/step_text.h"
#include "solid_shapes.h"

using namespace tw::output;
using namespace tw::geometry;

#ifdef TW_SANITIZED
// OpenCASCADE keeps its reader's tables and handles, and libzip (under lib3mf)
// a few buffers, for the life of the process by design: the leak checker is
// told to pass over allocations made inside those libraries only.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its name, hence the C linkage. The text holds one pattern
    // to a line, matched against the frames of a leak's stack.
    return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKSTEPBase.so\n"
           "leak:libzip.so\n";
}
#endif

namespace {

constexpr double kDeg = kPi / 180;

// The shared shapes with the 4 mm bore and the 40-tooth ring these checks were written for.
ExportShape gearShape(const std::string& name, int N, double thickness, const std::string& form,
                      double bore = 4) {
    return tw::test::gearShape(name, N, thickness, form, bore);
}

ExportShape ringShape(const std::string& form) {
    return tw::test::ringShape("Ring 2", 40, form);
}

using tw::test::rackShape;

// A spur gear with a keyed bore of straight segments and three lightening holes.
ExportShape holedGearShape() {
    ExportShape s = gearShape("Holed Gear 5", 24, 7, "spur", 0);
    Loop keyed;
    // A square bore 10 mm across, with a slot 3 mm wide that reaches up to y = 6.5, listed
    // anticlockwise.
    const std::vector<Point> corners = {{-5, -5},   {5, -5},     {5, 5},    {1.5, 5},
                                        {1.5, 6.5}, {-1.5, 6.5}, {-1.5, 5}, {-5, 5}};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point a = corners[i], b = corners[(i + 1) % corners.size()];
        // Loops are made of cubic segments, so a straight side is written as a cubic with its
        // inner control points at one and two thirds. The index wraps, so the last side ends on
        // the first corner.
        keyed.push_back({a, a + (b - a) * (1.0 / 3), a + (b - a) * (2.0 / 3), b});
    }
    // The keyed bore becomes the only plain loop before the three holes join it. Their centres lie
    // 13 mm out and their radius is 2.5, so they reach in to 10.5 mm, clear of the bore's farthest
    // corner at 7.07.
    s.solid->plain = {keyed};
    for (int k = 0; k < 3; ++k)
        s.solid->plain.push_back(circleSegments(2.5, rotatePoint({13, 0}, 2 * kPi * k / 3)));
    return s;
}

ExportShape sprocketShape(bool hub, double chamfer) {
    const SprocketProfile p = sprocketProfile(18, 6.35, 3.3);
    ExportShape s;
    s.name = "Chain Wheel 4 A";
    SprocketPlan plan;
    plan.outline = p.loops[0];
    plan.holes = {circleSegments(3)};
    plan.body = chainBodyWidth(chainRow("04C"));
    plan.chamfer = chamfer;
    plan.rStart = p.rFlank;
    // The hub's length is three times the body width, so the body has to be set first.
    if (hub) plan.hub = ChainHubShape{9, 3 * *plan.body, "one"};
    s.sprocket = plan;
    return s;
}

// The process number and the counter make each path new, both within this run and next to another
// one. Nothing is created here; the caller writes the file and removes it.
std::string tempPath(const std::string& ext) {
    static int n = 0;
    return (std::filesystem::temp_directory_path() /
            ("tw-exchange-" + std::to_string(getpid()) + "-" + std::to_string(n++) + ext))
        .string();
}

// The reader heals what it reads (it turns faces and loops that run the wrong
// way), so the file's own topology is checked apart, from its text: every
// loop closes, every edge of a shell is used twice, once each way, and each
// face's loops run anticlockwise about its normal (the surface's, turned when
// the face says so), which points out of the solid at its top and bottom.
std::string shellFault(const std::string& data) {
    // Works in two steps: the text is cut into records by number, then each closed shell is
    // followed from its faces through loops and edges down to points. The result is the first
    // fault found, or an empty string when there is none.
    struct Record {
        std::string type, args;
    };
    std::map<long, Record> rec;
    // A record starts with '#' at the start of a line and ends with ';' at the end of one. From
    // "#12=PLANE('',#7);" come the number 12, the type PLANE and the arguments "'',#7" without the
    // outer brackets.
    for (std::size_t at = data.find("\n#"); at != std::string::npos; at = data.find("\n#", at)) {
        ++at;
        const std::size_t eq = data.find('=', at), open = data.find('(', eq);
        const std::size_t end = data.find(";\n", open);
        if (eq == std::string::npos || open == std::string::npos || end == std::string::npos) break;
        std::string type = data.substr(eq + 1, open - eq - 1), args;
        // White space goes from both type and arguments, so the comparisons and the bracket search
        // below don't depend on how a writer breaks its lines. Names lose their spaces too, but
        // they are not compared here.
        std::erase_if(type, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        for (std::size_t i = open + 1; i + 1 < end; ++i)
            if (!std::isspace(static_cast<unsigned char>(data[i]))) args += data[i];
        rec[std::stol(data.substr(at + 1, eq - at - 1))] = {type, args};
        at = end;
    }
    // Gives the referenced numbers in the order they are written, with nested lists flattened:
    // "'',(#3,#4),#9,.T." gives 3, 4, 9. The code below picks references by position, following
    // the attribute order the STEP schema sets for each type.
    const auto refs = [](const std::string& s) {
        std::vector<long> out;
        for (std::size_t i = s.find('#'); i != std::string::npos; i = s.find('#', i + 1))
            out.push_back(std::stol(s.substr(i + 1)));
        return out;
    };
    // Reads the logical value that ends the arguments of faces, bounds, oriented edges and edge
    // curves. Anything but a closing .T. counts as false.
    const auto flag = [](const std::string& s) { return s.substr(s.size() - 3) == "\x2eT."; };
    // Serves points and directions alike, since both hold a name and then three numbers in
    // brackets.
    const auto coords = [&](long id) {
        const std::string& a = rec[id].args;
        double v[3] = {};
        std::sscanf(a.c_str() + a.find('(') + 1, "%lf,%lf,%lf", &v[0], &v[1], &v[2]);
        return Vec3{v[0], v[1], v[2]};
    };
    const auto cross = [](Vec3 a, Vec3 b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const auto minus = [](Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto dotp = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    int shells = 0;
    for (const auto& [id, shell] : rec) {
        if (shell.type != "CLOSED_SHELL") continue;
        ++shells;
        // How often each edge is used from its start to its end and the other way round. The maps
        // are new for each shell, because the rule of one use each way holds within a shell.
        std::map<long, int> forward, backward;
        // The highest and lowest horizontal faces seen so far, and the z part of their outward
        // normals. The normals start at 0, so a shell without such faces fails the last check.
        double zTop = -1e300, zBottom = 1e300, nTop = 0, nBottom = 0;
        for (const long f : refs(shell.args)) {
            const Record& face = rec[f];
            if (face.type != "ADVANCED_FACE")
                return "face #" + std::to_string(f) + " is " + face.type;
            // A face lists its bounds first and its surface last, so the surface is back() and the
            // loop over bounds stops one short.
            const std::vector<long> fr = refs(face.args);
            const Record& surface = rec[fr.back()];
            // A face may use its surface turned over. This factor is applied wherever the normal
            // counts, so the turns and the end faces are judged by the face's normal and not the
            // surface's.
            const double sense = flag(face.args) ? 1 : -1;
            Vec3 n{0, 0, 0};  // none: a surface whose normal is not worked out here
            bool turnsTold = false;
            std::optional<double> planeZ;
            if (surface.type == "PLANE") {
                // A plane's placement refers to its origin and then its axis, which is the normal.
                // Only planes square to z take part in the search for top and bottom.
                const std::vector<long> axis = refs(rec[refs(surface.args)[0]].args);
                n = coords(axis[1]);
                if (std::fabs(n.z) > 0.999) planeZ = coords(axis[0]).z;
            } else if (surface.type == "SURFACE_OF_LINEAR_EXTRUSION") {
                const std::vector<long> sr = refs(surface.args);
                const std::vector<long> poles = refs(rec[sr[0]].args);
                const Vec3 dir = coords(refs(rec[sr[1]].args)[0]);
                // For four poles this is 4/3 of the cubic's derivative at its middle, as P3 - P0 +
                // P2 - P1. Evenly spaced poles at 0, 1, 2 and 3 give 4, where the derivative is 3.
                // Only the direction matters.
                const Vec3 tangent =
                    minus(minus(coords(poles.back()), coords(poles.front())),
                          minus(coords(poles[1]), coords(poles[poles.size() - 2])));
                // The order sets the sign: the normal of an extruded surface is the curve's
                // tangent crossed with the direction of extrusion.
                n = cross(tangent, dir);
            }
            std::vector<double> turns;
            turnsTold = dotp(n, n) > 0;
            for (std::size_t b = 0; b + 1 < fr.size(); ++b) {
                const Record& bound = rec[fr[b]];
                const bool boundSense = flag(bound.args);
                // Each edge as its control polygon, in the loop's direction:
                // near enough the curve to tell which way the loop turns.
                std::vector<std::vector<Vec3>> path;
                std::vector<std::pair<long, long>> ends;
                bool polygonal = true;
                for (const long oe : refs(rec[refs(bound.args)[0]].args)) {
                    const Record& o = rec[oe];
                    const long e = refs(o.args)[0];
                    const std::vector<long> er = refs(rec[e].args);
                    // Two reversals cancel out. The edge is walked from start to end when the
                    // oriented edge and the bound have equal flags, both .T. or both .F., and
                    // backwards otherwise.
                    const bool along = flag(o.args) == boundSense;
                    (along ? forward : backward)[e]++;
                    // An edge curve refers to its start vertex, its end vertex and its curve, in
                    // that order. The vertices are swapped when the edge is walked backwards.
                    const long v0 = along ? er[0] : er[1], v1 = along ? er[1] : er[0];
                    ends.push_back({v0, v1});
                    const Record& curve = rec[er[2]];
                    std::vector<Vec3> pts;
                    if (curve.type == "B_SPLINE_CURVE_WITH_KNOTS") {
                        for (const long pole : refs(curve.args)) pts.push_back(coords(pole));
                        // The poles follow the curve, which may itself run against its edge. They
                        // are turned only when the edge's own flag and the walking direction
                        // disagree; when both are false the poles already run the right way.
                        if (flag(rec[e].args) != along) std::reverse(pts.begin(), pts.end());
                    } else {
                        // A line is fully given by its two vertices. Any other curve, such as a
                        // circle, would be badly served by its chord, so the loop's turning is
                        // then not judged.
                        polygonal = polygonal && curve.type == "LINE";
                        pts = {coords(refs(rec[v0].args)[0]), coords(refs(rec[v1].args)[0])};
                    }
                    path.push_back(pts);
                }
                // A loop used backwards is walked from its end, each edge turned.
                if (!boundSense) {
                    // The direction of each edge was dealt with above; what remains is the order
                    // in which they follow one another.
                    std::reverse(ends.begin(), ends.end());
                    std::reverse(path.begin(), path.end());
                }
                // Closure is judged by vertex number, not by position: neighbouring edges must
                // share one vertex record. A loop of a single edge is compared with itself and
                // must start and end at the same vertex.
                for (std::size_t i = 0; i < ends.size(); ++i)
                    if (ends[i].second != ends[(i + 1) % ends.size()].first)
                        return "a loop of face #" + std::to_string(f) + " does not close";
                // The flag belongs to the whole face, so one bound that can't be judged silences
                // the turning check for the others too. Closure and edge use are still checked.
                turnsTold = turnsTold && polygonal;
                if (!turnsTold) continue;
                std::vector<Vec3> ring;
                for (const auto& pts : path) ring.insert(ring.end(), pts.begin(), pts.end());
                // The sum of cross products round a closed polygon is a vector of twice its area,
                // wherever the origin lies. A unit square walked anticlockwise gives (0, 0, 2).
                // Points repeated at the joints add nothing, as the cross product of a point with
                // itself is zero.
                Vec3 area{0, 0, 0};
                for (std::size_t i = 0; i < ring.size(); ++i) {
                    const Vec3 c = cross(ring[i], ring[(i + 1) % ring.size()]);
                    area = {area.x + c.x, area.y + c.y, area.z + c.z};
                }
                // Positive when the loop runs anticlockwise about the face's normal.
                turns.push_back(sense * dotp(area, n));
            }
            // A face's outer loop, the one round the most area, runs
            // anticlockwise about its normal; its holes run clockwise. A seam
            // loop of no area says nothing.
            if (!turnsTold) turns.clear();
            std::size_t outer = 0;
            for (std::size_t b = 0; b < turns.size(); ++b)
                if (std::fabs(turns[b]) > std::fabs(turns[outer])) outer = b;
            // The loop with the largest turn must be positive and the rest negative: 200 with -12
            // passes, 200 with 12 is a fault.
            for (std::size_t b = 0; b < turns.size(); ++b)
                if (std::fabs(turns[b]) > 1e-9 && (turns[b] > 0) != (b == outer))
                    return "face #" + std::to_string(f) + " runs against its normal";
            if (planeZ && *planeZ > zTop) zTop = *planeZ, nTop = sense * n.z;
            if (planeZ && *planeZ < zBottom) zBottom = *planeZ, nBottom = sense * n.z;
        }
        // Both maps are walked, since an edge used only backwards never appears in the first.
        // Looking up a missing edge adds it with a count of 0, which fails the comparison as it
        // should.
        for (const auto& [e, n] : forward)
            if (n != 1 || backward[e] != 1)
                return "edge #" + std::to_string(e) + " is not used once each way";
        for (const auto& [e, n] : backward)
            if (n != 1 || forward[e] != 1)
                return "edge #" + std::to_string(e) + " is not used once each way";
        // The top must face up and the bottom down. A shell turned inside out as a whole could
        // pass the edge and loop checks, so this one is needed to tell its inside from its
        // outside.
        if (!(nTop > 0 && nBottom < 0)) return "the end faces face inward";
    }
    return shells > 0 ? "" : "no closed shell";
}

// The STEP file read back: its solids in order, and its products' names.
struct StepRead {
    std::vector<TopoDS_Shape> solids;
    std::vector<std::string> names;
};

StepRead readStep(const std::string& data) {
    const std::string path = tempPath(".step");
    // The stream is a temporary and is closed at the end of the statement, so the reader finds the
    // whole file.
    std::ofstream(path, std::ios::binary) << data;
    StepRead out;
    STEPControl_Reader reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
    // ReadFile has loaded the model into memory, so the file can go before the shapes are made
    // from it.
    std::remove(path.c_str());
    reader.TransferRoots();
    for (TopExp_Explorer e(reader.OneShape(), TopAbs_SOLID); e.More(); e.Next())
        out.solids.push_back(e.Current());
    const Handle(Interface_InterfaceModel) model = reader.WS()->Model();
    // The model's entities are numbered from 1. DownCast gives a null handle for any entity that
    // is not a product, which filters out the rest.
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i)
        if (const auto p = Handle(StepBasic_Product)::DownCast(model->Value(i)); !p.IsNull())
            out.names.push_back(p->Name()->ToCString());
    return out;
}

// The two STEP writers: the engine's own for straight extrusions, and the
// OpenCASCADE module, which builds every form.
enum class Writer { Engine, Module };

StepJob inPlaceJob(const std::vector<ExportShape>& shapes, double tolerance) {
    StepJob job;
    job.tolerance = tolerance;
    // With the layout off, each part stays in its own frame, centred where its profile is.
    job.laidOut = false;
    for (const ExportShape& s : shapes) {
        StepPart p;
        p.name = s.name;
        p.thickness = s.thickness;
        if (s.solid) p.solid = *s.solid;
        p.sprocket = s.sprocket;
        job.parts.push_back(p);
    }
    return job;
}

// The file of parts each in its own frame, so sections compare with the
// profile as it is, from the writer asked for.
StepFile stepInPlace(const std::vector<ExportShape>& shapes, double tolerance,
                     Writer writer = Writer::Module) {
    const StepJob job = inPlaceJob(shapes, tolerance);
    StepFile file;
    if (writer == Writer::Engine) {
        // The engine's writer returns only the text, so error and deviation keep the values a new
        // StepFile starts with.
        file.data = plainStep(job);
        return file;
    }
    std::string error;
    // The module is loaded by name at run time and its entry comes back as an untyped pointer. The
    // cast holds only while StepWriterEntry matches the function the module exports.
    const auto write =
        reinterpret_cast<StepWriterEntry>(moduleEntry(kStepModule, kStepEntry, error));
    EXPECT_NE(write, nullptr) << error;
    // When the module can't be loaded, the expectation above has already failed the test, and the
    // caller receives an empty file.
    if (write) write(job, file);
    return file;
}

// Which writer made a file: the module's header names the library's processor.
Writer writerOf(const std::string& data) {
    return data.find("Open CASCADE") == std::string::npos ? Writer::Engine : Writer::Module;
}

double volumeOf(const TopoDS_Shape& s) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(s, props);
    // With no density given, the mass is the volume.
    return props.Mass();
}

int count(const TopoDS_Shape& s, TopAbs_ShapeEnum kind) {
    int n = 0;
    for (TopExp_Explorer e(s, kind); e.More(); e.Next()) ++n;
    return n;
}

// Points along the section of a solid by the plane at height z.
std::vector<Point> sectionPoints(const TopoDS_Shape& solid, double z) {
    // Each edge of the section is sampled at 21 points, evenly in its parameter and not in length.
    // Edges that meet both give their common end, so the points hold duplicates and are in no
    // useful order.
    BRepAlgoAPI_Section section(solid, gp_Pln(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1)));
    std::vector<Point> pts;
    for (TopExp_Explorer e(section.Shape(), TopAbs_EDGE); e.More(); e.Next()) {
        const BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
        for (int k = 0; k <= 20; ++k) {
            const gp_Pnt p =
                c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / 20);
            EXPECT_NEAR(p.Z(), z, 1e-6);
            pts.push_back({p.X(), p.Y()});
        }
    }
    return pts;
}

}  // namespace

// Reads a STEP file back and checks one part's solid: valid, closed, named, of the mesh's volume.
void expectSolidOf(const std::string& data, const ExportShape& shape) {
    // The text is checked before it is read back, because the reader repairs faults in orientation
    // that would then no longer show.
    EXPECT_EQ(shellFault(data), "");
    const StepRead read = readStep(data);
    EXPECT_EQ(read.solids.size(), 1u);
    if (read.solids.size() != 1) return;
    EXPECT_EQ(read.names, std::vector<std::string>{shape.name});
    const TopoDS_Shape& solid = read.solids[0];
    EXPECT_TRUE(BRepCheck_Analyzer(solid).IsValid());
    // Checked for exactly one shell, so the loop below can't pass by having nothing to visit.
    ASSERT_EQ(count(solid, TopAbs_SHELL), 1);
    for (TopExp_Explorer e(solid, TopAbs_SHELL); e.More(); e.Next())
        EXPECT_TRUE(BRep_Tool::IsClosed(e.Current()));
    // Against a mesh of the same part flattened finely enough that its own
    // shortfall stays well inside the 0.1 % allowed.
    const tw::output::Mesh mesh = build(shape, 0.0005);
    const double meshVolume = tw::test::meshVolume(mesh);
    EXPECT_NEAR(volumeOf(solid), meshVolume, 1e-3 * meshVolume);
}

TEST(StepExport, EveryFormIsOneValidSolidOfTheMeshVolume) {
    struct Case {
        const char* what;
        ExportShape shape;
        Writer writer;  // the one the export chooses
    };
    ExportShape notched = sprocketShape(false, 0);
    // The second hole spans 4.5 to 7.5 mm from the centre, clear of the 3 mm bore, so the two stay
    // separate holes and the engine can still write the part.
    notched.sprocket->holes.push_back(circleSegments(1.5, {6, 0}));
    const Case cases[] = {
        {"spur with bore", gearShape("Spur Gear 1", 20, 8, "spur"), Writer::Engine},
        {"spur with keyed bore and holes", holedGearShape(), Writer::Engine},
        {"spur ring", ringShape("spur"), Writer::Engine},
        {"spur rack", rackShape("spur"), Writer::Engine},
        {"helical", gearShape("Helical Gear 1", 20, 10, "helical"), Writer::Module},
        {"double helical", gearShape("Double Gear 1", 20, 12, "double"), Writer::Module},
        {"herringbone", gearShape("Herringbone Gear 1", 20, 12, "herringbone"), Writer::Module},
        {"helical ring", ringShape("helical"), Writer::Module},
        {"double ring", ringShape("double"), Writer::Module},
        {"helical rack", rackShape("helical"), Writer::Module},
        {"double rack", rackShape("double"), Writer::Module},
        {"herringbone rack", rackShape("herringbone"), Writer::Module},
        {"chain wheel, chamfer and hub", sprocketShape(true, 25 * kDeg), Writer::Module},
        {"chain wheel, plain", sprocketShape(false, 0), Writer::Engine},
        {"chain wheel, plain, two holes", notched, Writer::Engine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice of writer is left to the export here; writerOf then shows which one it took.
        const auto data = writeStep({c.shape}, {});
        ASSERT_TRUE(data) << data.error();
        EXPECT_EQ(writerOf(*data), c.writer);
        expectSolidOf(*data, c.shape);
        // The module builds straight solids too: its file holds the same solid.
        if (c.writer == Writer::Engine) {
            SCOPED_TRACE("through the module");
            const StepFile file = stepInPlace({c.shape}, 0.002, Writer::Module);
            ASSERT_TRUE(file.error.empty()) << file.error;
            EXPECT_EQ(writerOf(file.data), Writer::Module);
            expectSolidOf(file.data, c.shape);
        }
    }
}

TEST(StepExport, MidPlaneSectionFollowsTheExactInvolute) {
    // 20 teeth: no undercut, so every flank point between the base circle (plus
    // a margin) and the tip is on the involute.
    const double r = 20, rb = r * std::cos(20 * kDeg), ra = 22, N = 20;
    // Half a tooth's angle at the pitch circle: a quarter of the 18 degree pitch, so 4.5 degrees.
    const double psi = (kPi / 2) / N;
    // The flank as a function of the roll angle u, for a tooth centred on the x axis. The radius
    // is rb * sqrt(1 + u²). At u = tan 20° that is 18.794 * 1.0642 = 20, the pitch radius, and the
    // point lies at the angle psi.
    const auto involute = [&](double u) {
        const double t = psi + (std::tan(20 * kDeg) - 20 * kDeg) - u;
        return Point{rb * std::cos(t), rb * std::sin(t)} +
               rb * u * Point{-std::sin(t), std::cos(t)};
    };
    const auto distanceToInvolute = [&](Point q) {
        // Near a point on the curve the distance has one minimum along it.
        const double u0 = std::sqrt(std::max(0.0, dot(q, q) - rb * rb)) / rb;
        // The roll angle that fits the point's radius is the middle of the search. It is cut off
        // at 0, because the involute starts at the base circle.
        double lo = std::max(0.0, u0 - 0.2), hi = u0 + 0.2;
        // A golden-section search: each pass keeps about 0.618 of the range, so 80 passes shrink
        // it to the limit of double precision.
        for (int i = 0; i < 80; ++i) {
            const double a = lo + (hi - lo) * 0.382, b = lo + (hi - lo) * 0.618;
            if (length(involute(a) - q) < length(involute(b) - q)) {
                hi = b;
            } else {
                lo = a;
            }
        }
        return length(involute((lo + hi) / 2) - q);
    };
    const double tol = 0.002;
    struct Case {
        std::string form;
        Writer writer;
    };
    for (const auto& [form, writer] : {Case{"spur", Writer::Engine}, Case{"spur", Writer::Module},
                                       Case{"helical", Writer::Module}}) {
        SCOPED_TRACE(form + (writer == Writer::Engine ? " (engine)" : " (module)"));
        ExportShape shape = gearShape("Gear", 20, 10, form, 0);
        const StepFile file = stepInPlace({shape}, tol, writer);
        ASSERT_TRUE(file.error.empty()) << file.error;
        // Straight walls need no fitted helix, so nothing may be lost there. The helical walls are
        // approximated, and the writer has to report an error above zero but within the tolerance.
        if (form == "spur") {
            EXPECT_EQ(file.deviation, 0);
        } else {
            EXPECT_GT(file.deviation, 0);
            EXPECT_LE(file.deviation, tol);
        }
        const StepRead read = readStep(file.data);
        ASSERT_EQ(read.solids.size(), 1u);
        // The helical gear off its mid-plane, where the fitted helix is furthest from its knots.
        for (const double z : {form == "spur" ? 0.0 : 10.0 / 3}) {
            // How far the helix has turned the section at this height: tan 20° / 20 * 3.333 =
            // 0.0607 rad, about 3.5 degrees. The points are turned back by this before they meet
            // the flat profile.
            const double twist = form == "helical" ? std::tan(20 * kDeg) / r * z : 0;
            int flank = 0;
            double worst = 0;
            for (Point q : sectionPoints(read.solids[0], z)) {
                q = rotatePoint(q, -twist);
                const double R = length(q);
                // Keeps radii from 19.29 to 21.8 mm. The fillet below and the tip above are not on
                // the involute and would count as errors.
                if (R < rb + 0.5 || R > ra - 0.2) continue;
                const double pitch = 2 * kPi / N;
                // Brings each point to the tooth on the x axis. A point at 40 degrees is nearest
                // to tooth 2, at 36, and ends up at 4; taking |y| then folds the lower flank onto
                // the upper one.
                const double k = std::round(std::atan2(q.y, q.x) / pitch);
                q = rotatePoint(q, -k * pitch);
                q.y = std::fabs(q.y);
                worst = std::max(worst, distanceToInvolute(q));
                ++flank;
            }
            // With no points left after the radius filter, worst would stay 0 and the next check
            // would mean nothing.
            EXPECT_GT(flank, 150) << "z " << z;
            // The outline's own fit to the involute and the helix fit, each within the tolerance.
            EXPECT_LT(worst, 2 * tol) << "z " << z;
        }
    }
}

TEST(StepExport, PartsAreNamedLaidOutAsTheMeshesAndInTheDocumentUnit) {
    // A helical part sends the whole file through the module; straight parts
    // alone are the engine's, names with quotes and letters past ASCII included.
    ExportShape quoted = holedGearShape();
    // An apostrophe and a backslash have a meaning of their own in STEP strings, and the other two
    // characters lie outside its basic set. The name has to come back from the reader unchanged.
    quoted.name = "Gear 'B' \\ \u00d8 12 \u2014 left";
    const std::vector<std::pair<Writer, std::vector<ExportShape>>> sets = {
        {Writer::Module,
         {gearShape("Spur Gear 1", 12, 6, "spur"), gearShape("Helical Gear 2", 20, 8, "helical"),
          rackShape("spur")}},
        {Writer::Engine,
         {gearShape("Spur Gear 1", 12, 6, "spur"), ringShape("spur"), rackShape("spur"), quoted}},
    };
    for (const auto& [writer, shapes] : sets) {
        // The meshes laid out for the other export formats are the reference: the solids have to
        // stand in the same places.
        const auto placed = placeBodies(shapes, 0.002);
        std::vector<std::string> names;
        for (const ExportShape& s : shapes) names.push_back(s.name);
        for (const bool imperial : {false, true}) {
            SCOPED_TRACE(imperial ? "inches" : "millimetres");
            MeshExportOptions o;
            o.imperial = imperial;
            const auto data = writeStep(shapes, o);
            ASSERT_TRUE(data) << data.error();
            EXPECT_EQ(writerOf(*data), writer);
            EXPECT_EQ(shellFault(*data), "");
            EXPECT_NE(data->find(imperial ? "'INCH'" : "SI_UNIT(.MILLI.,.METRE.)"),
                      std::string::npos);
            const StepRead read = readStep(*data);
            ASSERT_EQ(read.solids.size(), shapes.size());
            EXPECT_EQ(read.names, names);
            // The reader brings inches back to millimetres: each solid spans what its mesh spans.
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                EXPECT_TRUE(BRepCheck_Analyzer(read.solids[i]).IsValid()) << i;
                Bnd_Box box;
                // The two false arguments leave out any triangulation and the shape's tolerances,
                // so the box fits the exact geometry and can be compared to 1e-6 in z.
                BRepBndLib::AddOptimal(read.solids[i], box, false, false);
                double x0, y0, z0, x1, y1, z1;
                box.Get(x0, y0, z0, x1, y1, z1);
                double mx0 = 1e9, mx1 = -1e9, mz1 = -1e9;
                for (const Vec3& v : placed[i].positions) {
                    mx0 = std::min(mx0, v.x);
                    mx1 = std::max(mx1, v.x);
                    mz1 = std::max(mz1, v.z);
                }
                // In x the mesh is flattened within 0.002 mm, so it can fall a little short of the
                // curves, and the margin is wider. The end faces are flat in both, which allows
                // the tight limit in z.
                EXPECT_NEAR(x0, mx0, 0.01) << i;
                EXPECT_NEAR(x1, mx1, 0.01) << i;
                EXPECT_NEAR(z0, 0, 1e-6) << i;
                EXPECT_NEAR(z1, mz1, 1e-6) << i;
            }
        }
    }
}

TEST(StepExport, OnlyStraightExtrusionsWithoutBooleansAreTheEnginesToWrite) {
    const auto part = [](const ExportShape& s) {
        StepPart p;
        p.name = s.name;
        p.thickness = s.thickness;
        if (s.solid) p.solid = *s.solid;
        p.sprocket = s.sprocket;
        return p;
    };
    ExportShape island = holedGearShape();  // a boss inside the bore: a hole with an island
    // The 1 mm circle lies wholly inside the keyed bore, so it is material within a hole and not
    // another hole.
    island.solid->plain.push_back(circleSegments(1));
    ExportShape apart = gearShape("Two", 12, 6, "spur", 0);  // two boundaries, to be joined
    // A second outline 100 mm away makes the part two separate bodies, which one plain extrusion
    // can't describe.
    apart.solid->teeth.push_back(circleSegments(3, {100, 0}));
    ExportShape flat = gearShape("Flat", 12, 0, "spur");
    ExportShape noAngle = gearShape("No angle", 12, 6, "helical");
    noAngle.solid->helix.angle = 0;  // built straight
    ExportShape chamfered = sprocketShape(false, 25 * kDeg), hubbed = sprocketShape(true, 0);
    ExportShape crossing = sprocketShape(false, 0);  // a hole through the teeth
    crossing.sprocket->holes.push_back(circleSegments(3, {27, 0}));
    ExportShape overlapping = sprocketShape(false, 0);  // two holes that run into each other
    // Two circles of radius 3 with centres 2 mm apart overlap, so they have to be merged before
    // they can bound a face.
    overlapping.sprocket->holes.push_back(circleSegments(3, {2, 0}));
    ExportShape chamferInside = sprocketShape(false, 25 * kDeg);
    chamferInside.sprocket->rStart = 100;  // the chamfer starts beyond the teeth: none cut
    const struct {
        const char* what;
        ExportShape shape;
        bool plain;
    } cases[] = {
        {"keyed bore and holes", holedGearShape(), true},
        {"helix of no angle", noAngle, true},
        {"chamfer beyond the tips", chamferInside, true},
        {"island in the bore", island, false},
        {"two boundaries", apart, false},
        {"no width", flat, false},
        {"helical", gearShape("H", 12, 6, "helical"), false},
        {"chamfered chain wheel", chamfered, false},
        {"chain wheel with a hub", hubbed, false},
        {"hole through the teeth", crossing, false},
        {"holes into each other", overlapping, false},
    };
    for (const auto& c : cases) EXPECT_EQ(plainExtrusion(part(c.shape)), c.plain) << c.what;
}

TEST(StepExport, NumbersAreShortestRealsThatReadBackExactly) {
    const struct {
        double v;
        const char* text;
    } cases[] = {{1, "1."},
                 {-0.0, "0."},
                 {0.5, "0.5"},
                 {-2.25, "-2.25"},
                 {1e-7, "1.E-07"},
                 {-3.5e-15, "-3.5E-15"},
                 {1e21, "1.E+21"},
                 {29.08199870096035, "29.08199870096035"},
                 {1.0 / 3, "0.3333333333333333"}};
    for (const auto& c : cases) {
        // A STEP real needs a decimal point even for whole numbers, so 1 is "1." and 1e21 is
        // "1.E+21". Exponents have at least two digits, and negative zero loses its sign.
        const std::string text = stepReal(c.v);
        EXPECT_EQ(text, c.text) << c.v;
        // The comparison is exact, since the digits have to give back the same double. Zero passes
        // without its sign because -0.0 == 0.0.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.v) << text;
    }
}

TEST(StepExport, HostileSizesAreRefusedBeforeEitherWriterRuns) {
    // Tiny segments by the hundred thousand: far more swept faces than the
    // module may build, or, for a straight body the engine writes, a file
    // past the size limit.
    struct Case {
        tw::model::HelixForm form;
        int segments;
        tw::model::budget::Work refused;
    };
    for (const Case& c :
         {Case{tw::model::HelixForm::Herringbone, 100000, tw::model::budget::Work::OutlineSegments},
          Case{tw::model::HelixForm::Spur, 200000, tw::model::budget::Work::ExportBytes}}) {
        SCOPED_TRACE(tw::model::word(c.form));
        ExportShape s;
        s.name = "Huge";
        s.thickness = 10;
        Loop many;
        const int n = c.segments;
        for (int i = 0; i < n; ++i) {
            // Straight pieces round a circle of radius 50. With 100000 of them, each is about
            // 0.003 mm long.
            const Point a = rotatePoint({50, 0}, 2 * kPi * i / n),
                        b = rotatePoint({50, 0}, 2 * kPi * (i + 1) / n);
            many.push_back({a, a + (b - a) * (1.0 / 3), a + (b - a) * (2.0 / 3), b});
        }
        SolidPlan solid;
        solid.teeth = {many};
        solid.helix = {c.form, 20 * kDeg, tw::model::Hand::Right, NAN};
        solid.radius = 50;
        s.solid = solid;
        // The job has to exist before the export starts: its name appears in the message of the
        // refusal, which is checked below.
        tw::model::budget::Job job("This export");
        try {
            (void)writeStep({s}, {});
            ADD_FAILURE() << "not refused";
        } catch (const tw::model::budget::TooLarge& e) {
            // Which limit was hit matters, not just that one was. The swept body is refused for
            // its segments, the straight one for the size of its file.
            EXPECT_EQ(e.work(), c.refused);
            EXPECT_NE(std::string(e.what()).find("This export"), std::string::npos) << e.what();
        }
    }
}

namespace {

using namespace NMR;

struct ThreeMfObject {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<Triangle> triangles;
    bool manifold = false;
};

struct ThreeMfRead {
    // Neither of the units the test expects has this value, so a unit that could not be read shows
    // up as a mismatch.
    DWORD unit = 99;
    std::vector<ThreeMfObject> objects;
    int buildItems = 0;
};

ThreeMfRead read3mf(const std::string& data) {
    ThreeMfRead out;
    PLib3MFModel* model = nullptr;
    EXPECT_EQ(lib3mf_createmodel(&model), 0);
    PLib3MFModelReader* reader = nullptr;
    EXPECT_EQ(lib3mf_model_queryreader(model, "3mf", &reader), 0);
    // The reader takes a pointer to bytes that are not const, so it is given a copy.
    std::string copy = data;
    EXPECT_EQ(
        lib3mf_reader_readfrombuffer(reader, reinterpret_cast<BYTE*>(copy.data()), copy.size()), 0);
    lib3mf_model_getunit(model, &out.unit);
    PLib3MFModelResourceIterator* it = nullptr;
    lib3mf_model_getmeshobjects(model, &it);
    BOOL more = false;
    // The iterator starts before the first object, so it has to be moved before the first read.
    // The loop ends on an error code as well as at the end.
    while (lib3mf_resourceiterator_movenext(it, &more) == 0 && more) {
        PLib3MFModelResource* res = nullptr;
        lib3mf_resourceiterator_getcurrent(it, &res);
        ThreeMfObject o;
        char name[256] = {};
        ULONG needed = 0;
        lib3mf_object_getnameutf8(res, name, sizeof name, &needed);
        o.name = name;
        // The counts are fetched first, because the library copies vertices and triangles into
        // arrays that the caller has to provide at full size.
        DWORD nv = 0, nt = 0;
        lib3mf_meshobject_getvertexcount(res, &nv);
        lib3mf_meshobject_gettrianglecount(res, &nt);
        std::vector<MODELMESHVERTEX> v(nv);
        std::vector<MODELMESHTRIANGLE> t(nt);
        lib3mf_meshobject_getvertices(res, v.data(), nv, nullptr);
        lib3mf_meshobject_gettriangleindices(res, t.data(), nt, nullptr);
        for (const auto& p : v)
            o.positions.push_back({p.m_fPosition[0], p.m_fPosition[1], p.m_fPosition[2]});
        for (const auto& tri : t)
            o.triangles.push_back({tri.m_nIndices[0], tri.m_nIndices[1], tri.m_nIndices[2]});
        BOOL manifold = false;
        // The library's own verdict on the mesh, kept so that the test can set it beside its own
        // check of the triangles.
        lib3mf_meshobject_ismanifoldandoriented(res, &manifold);
        o.manifold = manifold;
        out.objects.push_back(std::move(o));
        // Each resource handed out by the iterator belongs to the caller and is released in the
        // same pass, once its data has been copied out.
        lib3mf_release(res);
    }
    lib3mf_release(it);
    // Build items are counted apart from the objects: an object in the file is printed only if a
    // build item refers to it.
    PLib3MFModelBuildItemIterator* items = nullptr;
    lib3mf_model_getbuilditems(model, &items);
    while (lib3mf_builditemiterator_movenext(items, &more) == 0 && more) ++out.buildItems;
    lib3mf_release(items);
    lib3mf_release(reader);
    lib3mf_release(model);
    return out;
}

}  // namespace

TEST(ThreeMfExport, ObjectsKeepNamesUnitsAndTheStlGeometry) {
    // Names with the characters XML escapes, and letters past ASCII.
    const std::vector<ExportShape> shapes = {gearShape("Gear \"A\" & <B> \u00d8 12", 15, 6, "spur"),
                                             ringShape("double"), rackShape("herringbone"),
                                             sprocketShape(true, 25 * kDeg)};
    // This has to be the tolerance the 3MF writer uses when none is set, or the reference meshes
    // would have other vertices than the file.
    const auto bodies = placeBodies(shapes, exportTolerance(std::nullopt));
    for (const bool imperial : {false, true}) {
        SCOPED_TRACE(imperial ? "inches" : "millimetres");
        MeshExportOptions o;
        o.imperial = imperial;
        const auto data = write3mf(shapes, o);
        ASSERT_TRUE(data) << data.error();
        const ThreeMfRead read = read3mf(*data);
        EXPECT_EQ(read.unit, DWORD(imperial ? MODELUNIT_INCH : MODELUNIT_MILLIMETER));
        ASSERT_EQ(read.objects.size(), 4u);
        EXPECT_EQ(read.buildItems, 4);
        // The bodies are in millimetres, so they are scaled to the file's unit before the
        // comparison.
        const double k = imperial ? 1 / 25.4 : 1;
        for (std::size_t i = 0; i < 4; ++i) {
            const ThreeMfObject& obj = read.objects[i];
            EXPECT_EQ(obj.name, shapes[i].name);
            EXPECT_TRUE(obj.manifold) << obj.name;
            EXPECT_EQ(tw::test::closedMeshFault(obj.positions, obj.triangles), "") << obj.name;
            // The loop below indexes both lists together, so their sizes must agree. It also pairs
            // vertices by position in the list, which means the writer has to keep their order.
            ASSERT_EQ(obj.positions.size(), bodies[i].positions.size());
            double worst = 0;
            for (std::size_t v = 0; v < obj.positions.size(); ++v) {
                const Vec3 &a = obj.positions[v], &b = bodies[i].positions[v];
                worst = std::max({worst, std::fabs(a.x - b.x * k), std::fabs(a.y - b.y * k),
                                  std::fabs(a.z - b.z * k)});
            }
            EXPECT_LT(worst, 1e-4) << obj.name;  // single precision, as STL
        }
    }
}

TEST(ExchangeCommand, WritesStepPartsAndAPrintPlateThatASlicerOpens) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("tw-exchange-cli-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string tool = TW_TOOL, design = std::string(TW_DESIGNS_DIR) + "/reduction-rack.tw";
    // HOME points to the test's directory, so the tool does not meet the user's own settings.
    // Messages and errors are joined, and the exit code is added as a last line, so one string
    // comparison covers all three.
    const auto tw = [&](const std::string& args) {
        return tw::testing::run("cd " + dir.string() + " && HOME=" + dir.string() + " " + tool +
                                " " + args + " 2>&1; echo \"exit $?\"");
    };
    // A file that could not be opened gives an empty string, which the checks on the contents then
    // reject.
    const auto bytes = [&](const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    // Every part as STEP: one named solid each.
    EXPECT_EQ(tw("export " + design + " --select all -o parts.step"), "exit 0\n");
    // No part of this design needs the module, so the engine writes all seven.
    EXPECT_EQ(writerOf(bytes("parts.step")), Writer::Engine);
    EXPECT_EQ(shellFault(bytes("parts.step")), "");
    const StepRead step = readStep(bytes("parts.step"));
    EXPECT_EQ(step.solids.size(), 7u);
    EXPECT_EQ(step.names.size(), 7u);
    for (const TopoDS_Shape& solid : step.solids) {
        EXPECT_TRUE(BRepCheck_Analyzer(solid).IsValid());
        EXPECT_GT(volumeOf(solid), 0);
    }

    // The print plate as 3MF: every part once, flat on the bed.
    EXPECT_EQ(tw("export " + design + " --layout plate -o plate.3mf"),
              "plate.3mf: 1 plate, 59% of the plate area used\nexit 0\n");
    const ThreeMfRead plate = read3mf(bytes("plate.3mf"));
    ASSERT_EQ(plate.objects.size(), 7u);
    for (const ThreeMfObject& o : plate.objects) {
        EXPECT_EQ(tw::test::closedMeshFault(o.positions, o.triangles), "") << o.name;
        double z0 = 1e9;
        for (const Vec3& v : o.positions) z0 = std::min(z0, v.z);
        // Exactly zero, not just close: the lowest vertex of each part has to lie on the bed.
        EXPECT_EQ(z0, 0) << o.name;
    }
    // A slicer reads the plate: every object, each one manifold.
    if (fs::exists("/usr/bin/prusa-slicer")) {
        const std::string info = tw::testing::run(
            "cd " + dir.string() + " && HOME=" + dir.string() + " XDG_CONFIG_HOME=" + dir.string() +
            " prusa-slicer --info plate.3mf 2>/dev/null");
        // The slicer prints one heading with the file's name for each object, and a line that says
        // whether it is manifold. Counting both shows that all seven were read and that none needs
        // repair.
        std::size_t objects = 0, manifold = 0;
        for (std::size_t at = info.find("[plate.3mf]"); at != std::string::npos;
             at = info.find("[plate.3mf]", at + 1))
            ++objects;
        for (std::size_t at = info.find("manifold = yes"); at != std::string::npos;
             at = info.find("manifold = yes", at + 1))
            ++manifold;
        EXPECT_EQ(objects, 7u) << info;
        EXPECT_EQ(manifold, 7u) << info;
    }

    // Solids have no place on a plate; a plate is a mesh.
    EXPECT_EQ(tw("export " + design + " --layout plate -o plate.step"),
              "toothwright: a plate layout is written as STL, OBJ or 3MF.\nexit 1\n");
    // The refusal has to come before anything is written, so no partial file is left behind.
    EXPECT_FALSE(fs::exists(dir / "plate.step"));
    fs::remove_all(dir);
}
