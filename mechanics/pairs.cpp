// Pair engines: how two meshing wheels work together. Each engine sits in its
// own frame (the first gear at the origin, the mate's pitch point on +x) and
// knows where along the line of action the teeth can touch (the contact zone),
// how many tooth pairs share the load on average (the contact ratio) and how
// far the child can turn before a flank touches (the play). They are cheap and
// rebuilt on every layout run.
#include <algorithm>
#include <cmath>

#include "geometry/numeric.h"
#include "mechanics/layout.h"

namespace tw::mechanics {

namespace {

constexpr double kPi = geometry::kPi;

// Distance along the line of action from the tangent point to radius rho.
double D(double rb, double rho) {
    return std::sqrt(std::max(0.0, rho * rho - rb * rb));
}

// An angle reduced into (−π, π].
double reduceAngle(double a) {
    a = std::remainder(a, 2 * kPi);
    if (a <= -kPi) a += 2 * kPi;
    return a;
}

}  // namespace

Point lineOfActionPoint(double rb, double alphaW, double s) {
    const Point T1{rb * std::cos(alphaW), -rb * std::sin(alphaW)};
    return T1 + s * Point{std::sin(alphaW), std::cos(alphaW)};
}

std::vector<ContactPoint> contactPoints(int n, double rb, double psi, double alpha, double alphaW,
                                        double sLo, double sHi, double theta, bool side) {
    std::vector<ContactPoint> out;
    if (n < 1 || !std::isfinite(theta)) return out;
    const double th = side ? theta : -theta;
    const double base = psi + geometry::involute(alpha) + alphaW;
    for (int j = 0; j < n; ++j) {
        const double phi = reduceAngle(th + j * 2 * kPi / n + base);
        const double s = rb * phi;
        if (s < sLo - 1e-9 || s > sHi + 1e-9) continue;
        Point p = lineOfActionPoint(rb, alphaW, s);
        if (!side) p.y = -p.y;
        out.push_back({p, s});
    }
    return out;
}

ExternalEngine externalPair(std::shared_ptr<const geometry::ExternalProfile> g1,
                            std::shared_ptr<const geometry::ExternalProfile> g2) {
    ExternalEngine e;
    const geometry::PairGeometry pg =
        geometry::pairGeometry(g1->N, g2->N, g1->m, g1->alpha, g1->x, g2->x, false);
    e.alpha = g1->alpha;
    e.alphaW = pg.alphaW;
    e.a = pg.a;
    e.meshes = pg.meshes;
    double play = g1->dPsi * g1->rb + g2->dPsi * g2->rb;  // along the line of action, per side
    if (!pg.meshes) {
        // No distance closes the backlash. Bring the wheels together until
        // either a tip reaches the other wheel's root or the line of action
        // gets so short that a tip would leave the mate's involute for its
        // fillet; the flanks then keep the play the thin teeth leave.
        const double rbSum = g1->rb + g2->rb;
        const double reach = std::max(D(g1->rb, g1->ra) + D(g2->rb, g2->rStar),
                                      D(g1->rb, g1->rStar) + D(g2->rb, g2->ra));
        e.a = std::max({rbSum * std::hypot(1.0, reach / rbSum), g1->ra + g2->rf, g2->ra + g1->rf});
        e.alphaW = std::acos(std::min(1.0, rbSum / e.a));
        const double iw = geometry::involute(e.alphaW);
        const double thick = g1->rb * (g1->psi + geometry::involute(g1->alpha) - iw) +
                             g2->rb * (g2->psi + geometry::involute(g2->alpha) - iw);
        const double pb = g1->N > 0 ? 2 * kPi * g1->rb / g1->N : 0;
        play = std::max(0.0, pb / 2 - thick);
    }
    e.L = e.a * std::sin(e.alphaW);
    e.pb = g1->N > 0 ? 2 * kPi * g1->rb / g1->N : 0;
    e.sHi = std::min(D(g1->rb, g1->ra), e.L - D(g2->rb, g2->rStar));
    e.sLo = std::max(D(g1->rb, g1->rStar), e.L - D(g2->rb, g2->ra));
    e.contactRatio = e.pb > 0 ? std::max(0.0, (e.sHi - e.sLo) / e.pb) : 0;
    e.lag = g2->rb > 0 ? play / g2->rb : 0;
    e.g1 = std::move(g1);
    e.g2 = std::move(g2);
    return e;
}

std::vector<ContactPoint> ExternalEngine::contacts(double theta, bool side) const {
    return contactPoints(g1->N, g1->rb, g1->psi, g1->alpha, alphaW, sLo, sHi, theta, side);
}

LineOfAction ExternalEngine::lineOfAction() const {
    const double rb = g1->rb;
    return {lineOfActionPoint(rb, alphaW, 0), lineOfActionPoint(rb, alphaW, L),
            lineOfActionPoint(rb, alphaW, sLo), lineOfActionPoint(rb, alphaW, sHi)};
}

RingEngine ringPair(std::shared_ptr<const geometry::ExternalProfile> p,
                    std::shared_ptr<const geometry::InternalProfile> q, double m, double alpha,
                    double xp, double xr) {
    RingEngine e;
    const geometry::PairGeometry pg = geometry::pairGeometry(p->N, q->N, m, alpha, xp, xr, true);
    e.alpha = alpha;
    e.alphaW = pg.alphaW;
    e.a = pg.a;
    e.meshes = pg.meshes;
    e.L = e.a * std::sin(e.alphaW);
    e.pb = p->N > 0 ? 2 * kPi * p->rb / p->N : 0;
    e.sHi = D(p->rb, p->ra);
    e.sLo = std::max(D(p->rb, p->rStar), D(q->rb, q->ra) - e.L);
    e.contactRatio = e.pb > 0 ? std::max(0.0, (e.sHi - e.sLo) / e.pb) : 0;
    e.gap = p->dPsi * p->rb + q->dPsi * q->rb;
    e.lagRing = q->rb > 0 ? e.gap / q->rb : 0;
    e.lagPinion = p->rb > 0 ? e.gap / p->rb : 0;
    e.pinion = std::move(p);
    e.ring = std::move(q);
    return e;
}

std::vector<ContactPoint> RingEngine::contactsLocal(double theta, bool side) const {
    return contactPoints(pinion->N, pinion->rb, pinion->psi, pinion->alpha, alphaW, sLo, sHi, theta,
                         side);
}

LineOfAction RingEngine::lineOfActionLocal(bool side) const {
    const double rb = pinion->rb;
    LineOfAction l{lineOfActionPoint(rb, alphaW, 0), lineOfActionPoint(rb, alphaW, -L),
                   lineOfActionPoint(rb, alphaW, sLo), lineOfActionPoint(rb, alphaW, sHi)};
    if (!side)
        for (Point* p : {&l.T1, &l.T2, &l.start, &l.end}) p->y = -p->y;
    return l;
}

RackEngine rackPair(std::shared_ptr<const geometry::ExternalProfile> g, double m, double alpha,
                    double body) {
    RackEngine e;
    e.rack = geometry::rackProfile(m, alpha, body);
    e.alpha = alpha;
    e.alphaW = alpha;
    e.a = g->r + g->x * g->m;
    e.pb = g->N > 0 ? 2 * kPi * g->rb / g->N : 0;
    const double sTip =
        (g->r + g->x * g->m - e.rack.ha - g->rb * std::cos(alpha)) / std::sin(alpha);
    e.sHi = D(g->rb, g->ra);
    e.sLo = std::max(D(g->rb, g->rStar), sTip);
    e.L = e.sHi;  // the line of action runs on into the rack without a second tangent point
    e.contactRatio = e.pb > 0 ? (e.sHi - e.sLo) / e.pb : 0;
    e.gear = std::move(g);
    return e;
}

std::vector<ContactPoint> RackEngine::contacts(double theta, bool side) const {
    return contactPoints(gear->N, gear->rb, gear->psi, gear->alpha, alpha, sLo, sHi, theta, side);
}

LineOfAction RackEngine::lineOfAction() const {
    const double rb = gear->rb;
    return {lineOfActionPoint(rb, alpha, 0), lineOfActionPoint(rb, alpha, L),
            lineOfActionPoint(rb, alpha, sLo), lineOfActionPoint(rb, alpha, sHi)};
}

}  // namespace tw::mechanics
