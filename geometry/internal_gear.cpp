// Internal gear teeth. The space side is an involute from the tip circle out;
// an open space ends in a blend and a root arc, a space that closes before the
// root is finished by the envelope of its cutters. That envelope is kept as a
// table of the largest radius any cutter edge reaches at each angle of half a
// space, filled by sweeping one cutter tooth through 1201 carrier positions.
// The sweep is the costly part: it draws the mirror-image half of the
// positions once, and passes over the many edges that a lower bound of the
// table shows cannot raise it, so few need an exact angle.
#include "geometry/internal_gear.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "geometry/bisect.h"
#include "geometry/external_gear.h"
#include "geometry/numeric.h"

namespace tw::geometry {

namespace {

constexpr int kCells = 1500;      // table intervals over half a space
constexpr int kPositions = 1200;  // carrier steps over ±3 pitches
constexpr int kFlankSteps = 60;   // cutter flank points: kFlankSteps + 1 per side
constexpr int kTipPoints = 15;
constexpr int kCutterPoints = 2 * (kFlankSteps + 1) + kTipPoints;

// |atan2(y, x)| within 1.2e-5 rad, at a fraction of its cost: the sweep uses
// it only to rule edges out, with a margin well above that error.
double roughPolarAngle(double x, double y) {
    const double ay = std::fabs(y);
    if (x > 0 && ay < 0.25 * x) {
        // Near the x axis, where the sweep's points mostly are, a short series
        // does: its error is below t⁷/7 < 1e-5.
        const double t = ay / x, t2 = t * t;
        return t * (1 + t2 * (-1.0 / 3 + t2 * (1.0 / 5)));
    }
    const double ax = std::fabs(x);
    const double big = std::max(ax, ay);
    if (big == 0) return 0;
    const double t = std::min(ax, ay) / big;
    const double t2 = t * t;
    double a =
        t * (0.9998660 + t2 * (-0.3302995 + t2 * (0.1801410 + t2 * (-0.0851330 + t2 * 0.0208351))));
    if (ay > ax) a = kPi / 2 - a;
    if (x < 0) a = kPi - a;
    return a;
}

struct Space {
    int N = 0;
    double m = 0, r = 0, rb = 0, psi = 0, invAlpha = 0;

    // Half angle of the space at radius rho; it shrinks outward.
    double sigma(double rho) const {
        return psi + invAlpha - geometry::involute(std::acos(std::min(1.0, rb / rho)));
    }
    double roll(double rho) const { return std::sqrt(std::max(0.0, (rho / rb) * (rho / rb) - 1)); }
    Point involute(double v) const {
        const double rad = rb * std::sqrt(1 + v * v);
        const double ang = psi + invAlpha - (v - std::atan(v));
        return {rad * std::cos(ang), rad * std::sin(ang)};
    }
    bool toothWideEnough(double rho) const { return (kPi / N - sigma(rho)) * rho >= 0.05 * m; }
};

// Largest radius the cutters reach at each angle of half a space, measured
// from the space's centre line. Entries only ever rise, so a lower bound of a
// block of entries, once taken, stays a lower bound: an edge lying wholly
// below the bound of the blocks it spans cannot raise anything and is passed
// over. That is what keeps the sweep cheap, since once the space bottom is in
// the table nearly every cutter point runs below it.
class CutTable {
  public:
    explicit CutTable(int N) : scale_(kCells / (kPi / N)) {
        t_.fill(0);
        floor_.fill(0);
    }

    double position(double phi) const { return scale_ * phi; }

    double at(double phi) const {
        const double f = std::clamp(scale_ * phi, 0.0, static_cast<double>(kCells));
        const int j = std::min(kCells - 1, static_cast<int>(f));
        return t_[j] + (t_[j + 1] - t_[j]) * (f - j);
    }

    // Raises the table under the edge from (r1, table position f1) to (r2, f2).
    void draw(double r1, double f1, double r2, double f2) {
        if (f1 > kCells && f2 > kCells) return;
        const double lo = std::min(f1, f2), hi = std::max(f1, f2);
        if (hi < 0) return;
        // lo and hi are not negative here once clamped, so truncation is floor.
        int j0 = lo <= 0 ? 0 : static_cast<int>(std::min(lo, kCells + 1.0));
        if (j0 < lo) ++j0;
        const int j1 = hi >= kCells ? kCells : static_cast<int>(hi);
        if (j0 > j1) return;
        if (std::max(r1, r2) <= floorOver(j0, j1)) return;
        dirtyLo_ = std::min(dirtyLo_, j0);
        dirtyHi_ = std::max(dirtyHi_, j1);
        const double df = f2 - f1;
        if (std::fabs(df) < 1e-12) {
            for (int j = j0; j <= j1; ++j) t_[j] = std::max(t_[j], r1);
            return;
        }
        const double k = (r2 - r1) / df;
        for (int j = j0; j <= j1; ++j) t_[j] = std::max(t_[j], r1 + k * (j - f1));
    }

    // The blocks holding the table positions lo … hi, as a span [first, last];
    // empty (first > last) when the span misses the table.
    std::pair<int, int> blocks(double lo, double hi) const {
        if (lo > kCells || hi < 0) return {1, 0};
        const int j0 = static_cast<int>(std::max(0.0, lo));
        const int j1 = static_cast<int>(std::min(static_cast<double>(kCells), hi));
        return {j0 / kBlock, j1 / kBlock};
    }

    // A lower bound of every entry in blocks first … last.
    double blockFloor(int first, int last) const {
        if (last <= first + 1) return std::min(floor_[first], floor_[last]);
        double v = floor_[first];
        for (int b = first + 1; b <= last; ++b) v = std::min(v, floor_[b]);
        return v;
    }

    // Brings the block bounds up to date with what was drawn since the last call.
    void refresh() {
        if (dirtyLo_ > dirtyHi_) return;
        for (int b = dirtyLo_ / kBlock; b <= dirtyHi_ / kBlock; ++b) {
            const int e = std::min(kCells, (b + 1) * kBlock - 1);
            double v = t_[b * kBlock];
            for (int j = b * kBlock + 1; j <= e; ++j) v = std::min(v, t_[j]);
            floor_[b] = v;
        }
        dirtyLo_ = kCells + 1;
        dirtyHi_ = -1;
    }

  private:
    static constexpr int kBlock = 16;
    static constexpr int kBlocks = kCells / kBlock + 1;

    double floorOver(int j0, int j1) const {
        double v = floor_[j0 / kBlock];
        for (int b = j0 / kBlock + 1; b <= j1 / kBlock; ++b) v = std::min(v, floor_[b]);
        return v;
    }

    double scale_;
    std::array<double, kCells + 1> t_;
    std::array<double, kBlocks> floor_;
    int dirtyLo_ = kCells + 1;
    int dirtyHi_ = -1;
};

// Sweeps one cutter tooth through the space centred on angle 0, as a gear
// shaper would: carrier angle P over ±3 pitches, the cutter turning by
// −P·(N − Nc)/Nc, every outline edge and every point's path between positions
// drawn into the table.
void sweepCutter(CutTable& table, const Space& sp, double alpha, double x, RingCutter c) {
    const double m = sp.m;
    const PairGeometry pair = pairGeometry(c.N, sp.N, m, alpha, c.x, x, true);
    const double a = pair.a;
    const double rc = m * c.N / 2;
    const double rbc = rc * std::cos(alpha);
    const double psiC = (kPi / 2 + 2 * c.x * std::tan(alpha)) / c.N;
    const double gc = rc + m * (1.25 + c.x);  // a cutter reaches 0.25·m deeper than the pinion
    const double invAlpha = sp.invAlpha;
    const auto h = [&](double rho) {
        return std::max(0.02 * m / rho,
                        psiC + invAlpha - geometry::involute(std::acos(std::min(1.0, rbc / rho))));
    };

    // The cutter tooth in its own frame, pointing along +x.
    std::array<Point, kCutterPoints> tooth;
    const double A = std::max(rbc, rc - 1.25 * m);
    int n = 0;
    for (int i = 0; i <= kFlankSteps; ++i) {
        const double rho = A + (gc - A) * i / kFlankSteps;
        const double ang = h(rho);
        tooth[n++] = {rho * std::cos(ang), rho * std::sin(ang)};
    }
    const double hTip = h(gc);
    for (int i = 1; i <= kTipPoints; ++i) {
        const double ang = hTip * (1 - 2.0 * i / (kTipPoints + 1));
        tooth[n++] = {gc * std::cos(ang), gc * std::sin(ang)};
    }
    for (int i = kFlankSteps; i >= 0; --i) {
        const double rho = A + (gc - A) * i / kFlankSteps;
        const double ang = -h(rho);
        tooth[n++] = {rho * std::cos(ang), rho * std::sin(ang)};
    }
    double reach = 0;  // farthest cutter point from the cutter's centre
    for (const Point p : tooth) reach = std::max(reach, length(p));

    const double tau = 2 * kPi / sp.N;
    const double w = 3 * tau;
    const double turn = -static_cast<double>(sp.N - c.N) / c.N;
    const auto carrier = [&](int i) { return -w + 2 * w * i / kPositions; };

    // Every tooth point lies within `reach` of the cutter centre, so within
    // asin(reach/a) of the centre's polar angle. When that whole wedge lies
    // beyond the half space on both sides of the centre line, every point of
    // the position sits past the table's end, and so does any edge joining two
    // such positions: the position needs no work unless a neighbour is near.
    const double halfSpace = kPi / sp.N + 1e-9;
    const double spread = reach < a ? std::asin(reach / a) : kPi;
    const auto near = [&](int i) {
        if (i < 0 || i > kPositions) return false;
        const double P = std::fabs(carrier(i));
        return !(P - spread > halfSpace && P + spread < 2 * kPi - halfSpace);
    };

    // Each tooth point at a position, in the gear's frame: its squared radius,
    // the table blocks a cheap angle good to `slack` puts it in, and the exact
    // table position, worked out only for the few edges that may still raise
    // the table (atan2 is the dearest step).
    struct TablePoint {
        double X, Y, r2, exact;
        int b0, b1;  // blocks the point may fall in (b0 > b1: past the table)
    };
    using Placed = std::array<TablePoint, kCutterPoints>;
    const double slack = 1e-4 * table.position(1) + 1e-6;
    const auto exact = [&](TablePoint& q) {
        if (q.exact < 0) q.exact = table.position(std::fabs(std::atan2(q.Y, q.X)));
        return q.exact;
    };
    const auto edge = [&](TablePoint& p, TablePoint& q) {
        const bool pIn = p.b0 <= p.b1, qIn = q.b0 <= q.b1;
        if (!pIn && !qIn) return;  // both past the table's end
        // The edge lies within the blocks from the lower point's first to the
        // higher one's last; below their bound it raises nothing.
        if (pIn && qIn) {
            const double fl = table.blockFloor(std::min(p.b0, q.b0), std::max(p.b1, q.b1));
            if (std::max(p.r2, q.r2) <= fl * fl) return;
        }
        table.draw(std::sqrt(p.r2), exact(p), std::sqrt(q.r2), exact(q));
    };
    // Places the tooth at position i and draws its outline edges and, when
    // `from` holds the previous position, every point's path from there.
    const auto step = [&](int i, Placed& to, Placed* from) {
        const double P = carrier(i);
        const double cx = a * std::cos(P), cy = a * std::sin(P);
        const double g = turn * P;
        const double cg = std::cos(g), sg = std::sin(g);
        for (int k = 0; k < kCutterPoints; ++k) {
            const Point t = tooth[k];
            const double X = cx + t.x * cg - t.y * sg;
            const double Y = cy + t.x * sg + t.y * cg;
            const double f = table.position(roughPolarAngle(X, Y));
            const auto [b0, b1] = table.blocks(f - slack, f + slack);
            to[k] = {X, Y, X * X + Y * Y, -1, b0, b1};
            if (k > 0) edge(to[k - 1], to[k]);
            if (from) edge((*from)[k], to[k]);
        }
        table.refresh();
    };

    // The tooth is symmetric about its axis and turns back as the carrier
    // does, so the position at −P is the mirror image of the one at P; the
    // table keeps only the size of the angle, so the two draw the same. Only
    // P ≥ 0 is swept. Starting at P = 0, where the tooth is deepest in the
    // space, fills the table's high values first, and the block bounds then
    // pass over most of what follows.
    const int mid = kPositions / 2;
    Placed bufA, bufB;
    Placed* last = nullptr;
    Placed* cur = &bufA;
    Placed* spare = &bufB;
    for (int i = mid; i <= kPositions; ++i) {
        if (!near(i - 1) && !near(i) && !near(i + 1)) {
            last = nullptr;
            continue;
        }
        step(i, *cur, last);
        last = cur;
        std::swap(cur, spare);
    }
}

bool validInput(const InternalInput& in) {
    return in.N >= 3 && in.N <= kMaxTeeth && std::isfinite(in.m) && in.m > 0 &&
           std::isfinite(in.alpha) && in.alpha > 0 && in.alpha < kPi / 2 && std::isfinite(in.x) &&
           std::isfinite(in.backlash);
}

struct SpaceSide {
    std::vector<Segment> segs;
    std::vector<SegType> types;
    double rf = 0;
    double b = 0;  // half angle of the root arc; 0 for none
    double maxErr = 0;
    int involute = 0, trochoid = 0;
};

void appendFit(SpaceSide& side, const SegmentList& fit, SegType type) {
    side.segs.insert(side.segs.end(), fit.segments.begin(), fit.segments.end());
    side.types.insert(side.types.end(), fit.segments.size(), type);
    side.maxErr = std::max(side.maxErr, fit.maxErr);
}

// The space side of a space still open at the root: involute out to the
// corner, a blend tangent to the involute and the root circle.
SpaceSide openSide(const Space& sp, double ra, double s, double tol) {
    const double m = sp.m;
    const double c = 0.15 * m;
    SpaceSide side;
    const double v0 = sp.roll(ra), v1 = sp.roll(s - c);
    Point E = sp.involute(v0);
    Point e = sp.involute(v0 + 1e-6) - E;
    if (v1 - v0 > 1e-9) {
        const auto inv = fitCurve([&](double v) { return sp.involute(v); }, v0, v1, tol);
        appendFit(side, inv, SegType::Involute);
        side.involute = static_cast<int>(inv.segments.size());
        const Segment& last = side.segs.back();
        E = last.p3;
        e = last.p3 - last.p2;
    }
    e = (1 / length(e)) * e;
    side.b = sp.sigma(s) - c / s;
    const Point W{s * std::cos(side.b), s * std::sin(side.b)};
    const Point g{-std::sin(side.b), std::cos(side.b)};
    side.segs.push_back({E, E + 0.09 * m * e, W + 0.09 * m * g, W});
    side.types.push_back(SegType::Root);
    side.rf = s;
    return side;
}

// The space side of a space the cutters finish: the involute as far as no
// cutter reaches into it, then the envelope of the cutters to the centre line.
SpaceSide cutSide(const Space& sp, double alpha, double x, double ra, double s, double tol,
                  const std::vector<RingCutter>& cutters) {
    const double m = sp.m;
    CutTable table(sp.N);
    for (const RingCutter& c : cutters) sweepCutter(table, sp, alpha, x, c);

    const auto spaceOpen = [&](double r) { return sp.sigma(r) > 0; };
    const double Q = spaceOpen(s) ? s : bisectInterval(ra, s, spaceOpen).first;
    const auto kept = [&](double rho) {
        return table.at(std::max(0.0, sp.sigma(rho))) <= rho + 1e-4 * m;
    };
    double G = ra;
    if (kept(Q)) {
        G = Q;
    } else {
        const double step = (Q - ra) / 400;
        for (int i = 1; i <= 400; ++i) {
            const double rho = Q - step * i;
            if (kept(rho)) {
                G = bisectInterval(rho, rho + step, kept).first;
                break;
            }
        }
    }

    SpaceSide side;
    const double v0 = sp.roll(ra), v1 = std::max(v0, sp.roll(G));
    if (v1 - v0 > 1e-9) {
        const auto inv = fitCurve([&](double v) { return sp.involute(v); }, v0, v1, tol);
        appendFit(side, inv, SegType::Involute);
        side.involute = static_cast<int>(inv.segments.size());
    }
    const bool hasCut = G < Q;
    if (hasCut) {
        const double sigmaG = sp.sigma(G);
        const Point start = sp.involute(sp.roll(G));
        const auto cut = fitCurve(
            [&](double lambda) {
                if (lambda <= 0) return start;
                const double phi = sigmaG * (1 - lambda);
                const double rho = table.at(phi);
                return Point{rho * std::cos(phi), rho * std::sin(phi)};
            },
            0, 1, tol);
        const size_t first = side.segs.size();
        appendFit(side, cut, SegType::Trochoid);
        side.trochoid = static_cast<int>(cut.segments.size());
        if (first > 0 && first < side.segs.size()) side.segs[first].p0 = side.segs[first - 1].p3;
    }
    if (side.segs.empty()) {
        // The space is closed at the tip circle itself: nothing to fit, so the
        // side is a single point where the space's two sides meet.
        const double a0 = std::max(0.0, sp.sigma(ra));
        const Point p{ra * std::cos(a0), ra * std::sin(a0)};
        side.segs = lineSegment(p, p);
        side.types.push_back(SegType::Involute);
    }
    if (hasCut || sp.sigma(Q) <= 1e-9)
        side.segs.back().p3.y = 0;
    else
        side.b = sp.sigma(Q);
    side.rf = length(side.segs.back().p3);
    return side;
}

}  // namespace

int defaultRingCutterTeeth(int N) {
    return std::max(3, std::min(static_cast<int>(roundHalfUp(N / 2.5)), N - 8));
}

std::vector<RingCutter> ringCutters(const InternalInput& in) {
    std::vector<RingCutter> out;
    for (const RingCutter& c : in.cutters)
        if (c.N >= 3 && c.N < in.N && std::isfinite(c.x)) out.push_back(c);
    std::sort(out.begin(), out.end(), [](const RingCutter& p, const RingCutter& q) {
        return p.N != q.N ? p.N < q.N : p.x < q.x;
    });
    // A pinion listed twice (two equal gears on one ring) cuts the same space:
    // it is swept once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // No usable pinion (none listed, or none that fits inside the ring) cuts
    // like a ring that meshes with nothing.
    if (out.empty()) {
        const RingCutter d{defaultRingCutterTeeth(in.N), 0};
        if (d.N < in.N) out.push_back(d);
    }
    return out;
}

InternalProfile internalProfile(const InternalInput& in) {
    InternalProfile p;
    p.kind = "internal";
    p.N = in.N;
    p.m = in.m;
    p.alpha = in.alpha;
    p.x = in.x;
    if (!validInput(in)) return p;

    const int N = in.N;
    const double m = in.m, alpha = in.alpha, x = in.x;
    const double tol = in.tol > 0 ? in.tol : 0.001 * m;
    const double rim = std::isfinite(in.rim) ? std::max(0.0, in.rim) : 2.5;

    Space sp;
    sp.N = N;
    sp.m = m;
    sp.r = m * N / 2;
    sp.rb = sp.r * std::cos(alpha);
    sp.invAlpha = geometry::involute(alpha);
    const double psi0 = (kPi / 2 + 2 * x * std::tan(alpha)) / N;
    const double s = sp.r + m * (1.25 + x);
    const double t = sp.r + m * (x - 1);
    double backlash = in.backlash * m;
    if (backlash > 0) {
        // Backlash widens the spaces; past this the ring's teeth would be cut
        // away altogether. Keep a land of about 0.1·m halfway up the tooth.
        const double rho = (std::max(t, 1.0005 * sp.rb) + s) / 2;
        const double z = std::min(1.0, sp.rb / rho);
        const double invRho = std::sqrt(1 - z * z) / z - std::acos(z);
        const double limit = 2 * sp.r * (kPi / N - 0.05 * m / rho - psi0 - sp.invAlpha + invRho);
        backlash = std::min(backlash, std::max(0.0, limit));
    }
    p.appliedBacklash = backlash;
    p.dPsi = backlash / (2 * sp.r);
    sp.psi = psi0 + p.dPsi;

    double ra = std::max(t, 1.0005 * sp.rb);
    const double inner = s - 0.4 * m;
    if (!sp.toothWideEnough(ra) && inner > ra && sp.toothWideEnough(inner))
        ra = bisectInterval(ra, inner, [&](double rho) { return !sp.toothWideEnough(rho); }).first;
    p.tipTrimmed = ra > t + 1e-9;
    const double corner = 0.15 * m;
    p.pointed = !(sp.sigma(s) * s - corner >= 0.05 * m);

    const SpaceSide side =
        p.pointed ? cutSide(sp, alpha, x, ra, s, tol, ringCutters(in)) : openSide(sp, ra, s, tol);

    // One pitch: the tooth's tip arc, then the space centred on τ.
    const double tau = 2 * kPi / N;
    const double e0 = sp.sigma(ra);
    std::vector<Segment> pitch;
    std::vector<SegType> types;
    auto add = [&](const std::vector<Segment>& segs, SegType type) {
        pitch.insert(pitch.end(), segs.begin(), segs.end());
        types.insert(types.end(), segs.size(), type);
    };
    add(arcSegments(ra, e0, tau - e0), SegType::Tip);
    const auto lower = rotatePath(mirrorY(side.segs), tau);
    pitch.insert(pitch.end(), lower.begin(), lower.end());
    types.insert(types.end(), side.types.begin(), side.types.end());
    if (side.b > 1e-9) add(rotatePath(arcSegments(side.rf, -side.b, side.b), tau), SegType::Root);
    const auto upper = rotatePath(reversePath(side.segs), tau);
    pitch.insert(pitch.end(), upper.begin(), upper.end());
    types.insert(types.end(), side.types.rbegin(), side.types.rend());

    Loop teeth;
    replicateTooth(pitch, types, N, teeth, p.types);
    p.rOut = s + rim * m;
    const Loop rimLoop = arcSegments(p.rOut, 0, -2 * kPi);
    p.outline = teeth;
    p.outline.insert(p.outline.end(), rimLoop.begin(), rimLoop.end());
    p.types.insert(p.types.end(), rimLoop.size(), SegType::Rim);
    p.loops = {std::move(teeth), rimLoop};

    p.r = sp.r;
    p.rb = sp.rb;
    p.ra = ra;
    p.rf = side.rf;
    p.rfNominal = s;
    p.psi = sp.psi;
    p.stats.segmentsPerTooth = static_cast<int>(pitch.size());
    p.stats.totalSegments = static_cast<int>(p.outline.size());
    p.stats.flank = {side.trochoid, side.involute};
    p.stats.maxFitError = side.maxErr;
    return p;
}

}  // namespace tw::geometry
