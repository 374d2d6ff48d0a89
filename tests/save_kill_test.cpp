// A document being saved when the process is killed outright: the file holds
// the old text or the new one, whole, whatever moment the kill came.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "app/shell_files.h"

namespace fs = std::filesystem;

TEST(SaveUnderKill, LeavesTheOldOrTheNewDocumentWhole) {
    const fs::path dir = fs::temp_directory_path() / ("tw-kill-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "gears.tw").string();
    // Texts big enough that a write takes a while, each of one repeated letter
    // so that any mixture or truncation shows.
    const std::string a(3u << 20, 'a'), b(3u << 20, 'b');
    ASSERT_FALSE(tw::app::saveDocumentFile(path, a));

    std::mt19937 random(7);
    int sawA = 0, sawB = 0;
    for (int round = 0; round < 24; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) (void)tw::app::saveDocumentFile(path, i % 2 ? a : b);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string got = text.str();
        ASSERT_TRUE(got == a || got == b)
            << "round " << round << ": " << got.size() << " bytes, not a whole document";
        (got == a ? sawA : sawB)++;
    }
    // The kills did land in the middle of the saving, both ways round.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
    fs::remove_all(dir);
}
