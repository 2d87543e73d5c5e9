/*
 * Checks that LinuxPlatform counts milliseconds from the steady clock's own epoch, and that
 * sleep_ms waits at least as long as asked.
 */
#include "linux_platform.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace app_audio::pulse {
namespace {

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(LinuxClock, CountsWholeMillisecondsOfTheMonotonicClock) {
    LinuxPlatform platform;
    ASSERT_EQ(platform.performance_frequency(), 1000);
    const std::int64_t before = steady_ms();
    const std::int64_t count = platform.performance_counter();
    const std::int64_t after = steady_ms();
    // The bracketing holds only if the counter shares steady_clock's epoch; a counter that starts
    // at construction would fail it.
    EXPECT_GE(count, before);
    EXPECT_LE(count, after);

    platform.sleep_ms(20);
    EXPECT_GE(platform.performance_counter(), count + 20);
}

}  // namespace
}  // namespace app_audio::pulse
