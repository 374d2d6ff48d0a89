// Time as the controller sees it: a monotonic clock in milliseconds and
// timers that call back on the user interface's thread. The desktop program
// backs it with the toolkit's main loop; tests and benchmarks use ManualClock,
// which moves only when told to, so undo merging, the autosave delay and the
// view poll can be checked to the millisecond.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace tw::app {

/// Names a running timer; 0 names none.
using TimerId = std::uint64_t;

class Clock {
  public:
    virtual ~Clock() = default;
    /// Milliseconds since some fixed moment; never goes back.
    virtual double now() const = 0;
    /// Calls `fire` once after `ms`, or every `ms` when `repeat` is set.
    virtual TimerId startTimer(double ms, bool repeat, std::function<void()> fire) = 0;
    /// Stops a timer; unknown or finished ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;
};

/// A clock that stands still until advanced; due timers fire in time order.
class ManualClock : public Clock {
  public:
    explicit ManualClock(double startMs = 0) : now_(startMs) {}

    double now() const override { return now_; }
    TimerId startTimer(double ms, bool repeat, std::function<void()> fire) override;
    void cancelTimer(TimerId id) override;

    /// Moves the clock forward by `ms`, firing every timer that falls due on the way.
    void advance(double ms);
    /// Timers waiting to fire.
    std::size_t pendingTimers() const { return timers_.size(); }

  private:
    struct Timer {
        double due = 0;
        double period = 0;  // 0 for a one-shot timer
        std::function<void()> fire;
    };
    double now_;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
};

}  // namespace tw::app
