// The controller's clocks: the manual clock that tests and benchmarks move by hand.
#include "app/clock.h"

#include <algorithm>
#include <limits>

namespace tw::app {

TimerId ManualClock::startTimer(double ms, bool repeat, std::function<void()> fire) {
    // A repeating timer of no period would fire forever within one advance.
    const double delay = std::max(ms, repeat ? 1.0 : 0.0);
    const TimerId id = nextId_++;
    timers_[id] = Timer{now_ + delay, repeat ? delay : 0, std::move(fire)};
    return id;
}

void ManualClock::cancelTimer(TimerId id) {
    timers_.erase(id);
}

void ManualClock::advance(double ms) {
    const double end = now_ + std::max(ms, 0.0);
    for (;;) {
        // The earliest due timer; on a tie the one started first.
        TimerId next = 0;
        double due = std::numeric_limits<double>::infinity();
        for (const auto& [id, t] : timers_)
            if (t.due < due) {
                due = t.due;
                next = id;
            }
        if (next == 0 || due > end) break;
        now_ = std::max(now_, due);
        auto it = timers_.find(next);
        // The callback may start or cancel timers, this one included: run a copy.
        std::function<void()> fire = it->second.fire;
        if (it->second.period > 0) {
            it->second.due += it->second.period;
        } else {
            timers_.erase(it);
        }
        fire();
    }
    now_ = end;
}

}  // namespace tw::app
