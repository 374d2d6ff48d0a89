// The stage's frame loop with frames slower than the refresh: a window whose
// stage animates without end and takes 40 ms to paint each frame. Once frames
// are coming, it adds an idle handler and prints how many frames were drawn
// before the handler ran ("idle after N frames"), or "starved" when it had
// not run 60 frames later. Run under a virtual display by
// tests/stage_frames_gui_test.cpp.
#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "src/gui/stage_area.h"

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    Gtk::Window window;
    window.set_default_size(320, 200);
    tw::gui::StageArea stage;
    window.add(stage);
    int frames = 0, idleAddedAt = -1;
    bool idleRan = false;
    stage.tick = [](double) { return true; };
    stage.paint = [&](cairo_t*, int, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ++frames;
        if (frames == 3) {
            idleAddedAt = frames;
            Glib::signal_idle().connect_once([&] {
                idleRan = true;
                std::printf("idle after %d frames\n", frames - idleAddedAt);
                Gtk::Main::quit();
            });
        }
        if (!idleRan && idleAddedAt > 0 && frames - idleAddedAt >= 60) {
            std::printf("starved\n");
            Gtk::Main::quit();
        }
    };
    stage.firstSize = [&] { stage.wake(); };
    window.show_all();
    Gtk::Main::run(window);
    std::fflush(stdout);
    return 0;
}
