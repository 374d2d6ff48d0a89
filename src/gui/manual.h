// The user manual in the desktop program: its own window, and the views of it
// the main window embeds. The web engine is in a module of its own that is
// loaded the first time the manual is shown, so a start that never shows it
// pays nothing for it.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/manual/manual_module.h"

typedef struct _GModule GModule;

namespace tw::gui {

class Manual {
  public:
    explicit Manual(std::string theme);
    ~Manual();
    Manual(const Manual&) = delete;
    Manual& operator=(const Manual&) = delete;

    /// Opens the manual window, or brings it to the front; the error's text when it cannot.
    std::optional<std::string> openWindow();
    bool windowOpen() const { return window_ != nullptr; }
    /// A new view of the manual (embedded: without its own backdrop), or null and the reason.
    GtkWidget* newView(bool embedded, std::string& error);
    /// Every view of the manual follows the program's theme.
    void setTheme(const std::string& theme);
    const std::string& theme() const { return theme_; }

    /// An outside address for the default browser.
    std::function<void(const std::string& url)> openUrl;
    /// Whether the module with the web engine has been loaded (for the start-up check).
    bool loaded() const { return module_ != nullptr; }

  private:
    bool load(std::string& error);
    static void hostOpenUrl(void* data, const char* url);
    static void hostOpenWindow(void* data);

    std::string theme_;
    GModule* module_ = nullptr;
    TwManualNewView newView_ = nullptr;
    TwManualSetTheme setTheme_ = nullptr;
    std::unique_ptr<Gtk::Window> window_;
    std::vector<GtkWidget*> views_;  // weak: each leaves the list when destroyed
};

/// Where the module is looked for: beside the executable, then where it is installed.
std::vector<std::string> manualModulePaths();

}  // namespace tw::gui
