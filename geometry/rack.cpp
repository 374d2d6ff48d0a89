// Rack outline, window, tooth range and travel wrap. Contact positions and
// margins come from documents a stranger may have written, so every tooth
// count and index that sizes a loop is limited here.
#include "geometry/rack.h"

#include <algorithm>
#include <cmath>

#include "geometry/numeric.h"
#include "model/work_budget.h"

namespace tw::geometry {

namespace {

// Tooth indices stay well inside the range where a double still counts whole
// teeth exactly and (n + ½)·p makes sense.
constexpr double kMaxIndex = 1e15;

// NaN becomes 0, and infinities land on the limits. The clamp has to come before the cast, because
// converting an out-of-range double to an integer is undefined.
long long wholeIndex(double v) {
    if (!(v == v)) return 0;
    return static_cast<long long>(std::clamp(v, -kMaxIndex, kMaxIndex));
}

// The result lies in 1 … kMaxRackTeeth whatever comes in; NaN counts as one tooth and a fraction
// is cut off.
long long toothCount(double v) {
    if (!(v == v)) return 1;
    return static_cast<long long>(std::clamp(v, 1.0, static_cast<double>(kMaxRackTeeth)));
}

}  // namespace

RackProfile rackProfile(double m, double alpha, double body) {
    const double b = (std::isfinite(body) && body > 0) ? body : 3;
    RackProfile r;
    r.m = m;
    r.alpha = alpha;
    r.p = kPi * m;
    r.ha = m;
    r.hf = 1.25 * m;
    r.body = b * m;
    // A tooth is p/4 wide on each side of its centre at y = 0, and the flanks change that by
    // tan(alpha) per unit of height. For m = 1 and 20° this gives wt ≈ 0.421 and wr ≈ 1.240.
    r.wt = kPi * m / 4 - m * std::tan(alpha);
    r.wr = kPi * m / 4 + 1.25 * m * std::tan(alpha);
    return r;
}

RackOutline RackProfile::outline(long long i, long long j) const {
    i = std::clamp<long long>(i, -static_cast<long long>(kMaxIndex),
                              static_cast<long long>(kMaxIndex));
    // i is limited first, so this sum cannot overflow. A j below i still gives one tooth.
    j = std::clamp(j, i, i + kMaxRackTeeth - 1);

    // Past arctan(π/5) the flanks of neighbouring teeth cross above the root
    // line, and past arctan(π/4) the two flanks of a tooth cross below its tip;
    // the outline then stops where they meet, so it never crosses itself.
    const double t = std::max(0.0, std::tan(alpha));
    double yTop = ha, wTop = wt, yBot = -hf, wBot = wr;
    // The half width at height y is p/4 − y·t, which is 0 at y = p/4/t. With m = 1 and 45° the tip
    // drops from 1 to about 0.785.
    if (wt < 0) {
        yTop = p / 4 / t;
        wTop = 0;
    }
    if (wr > p / 2) {
        yBot = -p / 4 / t;
        wBot = p / 2;
    }

    RackOutline out;
    const auto teeth = static_cast<size_t>(j - i + 1);
    model::budget::charge(model::budget::Work::RackTeeth, teeth);
    out.segs.reserve(4 * teeth + 4);
    out.types.reserve(4 * teeth + 4);
    Point cur{i * p, -hf - body};
    auto to = [&](Point next, SegType type) {
        out.segs.push_back(lineSegment(cur, next)[0]);
        out.types.push_back(type);
        cur = next;
    };
    const double xL = i * p, xR = (j + 1) * p;
    to({xL, -hf}, SegType::Rim);
    for (long long n = i; n <= j; ++n) {
        const double c = (n + 0.5) * p;
        // With wBot = p/2 this root piece shrinks to nothing between teeth but is still added,
        // which keeps four segments per tooth.
        to({c - wBot, yBot}, SegType::Root);
        to({c - wTop, yTop}, SegType::Line);
        to({c + wTop, yTop}, SegType::Tip);
        to({c + wBot, yBot}, SegType::Line);
    }
    to({xR, -hf}, SegType::Root);
    to({xR, -hf - body}, SegType::Rim);
    to({xL, -hf - body}, SegType::Rim);
    return out;
}

std::string_view rackModeName(RackMode mode) {
    return model::word(mode);
}

RackMode rackModeFromName(std::string_view display) {
    return model::fromWord<RackMode>(display).value_or(RackMode::Fade);
}

RackWindow rackWindow(const RackWindowInput& in) {
    const double p = in.pitch;
    RackWindow w;
    w.mode = in.mode;
    // lo and hi start at 0, so 0 stays inside the window even when every contact lies to one side.
    for (double c : in.contacts) {
        if (!std::isfinite(c)) continue;
        w.lo = std::min(w.lo, c);
        w.hi = std::max(w.hi, c);
    }
    double R = 0;
    for (double r : in.tipRadii)
        if (std::isfinite(r)) R = std::max(R, r);
    w.autoMargin = R + p;
    w.margin = (in.endMargin && std::isfinite(*in.endMargin)) ? std::max(0.0, *in.endMargin)
                                                              : w.autoMargin;
    if (w.mode == RackMode::Length) {
        // The rack is centred on the contacts to the nearest whole pitch: p = 2, contacts 0 … 12
        // and 16 teeth give k0 = 3 − 8 = −5, a stretch from −10 to 22.
        const long long T = toothCount(roundHalfUp(in.teeth));
        const long long k0 =
            wholeIndex(roundHalfUp((w.lo + w.hi) / (2 * p) - static_cast<double>(T) / 2));
        w.k0 = k0;
        w.x0 = static_cast<double>(k0) * p;
        w.x1 = static_cast<double>(k0 + T) * p;
        w.teeth = T;
    } else {
        w.x0 = w.lo - w.margin;
        w.x1 = w.hi + w.margin;
        // The small addend keeps an exact multiple of the pitch from losing a tooth to rounding.
        // Limiting the count leaves x0 and x1 as they are.
        w.teeth = toothCount(std::floor((w.x1 - w.x0) / p + 1e-9));
    }
    return w;
}

ToothRange rackToothRange(const RackWindow& w, double pitch, double shift) {
    const long long teeth = toothCount(static_cast<double>(w.teeth));
    if (w.mode == RackMode::Length) {
        const long long k0 = wholeIndex(static_cast<double>(w.k0.value_or(0)));
        return {k0, k0 + teeth - 1};
    }
    // Centres the teeth on the window once shifted: for −5 … 15, p = 2, shift 3 and 10 teeth, k =
    // 1 − 5 = −4.
    const long long k = wholeIndex(
        roundHalfUp(((w.x0 + w.x1) / 2 - shift) / pitch - static_cast<double>(teeth) / 2));
    return {k, k + teeth - 1};
}

double wrapRackTravel(const RackWindow& w, double pitch, double travel) {
    if (w.mode != RackMode::Length) return travel;
    const double p = pitch;
    // At travel A the right end is one pitch beyond hi, and at B the left end is one pitch before
    // lo. The wrap period is the whole pitches that fit between them, or the rack's full length
    // when none fits.
    const double A = w.hi + p - w.x1;
    const double B = w.lo - p - w.x0;
    const double n = std::floor((B - A) / p + 1e-9);
    const double P = n >= 1 ? n * p : static_cast<double>(w.teeth) * p;
    if (!(P > 0) || !std::isfinite(P) || !std::isfinite(travel)) return travel;
    const double C = (A + B) / 2;
    double d = std::fmod(travel - C + P / 2, P);
    // fmod keeps the sign of its first argument, so a negative remainder moves up one period;
    // rounding can then give exactly P, which counts as 0.
    if (d < 0) d += P;
    if (d >= P) d = 0;
    return C + d - P / 2;
}

}  // namespace tw::geometry
