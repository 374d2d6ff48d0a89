// Which command lines start the desktop program and which stay headless.
#include <gtest/gtest.h>

#include "app/launch.h"

namespace {

TEST(Launch, DesktopOnlyWithoutSubcommand) {
    struct Case {
        std::vector<std::string> args;
        bool desktop;
    };
    const Case cases[] = {
        {{}, true},
        {{"gears.tw"}, true},
        {{"/tmp/a b/gears.tw3"}, true},
        {{"report"}, false},  // a subcommand without its file is a usage error, not a document
        {{"render"}, false},
        {{"--version"}, false},
        {{"-h"}, false},
        {{"report", "gears.tw"}, false},
        {{"gears.tw", "other.tw"}, true},  // the first is opened, the rest ignored
        {{"gears.tw", "--json"}, false},
        {{""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tw::app::wantsDesktop(c.args), c.desktop) << ::testing::PrintToString(c.args);
}

TEST(Launch, MissingDesktopProgramIsReported) {
    const std::string why = tw::app::startDesktop("/nonexistent/dir/toothwright", {});
    EXPECT_NE(why.find("/nonexistent/dir/toothwright-gui"), std::string::npos) << why;
}

}  // namespace
