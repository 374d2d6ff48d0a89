// The desktop program: one GtkApplication instance per user session. The
// first launch builds the menu, creates the main window hidden and starts the
// user interface; a later launch hands its arguments and working folder to the
// first one over the session bus and exits.
#include <giomm/applicationcommandline.h>
#include <glib-unix.h>
#include <glibmm/convert.h>
#include <gtkmm/application.h>
#include <gtkmm/selectiondata.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell_files.h"
#include "src/gui/gtk_shell.h"
#include "src/gui/main_window.h"
#include "src/gui/placement.h"
#include "src/gui/shell_glue.h"
#include "src/gui/stage_choice.h"
#include "src/gui/startup_trace.h"

namespace {

constexpr const char* kMainLabel = "main";

// The arguments after the program's name, made absolute against the folder
// the launch was made from, bytes as the system gave them.
std::vector<std::string> documentArguments(const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
    int argc = 0;
    char** argv = line->get_arguments(argc);
    const std::string cwd = line->get_cwd();
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) paths.push_back(tw::app::absolutePath(argv[i], cwd));
    g_strfreev(argv);
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    tw::gui::traceStep("main");
    // GDK sets up GLX for every display it opens to choose its visuals, and
    // that loads the GL driver: on a machine without a graphics card that is
    // the software rasterizer with its compiler, about a third of the
    // processor time before the first frame and 50 MB. Only the stage's GL
    // area needs GDK's GL (the 3D view makes its own off-screen context the
    // first time 3D is shown), and GDK cannot turn it on later, so it is left
    // on only where the stage may be drawn by GL: forced, or a machine with a
    // render node. The setting is taken when GTK starts and dropped again
    // right after, so programs we launch do not inherit it; a GDK_GL the user
    // set is left alone.
    const bool quietGl =
        !g_getenv("GDK_GL") &&
        !tw::gui::stageMayUseGl(g_getenv("TOOTHWRIGHT_STAGE"), g_getenv("TOOTHWRIGHT_NO_GL"));
    if (quietGl) g_setenv("GDK_GL", "disable", true);
    auto app =
        Gtk::Application::create("org.toothwright.Desktop", Gio::APPLICATION_HANDLES_COMMAND_LINE);
    app->signal_startup().connect(
        [quietGl] {
            if (quietGl) g_unsetenv("GDK_GL");
        },
        true);
    std::unique_ptr<tw::gui::MainWindow> window;
    std::unique_ptr<tw::gui::GtkShell> shell;
    std::unique_ptr<tw::gui::ShellGlue> glue;

    app->signal_command_line().connect(
        [&](const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
            const auto paths = documentArguments(line);
            if (window) {  // a second launch
                shell->raise();
                shell->offerArguments(paths);
                return 0;
            }
            tw::gui::traceStep("toolkit ready");
            window = std::make_unique<tw::gui::MainWindow>();
            tw::gui::traceStep("window built");
            window->signal_map_event().connect([](GdkEventAny*) {
                tw::gui::traceStep("mapped");
                return false;
            });
            tw::gui::restorePlacement(*window, kMainLabel);
            app->add_window(*window);
            shell = std::make_unique<tw::gui::GtkShell>(*app.operator->(), *window);
            shell->buildMenu();
            shell->openHelpWindow = [&] { return window->manual().openWindow(); };
            window->manual().openUrl = [&](const std::string& url) {
                shell->call(tw::app::cmd::kOpenUrl, tw::model::JsonIn{{"url", url}},
                            [](tw::app::ShellResult) {});
            };
            window->closeRequested = [&] { shell->closeRequest(); };
            shell->beforeQuit = [&] {
                tw::gui::savePlacement(*window, kMainLabel);
                window->controller().windowHidden();  // the autosave slot keeps the last state
            };
            // Documents dropped on the window.
            window->drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_ALL,
                                  Gdk::ACTION_COPY);
            window->signal_drag_data_received().connect(
                [&](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data,
                    guint, guint) {
                    std::vector<std::string> dropped;
                    for (const auto& uri : data.get_uris()) {
                        try {
                            dropped.push_back(Glib::filename_from_uri(uri));
                        } catch (const Glib::Error&) {
                        }
                    }
                    shell->offerArguments(dropped);
                });
            shell->offerArguments(paths);
            shell->startWatchdog();
            glue = std::make_unique<tw::gui::ShellGlue>(*window, *shell);
            glue->start();
            tw::gui::traceStep("started");
            return 0;
        },
        false);

    // A session ending or a `kill` ends the program without questions, but
    // the last state still reaches the autosave slot, as on Quit.
    std::function<void()> onSignal = [&] {
        if (shell && shell->beforeQuit) shell->beforeQuit();
        app->quit();
    };
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            sig,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            &onSignal);
    const int status = app->run(argc, argv);
    glue.reset();
    shell.reset();
    window.reset();
    return status;
}
