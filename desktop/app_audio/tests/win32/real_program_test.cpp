#include <gtest/gtest.h>

#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

using RealProgramTest = StandInTest;

// The real capture program started the Windows way: Wine has no process-loopback capture, so its probe fails,
// it says "unsupported" and ends; the start answers false at once and leaves nothing running.
TEST_F(RealProgramTest, UnsupportedProbeAnswersFalseAtOnce) {
    const fs::path folder = test_program_folder() / "real";
    ASSERT_TRUE(helper_path_in(folder));
    const std::uint64_t before = CAPTURE_GENERATION.load();
    const auto begin = Clock::now();
    std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter(), folder);
    EXPECT_EQ(answer_of(answer), false);
    EXPECT_LT(Clock::now() - begin, 3s);
    // Started with its pipes (the counter's second move) and stopped by its own start (the third).
    EXPECT_EQ(CAPTURE_GENERATION.load(), before + 3);
    EXPECT_FALSE(CAPTURE.lock()->session.has_value());
    EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
}

}  // namespace
}  // namespace desktop::testing
