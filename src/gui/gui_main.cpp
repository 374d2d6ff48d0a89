// The desktop program: a GtkApplication with one main window hosting the
// stage. `toothwright` starts it when no subcommand is given.
#include <glib-unix.h>
#include <gtkmm/application.h>

#include <csignal>
#include <memory>

#include "src/gui/main_window.h"

int main(int argc, char** argv) {
    auto app = Gtk::Application::create("org.toothwright.Desktop",
                                        Gio::APPLICATION_HANDLES_OPEN | Gio::APPLICATION_NON_UNIQUE);
    std::unique_ptr<tw::gui::MainWindow> window;
    auto present = [&](const std::string& path) {
        if (!window) {
            window = std::make_unique<tw::gui::MainWindow>(path);
            app->add_window(*window);
        }
        window->present();
    };
    app->signal_activate().connect([&] { present(""); });
    app->signal_open().connect(
        [&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
            present(files.empty() ? std::string() : files.front()->get_path());
        });
    app->signal_startup().connect([&] {
        app->add_action("quit", [&] {
            if (window) window->hide();
            app->quit();
        });
        app->set_accel_for_action("app.quit", "<Primary>q");
        // A session ending or a `kill` quits the way Quit does, so the last
        // state reaches the autosave slot.
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            g_unix_signal_add(
                sig,
                [](gpointer data) -> gboolean {
                    static_cast<Gtk::Application*>(data)->activate_action("quit");
                    return G_SOURCE_CONTINUE;
                },
                app.get());
    });
    const int status = app->run(argc, argv);
    window.reset();
    return status;
}
