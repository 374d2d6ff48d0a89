// The stage's frame loop must leave the main loop room for other work when
// each frame takes longer to draw than the screen shows it (GL on a software
// renderer, a slow machine): idle work queued while the stage animates runs
// within a frame or two, not never.
#include <gtest/gtest.h>

#include <string>

#include "command_output.h"

#ifdef TW_GUI_BUILT

namespace {

TEST(StageFrames, SlowFramesLeaveRoomForIdleWork) {
    const std::string out =
        tw::testing::run(std::string("xvfb-run -a '") + TW_FRAMES_PROBE + "' 2>&1");
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find("starved"), std::string::npos);
    int frames = -1;
    const auto at = out.find("idle after ");
    ASSERT_NE(at, std::string::npos);
    frames = std::stoi(out.substr(at + 11));
    EXPECT_LE(frames, 2) << "frames drawn before the idle work ran";
}

}  // namespace

#endif
