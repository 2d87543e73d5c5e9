#include <gtest/gtest.h>

#include <cstdio>

#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

std::size_t entries_in(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

std::size_t open_descriptors() {
    return entries_in("/proc/self/fd");
}

using SoakTest = StandInTest;

// A thousand starts and stops (every fourth a pair of starts at once) leave no process, zombie, descriptor or
// thread behind.
TEST_F(SoakTest, ThousandStartsAndStopsLeaveNothingBehind) {
    const auto cycle = [](int index) {
        std::future<bool> first = start(std::nullopt, RecordedEvents().emitter());
        std::optional<std::future<bool>> second;
        if (index % 4 == 0) {
            second = start(std::nullopt, RecordedEvents().emitter());
        }
        const std::optional<bool> answer = answer_of(first, 120s);
        const std::optional<bool> other = second ? answer_of(*second, 120s) : std::optional<bool>(false);
        EXPECT_TRUE(answer && other && (*answer || *other)) << "cycle " << index;
        stop_capture();
    };
    cycle(1);
    ASSERT_TRUE(wait_until([] { return child_process_ids().empty(); }, 120s));
    const std::size_t descriptors_before = open_descriptors();
    const std::size_t threads_before = thread_count();

    const auto begin = Clock::now();
    for (int index = 0; index < 1000 && !HasFailure(); ++index) {
        cycle(index);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    // Generous bounds: on a loaded machine reapers and idle threads take their time; what counts is that
    // everything goes.
    EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 120s)) << "children left";
    EXPECT_TRUE(wait_until([&] { return open_descriptors() <= descriptors_before; }, 120s))
        << open_descriptors() << " descriptors open, " << descriptors_before << " before";
    // Idle threads of the blocking pool end 10 s after their last job.
    EXPECT_TRUE(wait_until([&] { return thread_count() <= threads_before; }, 120s))
        << thread_count() << " threads, " << threads_before << " before";
    std::printf("1000 cycles in %.1f s\n", seconds);
}

}  // namespace
}  // namespace desktop::testing
