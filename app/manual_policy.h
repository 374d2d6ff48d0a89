// Where a web view that shows the manual may go. The manual is served under
// the program's own scheme and nothing else is trusted: not the loopback
// address either, since any local program could listen there and put its own
// page into the manual window. Toolkit-free, so the web-view module and the
// tests share one rule.
#pragma once

#include <string>
#include <string_view>

namespace tw::app {

/// The program's own scheme and host for the manual's files.
inline constexpr std::string_view kManualScheme = "toothwright";
inline constexpr std::string_view kManualHost = "manual";
/// The manual page's address, without the query that carries the theme.
inline constexpr std::string_view kManualPage = "toothwright://manual/help.html";

/// What the manual's content security policy allows (sent with every file).
inline constexpr std::string_view kManualContentPolicy =
    "default-src 'self' toothwright:; script-src 'self' toothwright:; "
    "style-src 'self' toothwright: 'unsafe-inline'; img-src 'self' toothwright: data: blob:; "
    "font-src 'self' toothwright: data:; frame-src 'self' toothwright:; "
    "connect-src 'self' toothwright:; object-src 'none'; base-uri 'none'; form-action 'none'";

enum class ManualRoute {
    Load,          // stays in the web view
    Browser,       // refused here, opened in the default browser
    ManualWindow,  // refused here, the manual window opens or comes to the front
    Refuse,        // refused, nothing else happens
};

/// A page load or link navigation in a manual web view.
ManualRoute manualNavigation(std::string_view url);
/// A request to open a new window from a manual web view: never granted.
ManualRoute manualNewWindow(std::string_view url);
/// Whether the address is one of the program's own (its scheme, data, blob, about).
bool isManualInternal(std::string_view url);

/// The manual page in a theme ("light", "blueprint", "dark"; others give
/// "blueprint"), marked when it is shown inside the main window.
std::string manualAddress(std::string_view theme, bool embedded);

}  // namespace tw::app
