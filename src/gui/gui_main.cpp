// The desktop program: a GtkApplication with one main window hosting the
// stage. `toothwright` starts it when no subcommand is given.
#include <gtkmm/application.h>

#include "src/gui/main_window.h"

int main(int argc, char** argv) {
    auto app = Gtk::Application::create("org.toothwright.Desktop",
                                        Gio::APPLICATION_HANDLES_OPEN | Gio::APPLICATION_NON_UNIQUE);
    tw::gui::MainWindow* window = nullptr;
    auto present = [&](const std::string& path) {
        if (!window) {
            window = new tw::gui::MainWindow(path);
            app->add_window(*window);
            window->signal_hide().connect([&] {
                delete window;
                window = nullptr;
            });
        }
        window->present();
    };
    app->signal_activate().connect([&] { present(""); });
    app->signal_open().connect(
        [&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
            present(files.empty() ? std::string() : files.front()->get_path());
        });
    return app->run(argc, argv);
}
