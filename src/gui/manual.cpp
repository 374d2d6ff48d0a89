// Loading the manual's module, and the manual window.
#include "src/gui/manual.h"

#include <glibmm/main.h>
#include <gmodule.h>
#include <gtkmm/widget.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace tw::gui {

namespace {

// Finds the manual's module on disk, loads it when a view is first asked for, and builds views
// through the two functions it exports. Both the manual window and the embedded sheet get their
// page from newView, which calls load first, so module_, newView_ and setTheme_ are set together
// or stay null. A view stays in views_ until its destroy signal, which is how setTheme reaches the
// live ones. Calls coming back from a view carry the Manual as their data pointer.
constexpr const char* kModuleName = "toothwright-manual.so";

std::string executableFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminating null, so the string is built from the returned length; a failed
    // call gives an empty folder and so no paths to try.
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

std::vector<std::string> manualModulePaths() {
    const std::string folder = executableFolder();
    if (folder.empty()) return {};
    return {folder + "/" + kModuleName, folder + "/" TW_MANUAL_MODULE_RELDIR "/" + kModuleName};
}

Manual::Manual(std::string theme) : theme_(std::move(theme)) {}

Manual::~Manual() {
    // Destroying the window destroys its view, whose handler edits views_. That member would be
    // gone first if the window were left to the implicit destruction.
    window_.reset();
    // The module stays mapped: the web engine keeps threads of its own that
    // run its code until the process ends.
}

bool Manual::load(std::string& error) {
    if (module_) return true;
    std::string tried;
    for (const std::string& path : manualModulePaths()) {
        // An unreadable path is passed over, but a readable file that fails to load ends the
        // search with its error.
        if (::access(path.c_str(), R_OK) != 0) continue;
        GModule* m = g_module_open(path.c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LOCAL));
        if (!m) {
            error = std::string("the manual could not be loaded: ") + g_module_error();
            return false;
        }
        gpointer make = nullptr, theme = nullptr;
        if (!g_module_symbol(m, kTwManualNewView, &make) ||
            !g_module_symbol(m, kTwManualSetTheme, &theme)) {
            error = "the manual module is not of this program";
            g_module_close(m);
            return false;
        }
        // After this g_module_close no longer unloads the module, so it comes after the symbol
        // check, whose failure path closes it.
        g_module_make_resident(m);
        module_ = m;
        newView_ = reinterpret_cast<TwManualNewView>(make);
        setTheme_ = reinterpret_cast<TwManualSetTheme>(theme);
        return true;
    }
    error = "the manual is not installed";
    return false;
}

void Manual::hostOpenUrl(void* data, const char* url) {
    auto* self = static_cast<Manual*>(data);
    if (self->openUrl && url) self->openUrl(url);
}

void Manual::hostOpenWindow(void* data) {
    auto* self = static_cast<Manual*>(data);
    // Not inside the web view's own signal: the window may be the one asking.
    Glib::signal_idle().connect_once([self] { (void)self->openWindow(); });
}

GtkWidget* Manual::newView(bool embedded, std::string& error) {
    if (!load(error)) return nullptr;
    const TwManualHost host{&Manual::hostOpenUrl, &Manual::hostOpenWindow, this};
    GtkWidget* view = newView_(&host, theme_.c_str(), embedded ? 1 : 0);
    if (!view) {
        error = "the manual view could not be made";
        return nullptr;
    }
    views_.push_back(view);
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         auto& list = static_cast<Manual*>(data)->views_;
                         list.erase(std::remove(list.begin(), list.end(), w), list.end());
                     }),
                     this);
    return view;
}

std::optional<std::string> Manual::openWindow() {
    if (window_) {
        window_->deiconify();
        window_->present();
        return std::nullopt;
    }
    std::string error;
    GtkWidget* view = newView(false, error);
    if (!view) return error;
    auto window = std::make_unique<Gtk::Window>();
    window->set_title("Toothwright Manual");
    window->set_default_size(960, 820);
    window->set_size_request(480, 400);
    window->set_role("help");
    gtk_container_add(GTK_CONTAINER(window->gobj()), view);
    gtk_widget_show(view);
    // Closing closes at once; the next request makes the window again.
    window->signal_hide().connect([this] {
        Glib::signal_idle().connect_once([this] {
            // The wait lets the hide signal return before its window is destroyed. If openWindow
            // has presented the window again in the meantime, it is visible and stays.
            if (window_ && !window_->get_visible()) window_.reset();
        });
    });
    window_ = std::move(window);
    window_->present();
    return std::nullopt;
}

void Manual::setTheme(const std::string& theme) {
    if (theme == theme_) return;
    // Remembered even before the module is loaded: newView passes it to the views made later.
    theme_ = theme;
    if (!setTheme_) return;
    for (GtkWidget* view : views_) setTheme_(view, theme_.c_str());
}

}  // namespace tw::gui
