// The per-user folders of the freedesktop.org base-directory rules.
#include "app/user_dirs.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace tw::app {

namespace {

std::optional<std::string> homeFolder() {
    // An empty or relative HOME is passed over like a missing one.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
    // A service started without HOME still has a home in the password database.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, hence the test of `found`. `pw_dir`
    // points into `buf`, so it is copied into a string before the buffer goes.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> userFolder(const char* envVar, std::string_view homeRelative) {
    std::string base;
    if (const char* v = std::getenv(envVar); v && v[0] == '/') {
        base = v;
    } else if (auto home = homeFolder()) {
        base = *home + "/" + std::string(homeRelative);
    } else {
        return std::nullopt;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // After the trimming only the root folder still ends in a slash: "/srv/cfg//" gives
    // "/srv/cfg/toothwright" and "/" gives "/toothwright". `base` is never empty here, since both
    // branches start it with a slash.
    if (base.back() != '/') base += '/';
    return base + std::string(kAppFolder);
}

std::optional<std::string> userConfigFolder() {
    return userFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> userDataFolder() {
    return userFolder("XDG_DATA_HOME", ".local/share");
}

}  // namespace tw::app
