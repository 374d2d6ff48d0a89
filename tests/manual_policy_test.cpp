// Where the manual's web views may go: only the program's own addresses load;
// outside web pages go to the browser; the loopback address is not trusted.
#include <gtest/gtest.h>

#include "app/manual_policy.h"

namespace {

using tw::app::ManualRoute;

struct Case {
    const char* url;
    ManualRoute navigation;
    ManualRoute newWindow;
};

TEST(ManualPolicy, RoutesEveryKindOfAddress) {
    const Case cases[] = {
        {"toothwright://manual/help.html?theme=dark", ManualRoute::Load, ManualRoute::ManualWindow},
        {"toothwright://manual/help.html#profile-shift", ManualRoute::Load,
         ManualRoute::ManualWindow},
        {"TOOTHWRIGHT://Manual/help.html", ManualRoute::Load, ManualRoute::ManualWindow},
        {"toothwright://manual/help/shift.svg", ManualRoute::Load, ManualRoute::Refuse},
        // Another host under our scheme is not the manual.
        {"toothwright://elsewhere/help.html", ManualRoute::Refuse, ManualRoute::Refuse},
        {"data:image/svg+xml,<svg/>", ManualRoute::Load, ManualRoute::Refuse},
        {"blob:toothwright://manual/1234", ManualRoute::Load, ManualRoute::Refuse},
        {"about:blank", ManualRoute::Load, ManualRoute::Refuse},
        {"https://example.org/gears", ManualRoute::Browser, ManualRoute::Browser},
        {"HTTP://example.org/", ManualRoute::Browser, ManualRoute::Browser},
        // A local server is an outside page like any other: never shown in the manual.
        {"http://127.0.0.1:8080/help.html", ManualRoute::Browser, ManualRoute::Browser},
        {"http://localhost/help.html", ManualRoute::Browser, ManualRoute::Browser},
        {"file:///etc/passwd", ManualRoute::Refuse, ManualRoute::Refuse},
        {"javascript:alert(1)", ManualRoute::Refuse, ManualRoute::Refuse},
        {"ftp://example.org/x", ManualRoute::Refuse, ManualRoute::Refuse},
        {"mailto:someone@example.org", ManualRoute::Refuse, ManualRoute::Refuse},
        {"help.html", ManualRoute::Refuse, ManualRoute::Refuse},  // never relative by now
        {"", ManualRoute::Refuse, ManualRoute::Refuse},
        // Tricks on the host: user info and look-alike names.
        {"toothwright://evil@manual/help.html", ManualRoute::Load, ManualRoute::ManualWindow},
        {"toothwright://manual@evil/help.html", ManualRoute::Refuse, ManualRoute::Refuse},
        {"toothwright://manual.evil/help.html", ManualRoute::Refuse, ManualRoute::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(tw::app::manualNavigation(c.url), c.navigation);
        EXPECT_EQ(tw::app::manualNewWindow(c.url), c.newWindow);
    }
}

TEST(ManualPolicy, AddressCarriesAKnownThemeAndTheEmbeddedMark) {
    EXPECT_EQ(tw::app::manualAddress("dark", false), "toothwright://manual/help.html?theme=dark");
    EXPECT_EQ(tw::app::manualAddress("light", true),
              "toothwright://manual/help.html?theme=light&embedded=1");
    // Anything else is the default theme, never pasted into the address.
    EXPECT_EQ(tw::app::manualAddress("x'&y=1", false),
              "toothwright://manual/help.html?theme=blueprint");
    EXPECT_EQ(tw::app::manualNavigation(tw::app::manualAddress("dark", true)), ManualRoute::Load);
}

}  // namespace
