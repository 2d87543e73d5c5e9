#include <gtest/gtest.h>

#include <fstream>

#include "framework/child_process.hpp"
#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

TEST(HelperPath, FindsAnyEntryOfTheName) {
    const fs::path folder =
        fs::temp_directory_path() / ("helper-path-" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    EXPECT_EQ(helper_path_in(std::nullopt), std::nullopt);
    EXPECT_EQ(helper_path_in(fs::path()), std::nullopt);
    EXPECT_EQ(helper_path_in(folder), std::nullopt);

    const fs::path program = folder / capture_program_file_name();
    std::ofstream(program) << "#!/bin/sh\n";
    EXPECT_EQ(helper_path_in(folder), program);
    fs::remove(program);

    fs::create_directory(program);  // a directory of that name counts as found
    EXPECT_EQ(helper_path_in(folder), program);
    fs::remove_all(folder);
}

using StopTest = StandInTest;

TEST_F(StopTest, NothingRunningOnlyMovesTheCounter) {
    const std::uint64_t before = CAPTURE_GENERATION.load();
    stop_capture();
    stop_capture();
    EXPECT_EQ(CAPTURE_GENERATION.load(), before + 2);
    EXPECT_FALSE(CAPTURE.lock()->session.has_value());
    EXPECT_TRUE(child_process_ids().empty());
}

CaptureSession session_of(const std::string& steps) {
    set_environment("CAPTURE_STAND_IN", steps);
    fw::Result<fw::ChildProcess> started = fw::ChildProcess::start(stand_in_program(), {});
    EXPECT_TRUE(started.ok());
    fw::ChildProcess child = std::move(started.value());
    std::optional<fw::PipeWriter> input = child.take_stdin();
    return CaptureSession{std::move(child), std::move(input)};
}

// A stopped session is reaped: terminated when it ignores the end of its input. A released one (a session
// that a newer start finds stored) is only waited for: it finishes by itself, and neither leaves a zombie.
TEST_F(StopTest, StoppedSessionsAreReapedAndReleasedOnesWaitedFor) {
    const std::string ignores_input = "sleep:3000;mark:";
    CaptureSession to_stop = session_of(ignores_input + "stopped");
    CaptureSession to_release = session_of(ignores_input + "released");
    const std::uint64_t stop_id = to_stop.child.id();
    stop_session(std::move(to_stop));
    release_session(std::move(to_release));

    EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
    EXPECT_TRUE(marked("released"));
    EXPECT_FALSE(marked("stopped")) << "process " << stop_id << " was not terminated";
}

}  // namespace
}  // namespace desktop::testing
