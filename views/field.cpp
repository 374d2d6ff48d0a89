// The numeric field's behaviour: parsing with units, stepping, dragging and
// clamping, all in terms of the getter and setter the panel supplies.
#include "views/field.h"

#include <algorithm>
#include <cmath>

#include "views/panel_texts.h"

namespace tw::views {

namespace mech = tw::mechanics;
using mech::Quantity;

namespace {

// The result is a view into the caller's text, and is empty when the text is all blanks.
std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Differences below this are the same value written twice.
constexpr double kSame = 1e-12;

}  // namespace

// Shift makes the step finer for speed, percent and angle, but coarser for the other quantities.
double builtinStep(Quantity q, mech::UnitSystem system, bool shift) {
    switch (q) {
        case Quantity::Speed:
            return shift ? 0.1 : 1;
        case Quantity::Percent:
            return shift ? 1 : 10;
        case Quantity::Angle:
            return shift ? 1 : 22.5;
        case Quantity::Length:
            if (system == mech::UnitSystem::Imperial) return shift ? 0.625 : 0.0625;
            return shift ? 10 : 1;
        case Quantity::Plain:
            return shift ? 0.1 : 0.01;
        case Quantity::Torque:
        case Quantity::Power:
        case Quantity::Force:
            return shift ? 10 : 1;
    }
    return 1;
}

FieldLogic::FieldLogic(FieldOptions options) : o_(std::move(options)) {}

mech::UnitContext FieldLogic::context() const {
    return o_.context ? o_.context() : mech::UnitContext{};
}

// NaN stands for a missing getter: the text is then blank, and commit takes any finite typed value
// as a change.
double FieldLogic::current() const {
    return o_.get ? o_.get() : std::nan("");
}

std::string FieldLogic::text() const {
    const double v = current();
    if (!std::isfinite(v)) return {};
    std::string text;
    if (o_.view) {
        text = mech::formatNumber(o_.view->toDisplay(v), o_.decimals);
        if (!o_.view->unit.empty()) text += " " + o_.view->unit;
    } else {
        const mech::UnitContext ctx = context();
        text = mech::formatNumber(mech::toDisplay(v, o_.quantity, ctx), o_.decimals);
        const std::string unit = mech::unitLabel(o_.quantity, ctx);
        if (!unit.empty()) text += " " + unit;
    }
    if (o_.suffix) {
        const std::string s = o_.suffix();
        if (!s.empty()) text += " (" + s + ")";
    }
    return text;
}

std::string FieldLogic::tooltip() const {
    if (bad()) return error_;
    return o_.title.empty() ? std::string(texts::kFieldTitle) : o_.title;
}

std::optional<std::string> FieldLogic::disabledReason() const {
    return o_.disabled ? o_.disabled() : std::nullopt;
}

Result<double> FieldLogic::parse(std::string_view typed) const {
    // Without a parenthesis, find gives npos and substr keeps the whole text. Cutting here lets a
    // text that still carries the suffix from text() be read back.
    std::string_view t = typed.substr(0, typed.find('('));  // the suffix is shown, not typed
    t = trim(t);
    if (o_.view) {
        const std::string& unit = o_.view->unit;
        // The view's unit is optional and matched byte for byte at the end: with unit "µm", both
        // "5 µm" and "5" leave "5" for the parser.
        if (!unit.empty() && t.size() >= unit.size() && t.substr(t.size() - unit.size()) == unit)
            t = trim(t.substr(0, t.size() - unit.size()));
        Result<double> r = mech::parseValue(t, Quantity::Plain);
        if (!r) return r;
        return o_.view->fromDisplay(*r);
    }
    return mech::parseValue(t, o_.quantity, context());
}

double FieldLogic::clamp(double v) const {
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2. The limits come
    // afterwards, so a fractional limit can give a fractional result, and the maximum wins if the
    // two cross. NaN passes through, which is why callers test the result before setting.
    if (o_.integer) v = std::floor(v + 0.5);
    if (o_.min) v = std::max(v, o_.min());
    if (o_.max) v = std::min(v, o_.max());
    return v;
}

bool FieldLogic::commit(std::string_view typed, bool shift) {
    if (o_.readOnly) return true;
    Result<double> r = parse(typed);
    if (!r) {
        error_ = r.error();
        return false;
    }
    // Cleared before the comparison, so retyping the current value also removes the bad mark.
    error_.clear();
    const double v = *r;
    // The comparison uses the value before clamping. A NaN current value makes the first test
    // false, so the last one is needed to let a first value in.
    if (std::fabs(v - current()) >= kSame || shift || !std::isfinite(current())) {
        const double c = clamp(v);
        if (std::isfinite(c) && o_.set) o_.set(c, {.shift = shift});
    }
    return true;
}

// The first rule that applies wins: the field's own step, whole numbers, the view, then the unit
// system. The last two add the step in display units and convert back, so the shown number moves
// by a round amount.
double FieldLogic::stepValue(double v, int dir, bool shift) const {
    if (o_.step) return o_.step(v, dir, shift);
    if (o_.integer) return v + dir * (shift ? 10 : 1);
    if (o_.view) {
        const double d = o_.view->toDisplay(v) + dir * builtinStep(Quantity::Plain, {}, shift);
        return o_.view->fromDisplay(d);
    }
    const mech::UnitContext ctx = context();
    const double d =
        mech::toDisplay(v, o_.quantity, ctx) + dir * builtinStep(o_.quantity, ctx.system, shift);
    return mech::fromDisplay(d, o_.quantity, ctx);
}

void FieldLogic::stepBy(int dir, bool shift) {
    if (o_.readOnly) return;
    const double c = clamp(stepValue(current(), dir, shift));
    if (std::isfinite(c) && o_.set) o_.set(c, {.shift = shift});
}

void FieldLogic::press(double x, double y) {
    if (o_.readOnly) return;
    // The starting value is frozen here and each move is measured from it, so rounding does not
    // build up over a drag.
    press_ = Press{x, y, current(), false, std::nullopt};
}

double FieldLogic::dragValue(double dx) const {
    const double start = press_->start;
    // A dragRange that answers none selects stepping below; `drag` is not consulted then.
    if (const std::optional<DragRange> range = o_.dragRange ? o_.dragRange() : o_.drag) {
        const DragRange& r = *range;
        double v = 0;
        if (r.logarithmic) {
            // The floor of 1e-12 keeps the logarithms finite for zero or negative values. With a
            // range of 1 to 100 and a start of 10, t is 0.5; 100 px add 0.25, giving about 31.6.
            const double lo = std::log(std::max(r.min, 1e-12));
            const double hi = std::log(std::max(r.max, 1e-12));
            const double t = (std::log(std::max(start, 1e-12)) - lo) / (hi - lo) + dx / kDragSpan;
            v = std::exp(lo + t * (hi - lo));
        } else {
            // From 5 in a range of 0 to 10, 80 px add 0.2 to 0.5 and give 7. The fraction may
            // leave 0 … 1; only the field's own limits in clamp hold the value.
            const double t = (start - r.min) / (r.max - r.min) + dx / kDragSpan;
            v = r.min + t * (r.max - r.min);
        }
        // Snapping counts multiples from zero, not from r.min, and comes before clamp, so a limit
        // off the grid can still be reached.
        if (r.snap > 0) v = std::round(v / r.snap) * r.snap;
        return clamp(v);
    }
    const int dir = dx < 0 ? -1 : 1;
    // Part steps are dropped: -30 px gives two steps down. They are taken one by one because a
    // step's size may depend on the value it starts from.
    const long steps = static_cast<long>(std::trunc(std::fabs(dx) / kDragStepPx));
    double v = start;
    for (long i = 0; i < steps; ++i) {
        const double next = clamp(stepValue(v, dir, false));
        if (next == v || !std::isfinite(next)) break;  // pinned at a limit: no more steps change it
        v = next;
    }
    return v;
}

bool FieldLogic::move(double x, double y, bool shift) {
    if (!press_) return false;
    if (!press_->dragging) {
        // The threshold counts movement in both directions, though only x changes the value. Once
        // passed it is not tested again, so coming back near the press does not end the drag.
        if (std::hypot(x - press_->x, y - press_->y) < kDragThreshold) return false;
        press_->dragging = true;
    }
    const double dx = (x - press_->x) * (shift ? kDragFine : 1);
    const double v = dragValue(dx);
    // Comparing with the last value sent avoids repeated setter calls, yet still sends the
    // starting value when the pointer returns to it.
    const double last = press_->lastSent.value_or(press_->start);
    if (std::isfinite(v) && v != last) {
        press_->lastSent = v;
        if (o_.set) o_.set(v, {.live = true});
    }
    return true;
}

bool FieldLogic::release() {
    // Read before the reset, since dragging() looks at press_.
    const bool dragged = dragging();
    press_.reset();
    return dragged;
}

}  // namespace tw::views
