// The toothwright executable: with a subcommand it runs headless; without one
// it starts the desktop program.
#include "app/cli.h"
#include "views/cairo_render_command.h"

int main(int argc, char** argv) {
    tw::app::CliHooks hooks;
    hooks.render = tw::views::runRender;
    return tw::app::runCli(argc, argv, hooks);
}
