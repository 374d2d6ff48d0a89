// The manual's navigation rule: only the program's own addresses load.
#include "app/manual_policy.h"

#include <algorithm>
#include <cctype>

namespace tw::app {

namespace {

// The scheme of an absolute address in lower case, or "" when there is none.
std::string schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    // A colon in first place leaves no scheme name at all, so ":x" is treated like an address
    // without a scheme.
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(url.substr(0, colon));
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        // A character outside the scheme alphabet means the colon belongs to something else: in
        // "help.html?a=b:c" the "?" stops the scan, and the address counts as having no scheme.
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

// The host of a "scheme://host/..." address in lower case (no user, no port).
std::string hostOf(std::string_view url) {
    const auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // A bracketed address contains colons of its own; cutting at the first one would leave only a
    // fragment of it.
    if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
    std::string host(rest);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

// The path of an address, without query and fragment.
std::string_view pathOf(std::string_view url) {
    // Query and fragment go first, so a "://" inside a query is not mistaken for the start of the
    // host.
    url = url.substr(0, url.find_first_of("?#"));
    const auto start = url.find("://");
    if (start == std::string_view::npos) return url;
    url.remove_prefix(start + 3);
    const auto slash = url.find('/');
    return slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
}

bool isWeb(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

}  // namespace

// Data, blob and about addresses pass on their scheme alone, while the program's own scheme must
// also name the manual's host. Both parts arrive in lower case, so capitals in either make no
// difference.
bool isManualInternal(std::string_view url) {
    const std::string scheme = schemeOf(url);
    if (scheme == "data" || scheme == "blob" || scheme == "about") return true;
    return scheme == kManualScheme && hostOf(url) == kManualHost;
}

ManualRoute manualNavigation(std::string_view url) {
    if (isManualInternal(url)) return ManualRoute::Load;
    return isWeb(schemeOf(url)) ? ManualRoute::Browser : ManualRoute::Refuse;
}

// No branch answers Load. Among internal addresses only one under the program's own scheme whose
// path ends in "help.html" reaches the manual window; data, blob and about are refused here
// although manualNavigation loads them.
ManualRoute manualNewWindow(std::string_view url) {
    if (isManualInternal(url)) {
        return schemeOf(url) == kManualScheme && pathOf(url).ends_with("help.html")
                   ? ManualRoute::ManualWindow
                   : ManualRoute::Refuse;
    }
    return isWeb(schemeOf(url)) ? ManualRoute::Browser : ManualRoute::Refuse;
}

std::string manualAddress(std::string_view theme, bool embedded) {
    const std::string_view known =
        theme == "light" || theme == "dark" ? theme : std::string_view("blueprint");
    std::string url(kManualPage);
    url += "?theme=";
    url += known;
    if (embedded) url += "&embedded=1";
    return url;
}

}  // namespace tw::app
