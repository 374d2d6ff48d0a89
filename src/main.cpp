// The toothwright executable: with a subcommand it runs headless; without one
// it starts the desktop program.
#include "app/cli.h"

int main(int argc, char** argv) { return tw::app::runCli(argc, argv); }
