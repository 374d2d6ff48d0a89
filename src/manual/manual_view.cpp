// The manual's web view: the built-in files served under the program's own
// scheme, every navigation checked against the manual's rule, windows never
// opened by the page, nothing stored on disk and nothing asked of the network.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "app/manual_policy.h"
#include "src/manual/manual_module.h"

namespace {

using tw::app::ManualRoute;

// Two plain C entry points build a manual view and restyle a live one, and the rest are the WebKit
// callbacks behind them. Views share one web context, whose scheme handler answers page, style and
// image requests from GResource data. A navigation or new-window request is turned into a
// ManualRoute, which either lets the page load, calls back into the host program or drops the
// request. The host record those callbacks use hangs on the view itself, so it has to be attached
// before the first load starts.
constexpr const char* kResourceRoot = "/org/toothwright/manual";
constexpr const char* kLogDomain = "toothwright-manual";

// The suffix match is case-sensitive, so "/a.PNG" falls through to application/octet-stream.
// serveFile also sends nosniff, so a new kind of manual file needs its suffix added here.
const char* mimeType(const std::string& path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (path.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

// Serves "toothwright://manual/{path}" from the compiled-in files.
void serveFile(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "request %s", uri);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    GBytes* bytes = nullptr;
    // A path with ".." anywhere is turned down, even inside a name such as "/a..b.html". Refused
    // requests leave bytes null and share the not-found answer below with names missing from the
    // resources.
    if (tw::app::isManualInternal(uri) && path.find("..") == std::string::npos) {
        // The root has no trailing slash because the path brings its own: "/style.css" becomes
        // "/org/toothwright/manual/style.css". An empty path or "/" opens help.html.
        const std::string name =
            kResourceRoot + (path.empty() || path == "/" ? "/help.html" : path);
        bytes = g_resources_lookup_data(name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    }
    if (!bytes) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the manual", uri);
        // WebKit copies the error, so it is still freed here.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream keeps its own reference to the bytes and the response one to the stream. The
    // unrefs at the end therefore drop only this function's shares, even if WebKit is still
    // reading.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, mimeType(path));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(tw::app::kManualContentPolicy).c_str());
    soup_message_headers_append(headers, "Content-Type", mimeType(path));
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// One context for every manual view: its own scheme, nothing kept on disk, no
// network guesses ahead of time.
WebKitWebContext* manualContext() {
    // Built on the first call and kept for the life of the process, so the scheme is registered
    // once however many views are opened.
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(c, tw::app::kManualScheme.data(), serveFile, nullptr,
                                               nullptr);
        // WebKit then treats the scheme as it does https, for example when it checks for mixed
        // content.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
        webkit_security_manager_register_uri_scheme_as_secure(security,
                                                              tw::app::kManualScheme.data());
        return c;
    }();
    return context;
}

// Null when no record was attached under this key. The view owns the record, so callers must not
// free or keep it.
TwManualHost* hostOf(WebKitWebView* view) {
    return static_cast<TwManualHost*>(g_object_get_data(G_OBJECT(view), "tw-host"));
}

// Load and Refuse do nothing here, and a callback the host left null turns its route into a no-op.
void follow(WebKitWebView* view, ManualRoute route, const char* uri) {
    const TwManualHost* host = hostOf(view);
    if (!host) return;
    if (route == ManualRoute::Browser && host->openUrl) host->openUrl(host->data, uri);
    if (route == ManualRoute::ManualWindow && host->openManualWindow)
        host->openManualWindow(host->data);
}

// With no default case, the compiler can warn when a route is added without a name; the last
// return covers values outside the enum.
const char* routeName(ManualRoute route) {
    switch (route) {
        case ManualRoute::Load:
            return "load";
        case ManualRoute::Browser:
            return "browser";
        case ManualRoute::ManualWindow:
            return "manual window";
        case ManualRoute::Refuse:
            return "refused";
    }
    return "refused";
}

gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type, gpointer) {
    // This must come before the cast below, since a response decision is not a navigation
    // decision. FALSE leaves it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // only our own files get here
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The routing functions and the log's %s both need a real string.
    if (!uri) uri = "";
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const ManualRoute route =
        newWindow ? tw::app::manualNewWindow(uri) : tw::app::manualNavigation(uri);
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%s %s: %s", newWindow ? "new window" : "navigation", uri,
          routeName(route));
    // A new-window request is ignored even when its route is Load, and follow then does nothing
    // with it.
    if (route == ManualRoute::Load && !newWindow) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    follow(view, route, uri);
    return TRUE;
}

// A window asked for by script (window.open) arrives here: it is never made.
GtkWidget* createWindow(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri) follow(view, tw::app::manualNewWindow(uri), uri);
    return nullptr;
}

// Every resource the page asks for, for anyone checking what the manual loads
// (G_MESSAGES_DEBUG=toothwright-manual).
void resourceStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "resource %s", webkit_web_resource_get_uri(resource));
}

// No permission the page could ask for is granted (location, camera, notifications).
gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // TRUE marks the request as handled, so WebKit's default handler does not run after the
    // denial.
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

extern "C" {

// Loaders find this by the exact name in kTwManualNewView, so the two must change together. The
// view comes back with a floating reference, which the container it is added to takes over.
__attribute__((visibility("default"))) GtkWidget* tw_manual_new_view(const TwManualHost* host,
                                                                     const char* theme,
                                                                     int embedded) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    // This stops windows a script opens without a user's action; those that follow a click still
    // reach createWindow.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // A page of text and line drawings: drawn on the CPU, so the manual shows
    // the same on every machine, also where the GPU cannot be shared.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The context can only be set at construction, so it is passed as a property here.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", manualContext(),
                                              "settings", settings, nullptr));
    g_object_unref(settings);
    // Zeroed first, so a null host gives a view whose outside links do nothing. The record is
    // freed with the view, but what its data points to is not.
    auto* copy = g_new0(TwManualHost, 1);
    if (host) *copy = *host;
    g_object_set_data_full(G_OBJECT(view), "tw-host", copy, g_free);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(createWindow), nullptr);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(resourceStarted), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refusePermission), nullptr);

    // Loading comes last so that the first navigation already passes through decidePolicy.
    webkit_web_view_load_uri(view,
                             tw::app::manualAddress(theme ? theme : "", embedded != 0).c_str());
    return GTK_WIDGET(view);
}

__attribute__((visibility("default"))) void tw_manual_set_theme(GtkWidget* widget,
                                                                const char* theme) {
    if (!WEBKIT_IS_WEB_VIEW(widget) || !theme) return;
    // "light" and "dark" pass through; any other word, such as "sepia" or an empty one, becomes
    // "blueprint".
    const std::string known =
        std::strcmp(theme, "light") == 0 || std::strcmp(theme, "dark") == 0 ? theme : "blueprint";
    // The page's own function, called with a fixed word: the name is never pasted as script.
    const std::string script = "window.twSetTheme && window.twSetTheme('" + known + "')";
    // The call returns before the script has run, and with no callback its result is dropped. The
    // && in the script makes a page without twSetTheme a quiet no-op.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}
}
