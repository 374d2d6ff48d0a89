// The command-line tool: new, check, report, export, share, import.
#pragma once

namespace tw::app {

/// Runs the command line; returns the process exit status.
int runCli(int argc, char** argv);

}  // namespace tw::app
