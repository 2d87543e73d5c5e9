/*
 * Checks run_program and the stdin watcher against a FakePlatform. A bad command line returns 1,
 * writes only the usage line and produces no output blocks. A failed probe returns 2 and reports
 * its code in lowercase hex. The watcher ends the process with code 0 at end of input.
 */
#include "app_audio/program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_audio/command_line.hpp"
#include "fake_platform.hpp"

namespace app_audio {
namespace {

using testing::FakePlatform;
using testing::ProcessExit;

TEST(Program, BadCommandLineWritesUsageAndReturnsOne) {
    FakePlatform platform;
    const std::vector<std::string> args = {"quibly-app-audio", "--window", "5"};
    EXPECT_EQ(run_program(platform, args), 1);
    EXPECT_EQ(platform.error_lines, std::vector<std::string>{std::string(USAGE_LINE)});
    EXPECT_TRUE(platform.blocks.empty());
}

TEST(Program, FailedProbeWritesUnsupportedAndReturnsTwo) {
    FakePlatform platform;
    platform.probe_result = 0x800705B4;
    const std::vector<std::string> args = {"quibly-app-audio", "--all-except", "5"};
    EXPECT_EQ(run_program(platform, args), 2);
    EXPECT_EQ(platform.error_lines, std::vector<std::string>{"unsupported 0x800705b4"});
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"activate 1000"}));
}

TEST(Program, StdinWatcherEndsTheProcessAtEndOfInput) {
    FakePlatform platform;
    try {
        stdin_watcher_thread(platform);
        // The fake's exit_process throws ProcessExit instead of ending the test binary, so
        // reaching this line means the watcher returned without asking to exit.
        FAIL() << "returned";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

}  // namespace
}  // namespace app_audio
