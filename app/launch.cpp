// Hands the process over to the desktop program when no subcommand is given.
#include "app/launch.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tw::app {

namespace {

constexpr std::array<std::string_view, 7> kSubcommands = {"new",   "check",  "report", "export",
                                                          "share", "import", "render"};

}  // namespace

bool wantsDesktop(const std::vector<std::string>& args) {
    if (args.empty()) return true;
    // Documents to open: the desktop program opens the first and ignores the rest.
    for (const std::string& a : args)
        if (a.empty() || a.front() == '-') return false;
    for (std::string_view s : kSubcommands)
        if (args.front() == s) return false;
    return true;
}

std::string startDesktop(const std::string& selfPath, const std::vector<std::string>& args) {
    const auto slash = selfPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : selfPath.substr(0, slash);
    const std::string target = dir + "/" + kDesktopExecutable;
    std::vector<char*> argv;
    std::string name = kDesktopExecutable;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(target.c_str(), argv.data());
    return "cannot start the desktop program " + target + ": " + std::strerror(errno) + ".";
}

}  // namespace tw::app
