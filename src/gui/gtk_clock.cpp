// Timers as main-loop timeouts; a one-shot timer forgets itself when it fires.
#include "src/gui/gtk_clock.h"

#include <glibmm/main.h>

#include <cmath>

namespace tw::gui {

GtkClock::~GtkClock() {
    for (auto& [id, connection] : timers_) connection.disconnect();
}

double GtkClock::now() const {
    return static_cast<double>(g_get_monotonic_time()) / 1000.0;
}

app::TimerId GtkClock::startTimer(double ms, bool repeat, std::function<void()> fire) {
    const app::TimerId id = nextId_++;
    const auto interval = static_cast<unsigned>(std::max(0.0, std::ceil(ms)));
    timers_[id] = Glib::signal_timeout().connect(
        [this, id, repeat, fire = std::move(fire)] {
            if (!repeat) timers_.erase(id);
            fire();  // may start or cancel timers, this one included
            return repeat && timers_.count(id) > 0;
        },
        interval);
    return id;
}

void GtkClock::cancelTimer(app::TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.disconnect();
    timers_.erase(it);
}

}  // namespace tw::gui
