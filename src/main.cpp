// The toothwright executable: with a subcommand it runs headless; without one
// (or with just a document to open) it hands over to the desktop program.
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/launch.h"
#include "app/render_command.h"
#include "views/cairo/cairo_canvas.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (tw::app::wantsDesktop(args)) {
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        const std::string selfPath = n > 0 ? std::string(self, static_cast<size_t>(n)) : argv[0];
        // Returns only when the desktop program could not be started.
        const std::string why = tw::app::startDesktop(selfPath, args);
        std::cerr << "toothwright: " << why << '\n';
        return 1;
    }
    // The drawing lives above the application core: the core's `render`
    // command reads and writes the files and calls it.
    tw::app::CliHooks hooks;
    hooks.drawPicture = [](const tw::model::Document& doc, const tw::app::PictureRequest& r) {
        return tw::views::renderPng(doc, {r.width, r.height, r.time, r.select});
    };
    return tw::app::runCli(argc, argv, hooks);
}
