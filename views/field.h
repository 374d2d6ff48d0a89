// The numeric field without its toolkit: what a typed text commits, what a
// step or a sideways drag on a stepper gives, how the value is shown and when
// the field is marked bad. The panel's entry widget feeds it keys, texts and
// pointer positions and shows what it answers; tests drive it directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mechanics/units.h"

namespace tw::views {

/// How the setter is called: with Shift held (commit or step), or live from a drag.
struct FieldFlags {
    bool shift = false;
    bool live = false;
};

/// A private display mapping that replaces the unit system (the module shown
/// as diametral pitch, the curve precision in µm).
struct FieldView {
    std::function<double(double)> toDisplay;
    std::function<double(double)> fromDisplay;
    std::string unit;
};

/// The range a sideways drag on a stepper sweeps, in internal units.
struct DragRange {
    double min = 0;
    double max = 1;
    bool logarithmic = false;
    double snap = 0;  // 0: no snap
};

/// A limit fixed or worked out at the moment of use.
using Limit = std::function<double()>;
inline Limit fixedLimit(double v) {
    return [v] { return v; };
}

struct FieldOptions {
    std::string label;
    mechanics::Quantity quantity = mechanics::Quantity::Plain;
    std::function<mechanics::UnitContext()> context;  // metric when absent
    std::optional<FieldView> view;
    bool integer = false;
    Limit min, max;
    int decimals = 4;
    std::function<std::string()> suffix;
    std::function<double(double value, int dir, bool shift)> step;
    std::optional<DragRange> drag;
    std::function<std::optional<DragRange>()>
        dragRange;  // when set, read at each drag instead of `drag`
    bool readOnly = false;
    bool noSteps = false;
    std::function<std::optional<std::string>()> disabled;
    std::string title;  // the field's tooltip; the common one when empty
    std::function<double()> get;
    std::function<void(double, FieldFlags)> set;
};

/// Drag constants: the whole range over 400 px, one step per 12 px without a
/// range, 4 px before a press becomes a drag, Shift ten times finer.
inline constexpr double kDragSpan = 400;
inline constexpr double kDragStepPx = 12;
inline constexpr double kDragThreshold = 4;
inline constexpr double kDragFine = 0.1;

class FieldLogic {
  public:
    explicit FieldLogic(FieldOptions options);

    const FieldOptions& options() const { return o_; }
    mechanics::UnitContext context() const;

    /// The current value as the entry shows it.
    std::string text() const;
    /// The tooltip: the error message while marked bad, else the field's title.
    std::string tooltip() const;
    bool bad() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    /// The reason the field is disabled, if it is.
    std::optional<std::string> disabledReason() const;

    /// The typed text read as a value in internal units, or the parser's message.
    Result<double> parse(std::string_view typed) const;
    /// Enter (or leaving the entry): true when the text was read, false when
    /// the field is now marked bad. The document changes only on a real change
    /// or with Shift.
    bool commit(std::string_view typed, bool shift);
    /// Arrow keys and stepper clicks: one step from the current value, clamped, set.
    void stepBy(int dir, bool shift);
    /// One step from `value` as the options or the built-in steps say (not clamped).
    double stepValue(double value, int dir, bool shift) const;
    /// Integer rounding, then the minimum, then the maximum.
    double clamp(double value) const;

    // A stepper's pointer: press, moves, release. `move` answers true while
    // the press has become a drag; `release` answers true when it ended one,
    // so the click that follows does nothing.
    void press(double x, double y);
    bool move(double x, double y, bool shift);
    bool release();
    bool dragging() const { return press_ && press_->dragging; }

  private:
    struct Press {
        double x = 0, y = 0;
        double start = 0;  // the value at the press
        bool dragging = false;
        std::optional<double> lastSent;
    };
    double current() const;
    double dragValue(double dx) const;

    FieldOptions o_;
    std::string error_;
    std::optional<Press> press_;
};

/// The built-in step in display units: the first or, with Shift, the second step size.
double builtinStep(mechanics::Quantity q, mechanics::UnitSystem system, bool shift);

}  // namespace tw::views
