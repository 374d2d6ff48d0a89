// Runs a shell command line and gives back what it printed: the window tests
// start the program this way under a virtual display and read its findings.
#pragma once

#include <cstdio>
#include <string>

namespace tw::testing {

/// Standard output of `command` (its standard error too when the command
/// redirects it); empty when the command cannot be started.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace tw::testing
