// The controller's clock on the GTK main loop: monotonic time and timers as
// main-loop timeouts, so timers and frames never overlap.
#pragma once

#include <sigc++/connection.h>

#include <map>

#include "app/clock.h"

namespace tw::gui {

class GtkClock final : public app::Clock {
  public:
    ~GtkClock() override;
    double now() const override;
    app::TimerId startTimer(double ms, bool repeat, std::function<void()> fire) override;
    void cancelTimer(app::TimerId id) override;

  private:
    app::TimerId nextId_ = 1;
    std::map<app::TimerId, sigc::connection> timers_;
};

}  // namespace tw::gui
