// The engine's own STEP writer for solids that are straight extrusions: one
// boundary loop and the holes in it, each segment a cubic Bézier curve. Every
// segment gives a B-spline edge at each end face, a straight edge along the
// axis at its start and the side face swept from its curve, so the faces are
// exactly those of the outline, and neighbouring faces share their edges.
#include "output/step_text.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

#include "output/extrude_twist.h"
#include "output/solid_loops.h"

namespace tw::output {

namespace {

using geometry::Loop;
using geometry::Point;
using geometry::Segment;

// The body of a part: the boundary (anticlockwise) and its holes (clockwise)
// between two heights, in the part's own frame.
struct Extrusion {
    std::vector<Loop> loops;
    double z0 = 0, z1 = 0;
};

Loop reversed(const Loop& loop) {
    Loop out;
    out.reserve(loop.size());
    for (auto it = loop.rbegin(); it != loop.rend(); ++it)
        out.push_back({it->p3, it->p2, it->p1, it->p0});
    return out;
}

// The loops turned so the boundary runs anticlockwise and every hole clockwise,
// which makes each side face's own normal point out of the solid.
Extrusion oriented(const loops::Nested& outer, const std::vector<const loops::Nested*>& holes,
                   double z0, double z1) {
    Extrusion e;
    e.z0 = z0;
    e.z1 = z1;
    e.loops.push_back(loops::area(outer.pts) > 0 ? outer.loop : reversed(outer.loop));
    for (const loops::Nested* h : holes)
        e.loops.push_back(loops::area(h->pts) < 0 ? h->loop : reversed(h->loop));
    return e;
}

std::optional<Extrusion> wheelExtrusion(const SolidPlan& plan, double T) {
    if (!(T > 0) || !std::isfinite(T)) return std::nullopt;
    if (twistOf(plan, T).form != Twist::Spur) return std::nullopt;
    const std::vector<loops::Nested> all = loops::nest(plan.teeth, plan.plain);
    const loops::Nested* outer = nullptr;
    std::vector<const loops::Nested*> holes;
    for (const loops::Nested& L : all) {
        if (L.depth == 0) {
            // Two boundaries would have to be joined: the module's work.
            if (outer) return std::nullopt;
            outer = &L;
        } else if (L.depth == 1) {
            holes.push_back(&L);
        } else {
            return std::nullopt;  // an island inside a hole
        }
    }
    if (!outer) return std::nullopt;
    return oriented(*outer, holes, -T / 2, T / 2);
}

std::optional<Extrusion> sprocketExtrusion(const SprocketPlan& s) {
    const double w = std::max(1e-6, s.body && std::isfinite(*s.body) ? *s.body : 1);
    const std::vector<loops::Nested> outline = loops::nest({s.outline}, {});
    if (outline.size() != 1) return std::nullopt;
    const loops::Nested& outer = outline.front();
    double rOut = 0;
    for (const Point& p : outer.pts) rOut = std::max(rOut, std::hypot(p.x, p.y));
    const double c = std::isfinite(s.chamfer) ? std::clamp(s.chamfer, 0.0, 1.4) : 0;
    const double rStart = std::isfinite(s.rStart) ? std::max(0.0, s.rStart) : 0;
    if (c > 0 && rStart < rOut) return std::nullopt;
    if (s.hub && s.hub->r > 0 && std::isfinite(s.hub->r) && std::isfinite(s.hub->width) &&
        s.hub->width > w + 1e-9)
        return std::nullopt;
    // The module cuts the holes out of the body; that is the body's face with
    // holes only when each lies wholly inside the outline and clear of the others.
    const std::vector<loops::Nested> holes = loops::nest({}, s.holes);
    if (holes.size() != s.holes.size()) return std::nullopt;
    std::vector<const loops::Nested*> inner;
    for (const loops::Nested& h : holes) {
        for (const Point& p : h.pts)
            if (!loops::contains(outer.pts, p)) return std::nullopt;
        for (const loops::Nested& o : holes)
            if (&o != &h)
                for (const Point& p : h.pts)
                    if (loops::contains(o.pts, p)) return std::nullopt;
        inner.push_back(&h);
    }
    return oriented(outer, inner, -w / 2, w / 2);
}

std::optional<Extrusion> extrusionOf(const StepPart& part) {
    return part.sprocket ? sprocketExtrusion(*part.sprocket)
                         : wheelExtrusion(part.solid, part.thickness);
}

// ISO 10303-21 text, entity by entity, numbered as they are written; each
// entity refers only to ones written before it.
class Text {
  public:
    std::string out;

    Text& begin(std::string_view type) {
        out += '#';
        integer(next_++);
        out += '=';
        out += type;
        out += '(';
        return *this;
    }
    int end() {
        out += ");\n";
        return next_ - 1;
    }
    Text& raw(std::string_view s) {
        out += s;
        return *this;
    }
    Text& integer(long v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
        return *this;
    }
    // A REAL: the shortest text that reads back as the same double, with the
    // decimal point the format requires ("1." rather than "1", "1.E-07").
    Text& real(double v) {
        if (v == 0) v = 0;  // no "-0."
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
        const std::size_t e = s.find('e');
        const std::string_view mantissa = s.substr(0, e);
        out += mantissa;
        if (mantissa.find('.') == std::string_view::npos) out += '.';
        if (e != std::string_view::npos) {
            out += 'E';
            out += s.substr(e + 1);
        }
        return *this;
    }
    Text& ref(int id) {
        out += '#';
        return integer(id);
    }
    Text& refs(const std::vector<int>& ids) {
        out += '(';
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i) out += ',';
            ref(ids[i]);
        }
        out += ')';
        return *this;
    }
    // A quoted string: apostrophes and backslashes doubled, characters past
    // ASCII as the format's \X2\ (or \X4\) hexadecimal runs of their code points.
    Text& string(std::string_view utf8) {
        out += '\'';
        std::size_t i = 0;
        while (i < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x20 && c < 0x7f) {
                if (c == '\'' || c == '\\') out += static_cast<char>(c);
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            std::vector<std::uint32_t> run;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) < 0x20 ||
                                       static_cast<unsigned char>(utf8[i]) >= 0x7f))
                run.push_back(codePoint(utf8, i));
            bool wide = false;
            for (const std::uint32_t u : run) wide = wide || u > 0xffff;
            out += wide ? "\\X4\\" : "\\X2\\";
            for (const std::uint32_t u : run) hex(u, wide ? 8 : 4);
            out += "\\X0\\";
        }
        out += '\'';
        return *this;
    }

  private:
    int next_ = 1;

    void hex(std::uint32_t v, int digits) {
        for (int d = digits - 1; d >= 0; --d) out += "0123456789ABCDEF"[(v >> (4 * d)) & 15];
    }
    // The code point starting at i (a stray byte is taken as U+FFFD), moving i past it.
    static std::uint32_t codePoint(std::string_view s, std::size_t& i) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
        std::uint32_t u = more == 3 ? b & 7u : more == 2 ? b & 15u : more == 1 ? b & 31u : b;
        if (b >= 0x80 && more == 0) {
            ++i;
            return 0xfffd;
        }
        ++i;
        for (; more > 0; --more, ++i) {
            if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 0xfffd;
            u = (u << 6) | (static_cast<unsigned char>(s[i]) & 63u);
        }
        return u;
    }
};

// Writes one part's closed shell and answers the faces written.
class ShellWriter {
  public:
    ShellWriter(Text& t, double k, double dx, double dz, int up, int across, int vertical)
        : t_(t), k_(k), dx_(dx), dz_(dz), up_(up), across_(across), vertical_(vertical) {}

    std::vector<int> faces(const Extrusion& e) {
        std::vector<int> faces;
        std::vector<Ring> rings;
        for (const Loop& loop : e.loops) rings.push_back(ring(loop, e.z0, e.z1, faces));
        faces.push_back(cap(rings, e.z1, true));
        faces.push_back(cap(rings, e.z0, false));
        return faces;
    }

  private:
    // The edges of one loop: along each end and up each segment's start.
    struct Ring {
        std::vector<int> bottom, top, up;
    };

    int point(Point p, double z) {
        t_.begin("CARTESIAN_POINT").raw("'',(").real((p.x + dx_) * k_).raw(",").real(p.y * k_);
        t_.raw(",").real((z + dz_) * k_).raw(")");
        return t_.end();
    }

    // The loop's curves and vertices at one height: starts[i] is segment i's first point.
    struct Level {
        std::vector<int> curves, vertices, starts;
    };
    Level level(const Loop& loop, double z) {
        Level l;
        const std::size_t n = loop.size();
        std::vector<int> inner(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            l.starts.push_back(point(loop[i].p0, z));
            inner[2 * i] = point(loop[i].p1, z);
            inner[2 * i + 1] = point(loop[i].p2, z);
            t_.begin("VERTEX_POINT").raw("'',").ref(l.starts.back());
            l.vertices.push_back(t_.end());
        }
        for (std::size_t i = 0; i < n; ++i) {
            t_.begin("B_SPLINE_CURVE_WITH_KNOTS").raw("'',3,");
            t_.refs({l.starts[i], inner[2 * i], inner[2 * i + 1], l.starts[(i + 1) % n]});
            t_.raw(",.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.PIECEWISE_BEZIER_KNOTS.");
            l.curves.push_back(t_.end());
        }
        return l;
    }

    int edge(int from, int to, int curve) {
        t_.begin("EDGE_CURVE").raw("'',").ref(from).raw(",").ref(to).raw(",").ref(curve);
        t_.raw(",.T.");
        return t_.end();
    }
    int oriented(int edge, bool forward) {
        t_.begin("ORIENTED_EDGE").raw("'',*,*,").ref(edge).raw(forward ? ",.T." : ",.F.");
        return t_.end();
    }
    int bound(const std::vector<int>& edges, bool outer) {
        t_.begin("EDGE_LOOP").raw("'',").refs(edges);
        const int loop = t_.end();
        t_.begin(outer ? "FACE_OUTER_BOUND" : "FACE_BOUND").raw("'',").ref(loop).raw(",.T.");
        return t_.end();
    }

    Ring ring(const Loop& loop, double z0, double z1, std::vector<int>& faces) {
        const std::size_t n = loop.size();
        const Level lo = level(loop, z0), hi = level(loop, z1);
        Ring r;
        for (std::size_t i = 0; i < n; ++i) {
            r.bottom.push_back(edge(lo.vertices[i], lo.vertices[(i + 1) % n], lo.curves[i]));
            r.top.push_back(edge(hi.vertices[i], hi.vertices[(i + 1) % n], hi.curves[i]));
            t_.begin("LINE").raw("'',").ref(lo.starts[i]).raw(",").ref(vertical_);
            r.up.push_back(edge(lo.vertices[i], hi.vertices[i], t_.end()));
        }
        // Face i is the sweep of the bottom curve, u along it and v up: its
        // boundary runs along the bottom, up at the end, back along the top,
        // down at the start, anticlockwise about its outward normal.
        for (std::size_t i = 0; i < n; ++i) {
            const int b = bound({oriented(r.bottom[i], true), oriented(r.up[(i + 1) % n], true),
                                 oriented(r.top[i], false), oriented(r.up[i], false)},
                                true);
            t_.begin("SURFACE_OF_LINEAR_EXTRUSION").raw("'',").ref(lo.curves[i]).raw(",");
            t_.ref(vertical_);
            const int surface = t_.end();
            t_.begin("ADVANCED_FACE").raw("'',(").ref(b).raw("),").ref(surface).raw(",.T.");
            faces.push_back(t_.end());
        }
        return r;
    }

    // An end face on the plane z: the top faces up along its plane's normal,
    // the bottom against it, so its loops are taken backwards.
    int cap(const std::vector<Ring>& rings, double z, bool top) {
        std::vector<int> bounds;
        for (std::size_t j = 0; j < rings.size(); ++j) {
            const std::vector<int>& edges = top ? rings[j].top : rings[j].bottom;
            std::vector<int> loop;
            if (top) {
                for (const int e : edges) loop.push_back(oriented(e, true));
            } else {
                for (auto it = edges.rbegin(); it != edges.rend(); ++it)
                    loop.push_back(oriented(*it, false));
            }
            bounds.push_back(bound(loop, j == 0));
        }
        const int origin = point({-dx_, 0}, z);
        t_.begin("AXIS2_PLACEMENT_3D").raw("'',").ref(origin).raw(",").ref(up_).raw(",");
        t_.ref(across_);
        const int place = t_.end();
        t_.begin("PLANE").raw("'',").ref(place);
        const int plane = t_.end();
        t_.begin("ADVANCED_FACE").raw("'',").refs(bounds).raw(",").ref(plane);
        t_.raw(top ? ",.T." : ",.F.");
        return t_.end();
    }

    Text& t_;
    double k_, dx_, dz_;
    int up_, across_, vertical_;
};

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

bool plainExtrusion(const StepPart& part) {
    return extrusionOf(part).has_value();
}

std::size_t plainSegments(const StepJob& job) {
    std::size_t n = 0;
    for (const StepPart& p : job.parts)
        if (const auto e = extrusionOf(p))
            for (const Loop& loop : e->loops) n += loop.size();
    return n;
}

std::string stepReal(double v) {
    Text t;
    t.real(v);
    return std::move(t.out);
}

std::string plainStep(const StepJob& job) {
    Text t;
    t.raw(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Toothwright solids; tooth faces are exact "
        "extrusions of the tooth curves'),'2;1');\nFILE_NAME(");
    t.string(job.parts.empty() ? "" : job.parts.front().name);
    t.raw(",").string(timeStamp());
    t.raw(
        ",(''),(''),'Toothwright','Toothwright','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n");

    // What every part shares: the application, the unit and the geometric context.
    t.begin("APPLICATION_CONTEXT").raw("'core data for automotive mechanical design processes'");
    const int application = t.end();
    t.begin("APPLICATION_PROTOCOL_DEFINITION").raw("'international standard','automotive_design',");
    t.raw("2000,").ref(application);
    t.end();
    t.begin("PRODUCT_CONTEXT").raw("'',").ref(application).raw(",'mechanical'");
    const int productContext = t.end();
    t.begin("PRODUCT_DEFINITION_CONTEXT").raw("'part definition',").ref(application);
    t.raw(",'design'");
    const int definitionContext = t.end();

    t.begin("").raw("LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.)");
    const int mm = t.end();
    int length = mm;
    if (job.imperial) {
        t.begin("DIMENSIONAL_EXPONENTS").raw("1.,0.,0.,0.,0.,0.,0.");
        const int exponents = t.end();
        t.begin("LENGTH_MEASURE_WITH_UNIT").raw("LENGTH_MEASURE(25.4),").ref(mm);
        const int factor = t.end();
        t.begin("")
            .raw("CONVERSION_BASED_UNIT('INCH',")
            .ref(factor)
            .raw(")LENGTH_UNIT()NAMED_UNIT(");
        t.ref(exponents).raw(")");
        length = t.end();
    }
    t.begin("").raw("NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.)");
    const int angle = t.end();
    t.begin("").raw("NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT()");
    const int solidAngle = t.end();
    const double k = job.imperial ? 1 / 25.4 : 1;
    t.begin("UNCERTAINTY_MEASURE_WITH_UNIT").raw("LENGTH_MEASURE(").real(1e-7 * k).raw("),");
    t.ref(length).raw(",'distance_accuracy_value','confusion accuracy'");
    const int uncertainty = t.end();
    t.begin("").raw("GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((");
    t.ref(uncertainty).raw("))GLOBAL_UNIT_ASSIGNED_CONTEXT(").refs({length, angle, solidAngle});
    t.raw(")REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY')");
    const int context = t.end();

    t.begin("CARTESIAN_POINT").raw("'',(0.,0.,0.)");
    const int origin = t.end();
    t.begin("DIRECTION").raw("'',(0.,0.,1.)");
    const int up = t.end();
    t.begin("DIRECTION").raw("'',(1.,0.,0.)");
    const int across = t.end();
    t.begin("AXIS2_PLACEMENT_3D").raw("'',").ref(origin).raw(",").ref(up).raw(",").ref(across);
    const int placement = t.end();
    // The side faces' sweep and the edges along the axis: one unit up, in the
    // file's unit (lines and sweeps are parametrised by length, not ended by it).
    t.begin("VECTOR").raw("'',").ref(up).raw(",1.");
    const int vertical = t.end();

    std::vector<int> products;
    for (const StepPart& part : job.parts) {
        const auto e = extrusionOf(part);
        if (!e) continue;
        const double dx = job.laidOut ? part.dx : 0, dz = job.laidOut ? part.dz : 0;
        ShellWriter shell(t, k, dx, dz, up, across, vertical);
        const std::vector<int> faces = shell.faces(*e);
        t.begin("CLOSED_SHELL").raw("'',").refs(faces);
        const int closed = t.end();
        t.begin("MANIFOLD_SOLID_BREP").string(part.name).raw(",").ref(closed);
        const int solid = t.end();
        t.begin("ADVANCED_BREP_SHAPE_REPRESENTATION").raw("'',").refs({placement, solid});
        t.raw(",").ref(context);
        const int representation = t.end();
        t.begin("PRODUCT").string(part.name).raw(",").string(part.name).raw(",'',(");
        t.ref(productContext).raw(")");
        products.push_back(t.end());
        t.begin("PRODUCT_DEFINITION_FORMATION").raw("'','',").ref(products.back());
        const int formation = t.end();
        t.begin("PRODUCT_DEFINITION").raw("'design','',").ref(formation).raw(",");
        t.ref(definitionContext);
        const int definition = t.end();
        t.begin("PRODUCT_DEFINITION_SHAPE").raw("'','',").ref(definition);
        const int shape = t.end();
        t.begin("SHAPE_DEFINITION_REPRESENTATION").ref(shape).raw(",").ref(representation);
        t.end();
    }
    t.begin("PRODUCT_RELATED_PRODUCT_CATEGORY").raw("'part',$,").refs(products);
    t.end();
    t.raw("ENDSEC;\nEND-ISO-10303-21;\n");
    return std::move(t.out);
}

}  // namespace tw::output
