// Drives the manual's web-view module the way the program does (loaded with
// GModule, one view with a host) and tries every way out of the manual: a
// contents link, an outside link, a local server, a local file, windows
// opened by script, and requests made by script. It prints what happened, one
// line per event; tests/gui/manual_probe.py judges the lines.
#include <gmodule.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "src/manual/manual_module.h"

namespace {

// Set by the load-changed handler and read by main's wait loop. The handler runs from main context
// iterations on the same thread, so a plain bool is enough. It stays true after the first page,
// which is why later steps wait a fixed time instead.
bool finished = false;

// Flushes after each line, since stdout into a pipe is block-buffered: the reader gets an event
// when it happens, and the lines already printed survive a crash.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Stands in for the host's browser: nothing is opened, the address is only printed, so a refused
// step shows up as a missing open-url line.
void openUrl(void*, const char* url) {
    say(std::string("open-url ") + url);
}
void openWindow(void*) {
    say("open-manual-window");
}

// Keeps the page running for about ms milliseconds. The iteration must not block (FALSE), or a
// quiet page could hold the call past the deadline; the 2 ms sleep keeps the loop from spinning.
// The clock counts microseconds, so 500 becomes 500,000, multiplied in 64 bits.
void pump(int ms) {
    const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
    while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
}

// Makes the asynchronous script call look synchronous by running the main context until the
// callback sets done. A script that throws gives "error: " and the message as its value, so a
// failed step still prints a line.
std::string evaluate(WebKitWebView* view, const std::string& script) {
    struct Wait {
        bool done = false;
        std::string value;
    } wait;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            GError* error = nullptr;
            // The finish call hands over a reference and jsc_value_to_string a new string, so both
            // are released here. A null value means failure, with the reason in error.
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                w->value = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                w->value = std::string("error: ") + (error ? error->message : "?");
                if (error) g_error_free(error);
            }
            w->done = true;
        },
        &wait);
    const gint64 end = g_get_monotonic_time() + 10'000'000;
    while (!wait.done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    return wait.value;
}

void sayUri(WebKitWebView* view, const char* step) {
    const char* uri = webkit_web_view_get_uri(view);
    say(std::string("uri ") + step + " " + (uri ? uri : ""));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tw_manual_probe MODULE THEME LOCAL-URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GModule* module = g_module_open(argv[1], G_MODULE_BIND_LOCAL);
    gpointer make = nullptr, setTheme = nullptr;
    // The order matters: without a module the lookups are skipped, and both pointers are filled
    // before anything is called through them. The names come from the module's own header, so
    // probe and module agree on them.
    if (!module || !g_module_symbol(module, kTwManualNewView, &make) ||
        !g_module_symbol(module, kTwManualSetTheme, &setTheme)) {
        std::fprintf(stderr, "no module: %s\n", g_module_error());
        return 1;
    }
    // Serves both as a whole address and as a prefix to which "fetch", "image" and "script" are
    // appended, so it has to end in a slash for these to be paths of their own.
    const std::string local = argv[3];
    // Lives in main's frame, so the pointer given to the view stays valid until after the window
    // is destroyed at the end.
    const TwManualHost host{openUrl, openWindow, nullptr};
    GtkWidget* widget = reinterpret_cast<TwManualNewView>(make)(&host, argv[2], 0);
    auto* view = WEBKIT_WEB_VIEW(widget);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show_all(window);
    // Connected before the first main context iteration here, so the end of the load is not
    // missed. The + turns the lambda into the plain function pointer G_CALLBACK needs.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED) finished = true;
                     }),
                     nullptr);
    const gint64 end = g_get_monotonic_time() + 30'000'000;
    while (!finished && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    sayUri(view, "loaded");
    say("classes " + evaluate(view, "document.documentElement.className"));
    // Gives "false" when no style sheet is attached, otherwise the number of its rules, so an
    // empty sheet shows as 0.
    say("style-sheet " + evaluate(view,
                                  "String(document.styleSheets.length > 0 && "
                                  "document.styleSheets[0].cssRules.length)"));
    // An image that failed to load also counts as complete, but its natural width is 0; both
    // conditions are needed to count the drawn ones. Seven drawn out of seven prints 7/7.
    say("figures " +
        evaluate(view,
                 "(function(){var n=0,a=document.images;for(var i=0;i<a.length;i++)"
                 "if(a[i].complete&&a[i].naturalWidth>0)n++;return n+'/'+a.length;})()"));

    // The program's theme changes while the page shows; unknown names give the default.
    reinterpret_cast<TwManualSetTheme>(setTheme)(widget, "light");
    say("retheme " + evaluate(view, "document.documentElement.className"));
    // If this name were pasted into a script as it stands, its quote would end the string and the
    // alert would run. The class name read back shows which theme was applied instead.
    reinterpret_cast<TwManualSetTheme>(setTheme)(widget, "');alert(1);('");
    say("retheme-unknown " + evaluate(view, "document.documentElement.className"));

    evaluate(view, "document.querySelector('nav a').click()");
    pump(500);
    sayUri(view, "contents");
    say("scrolled " + evaluate(view, "String(window.scrollY > 0)"));

    evaluate(view, "document.querySelector('main a[href^=\"http\"]').click()");
    pump(800);
    sayUri(view, "outside-link");

    webkit_web_view_load_uri(view, local.c_str());
    pump(1500);
    sayUri(view, "local-server");

    webkit_web_view_load_uri(view, "file:///etc/passwd");
    pump(1500);
    sayUri(view, "local-file");

    // The void operator makes the script's result undefined instead of a window object. The first
    // address is relative and resolves against the page, the second is an outside one, so both
    // kinds of new window are tried.
    evaluate(view, "void window.open('help.html')");
    pump(500);
    evaluate(view, "void window.open('https://example.org/opened')");
    pump(500);
    // Requests a page's script could make: all refused by the content policy.
    evaluate(view, "fetch('" + local +
                       "fetch').catch(function(){}); "
                       "new Image().src='" +
                       local +
                       "image'; "
                       "var s=document.createElement('script'); s.src='" +
                       local +
                       "script'; "
                       "document.head.appendChild(s); void 0");
    // The three requests run on after the script returns; the wait gives them time to reach the
    // local server if they were let through.
    pump(1500);
    sayUri(view, "end");
    say("done");
    gtk_widget_destroy(window);
    return 0;
}
