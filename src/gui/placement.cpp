// Saving and restoring the main window's size, position and states between runs.
#include "src/gui/placement.h"

#include <gdkmm/window.h>

#include <algorithm>

#include "app/shell_files.h"
#include "app/user_dirs.h"
#include "model/json_text.h"

namespace tw::gui {

namespace {

// Gives an object in every case: no folder, no file, broken JSON or another JSON type all come
// back as an empty one, so callers can look up keys without checking first.
model::JsonIn readPlacements() {
    const auto path = placementFilePath();
    if (!path) return model::JsonIn::object();
    const auto text = app::loadSessionFile(*path);
    if (!text) return model::JsonIn::object();
    auto json = model::parseJson(*text);
    if (!json || !json->is_object()) return model::JsonIn::object();
    return std::move(*json);
}

int number(const model::JsonIn& j, const char* key, int fallback) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. NaN fails both comparisons and yields the fallback; 640.7 becomes 640.
    return v > -100000 && v < 100000 ? static_cast<int>(v) : fallback;
}

bool flag(const model::JsonIn& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::optional<std::string> placementFilePath() {
    auto folder = app::userConfigFolder();
    if (!folder) return std::nullopt;
    return *folder + "/.window-state.json";
}

void restorePlacement(Gtk::Window& window, const std::string& label) {
    const model::JsonIn all = readPlacements();
    auto it = all.find(label);
    if (it == all.end() || !it->is_object()) return;
    const model::JsonIn& p = *it;
    int minW = 0, minH = 0;
    window.get_size_request(minW, minH);
    const int w = number(p, "width", 0), h = number(p, "height", 0);
    // The size is used only if both sides are positive, and is raised to the window's requested
    // minimum. An unset request reads as -1 and so changes nothing.
    if (w > 0 && h > 0) window.set_default_size(std::max(w, minW), std::max(h, minH));
    if (p.contains("x") && p.contains("y")) window.move(number(p, "x", 0), number(p, "y", 0));
    // A file without the key means a decorated window; a plain flag() would read the absence as
    // false.
    window.set_decorated(!p.contains("decorations") || flag(p, "decorations"));
    // Both take effect when the window is first shown.
    if (flag(p, "maximized")) window.maximize();
    if (flag(p, "fullscreen")) window.fullscreen();
}

void savePlacement(Gtk::Window& window, const std::string& label) {
    const auto path = placementFilePath();
    if (!path) return;
    // The whole file is read again so that entries under other labels survive the write.
    model::JsonIn all = readPlacements();
    model::JsonIn old =
        all.contains(label) && all[label].is_object() ? all[label] : model::JsonIn::object();
    const auto gdk = window.get_window();
    // Before the window is realized there is no GDK window, and it counts as neither maximized nor
    // full-screen.
    const auto state = gdk ? gdk->get_state() : Gdk::WindowState(0);
    const bool maximized = state & Gdk::WINDOW_STATE_MAXIMIZED;
    const bool fullscreen = state & Gdk::WINDOW_STATE_FULLSCREEN;
    // Starting from the old entry carries its size and position over when the block below is
    // skipped.
    model::JsonIn p = old;
    // A maximized or full-screen window keeps the size it had before.
    if (!maximized && !fullscreen) {
        int w = 0, h = 0, x = 0, y = 0;
        window.get_size(w, h);
        window.get_position(x, y);
        p["width"] = w;
        p["height"] = h;
        p["x"] = x;
        p["y"] = y;
    }
    p["maximized"] = maximized;
    p["fullscreen"] = fullscreen;
    p["decorations"] = window.get_decorated();
    all[label] = p;
    (void)app::saveSessionFile(*path, model::writeJson(all, model::JsonLayout::Compact));
}

}  // namespace tw::gui
