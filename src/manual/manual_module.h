// The manual's web view lives in a module of its own, loaded the first time
// the manual is shown: the web engine's libraries are large, and a start of
// the program that never opens the manual should not map them. The module
// speaks plain C so the loader needs nothing but the symbol names.
#pragma once

#include <gtk/gtk.h>

extern "C" {

/// What a manual view asks of the program that shows it.
struct TwManualHost {
    /// An outside http(s) address, for the default browser.
    void (*openUrl)(void* data, const char* url);
    /// A link or a request for a new window on the manual itself.
    void (*openManualWindow)(void* data);
    void* data;
};

/// A web view that shows the manual in the theme, marked embedded or not.
/// The host is copied; its data must outlive the view.
using TwManualNewView = GtkWidget* (*)(const TwManualHost* host, const char* theme, int embedded);
/// Switches a live manual view to another theme without reloading it.
using TwManualSetTheme = void (*)(GtkWidget* view, const char* theme);

inline constexpr const char* kTwManualNewView = "tw_manual_new_view";
inline constexpr const char* kTwManualSetTheme = "tw_manual_set_theme";
}
