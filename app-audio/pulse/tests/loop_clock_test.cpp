// The mixer's clock on a real (unconnected) threaded main loop: blocks on the loop thread at absolute 10 ms
// deadlines, never early, none while the loop is held, the missed ones made up afterwards, and an end when a
// block says so.

#include "loop_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/handle.hpp"
#include "pulse_server.hpp"

namespace app_audio::pulse {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void free_loop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

TEST(LoopClock, BlocksRunOnTheLoopOnTheirDeadlinesAndMakeUpAHoldUp) {
    const fw::Handle<pa_threaded_mainloop*, &free_loop> loop(pa_threaded_mainloop_new());
    ASSERT_TRUE(loop);
    ASSERT_EQ(pa_threaded_mainloop_start(loop.get()), 0);

    constexpr std::size_t blocks = 60;
    constexpr std::size_t held_at = 20;  // the loop is held up after this many blocks
    std::vector<Clock::time_point> called;
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> released_at{0};  // blocks made before the hold ended; 0 until then
    std::atomic<bool> off_the_loop{false};
    const auto start = Clock::now();
    std::thread holder([&] {
        while (count.load() < held_at) {
            std::this_thread::sleep_for(1ms);
        }
        LoopLock lock(loop.get());
        const std::size_t before = count.load();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(count.load(), before) << "a block ran while the loop was held";
        released_at = before;
    });
    // The clock ends once `blocks` have been made and the hold has ended.
    run_on_loop_clock(loop.get(), [&] {
        off_the_loop = off_the_loop || pa_threaded_mainloop_in_thread(loop.get()) == 0;
        called.push_back(Clock::now());
        return ++count < blocks || released_at.load() == 0;
    });
    const std::size_t made = count.load();
    holder.join();

    EXPECT_FALSE(off_the_loop.load());
    ASSERT_EQ(called.size(), made);
    ASSERT_GE(made, blocks);
    // Block k is due 10 k ms after the clock started, which was after `start`: never sooner.
    for (std::size_t k = 0; k < made; ++k) {
        EXPECT_GE(called[k] - start, k * 10ms) << "block " << k;
    }
    // The 15 blocks missed while the loop was held come back to back, not 10 ms apart.
    const std::size_t first = released_at.load();
    ASSERT_GE(made, first + 10);
    std::size_t quick = 0;
    for (std::size_t k = first + 1; k < first + 10; ++k) {
        quick += called[k] - called[k - 1] < 5ms ? 1 : 0;
    }
    EXPECT_GE(quick, 5u);
    // No block after the one that said to end.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(count.load(), made);
}

}  // namespace
}  // namespace app_audio::pulse
