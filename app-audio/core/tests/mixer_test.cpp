#include "app_audio/mixer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fake_platform.hpp"

namespace app_audio {
namespace {

using testing::FakePlatform;

struct MixerFixture : ::testing::Test {
    FakePlatform platform;
    CaptureRegistry registry;
    std::mutex registry_lock;
    std::array<float, BLOCK_SAMPLES> block{};

    // A capture that is never set up: the mixer only touches its queue.
    SampleQueue& queue_of(std::uint32_t pid) {
        auto& capture = registry[pid];
        if (!capture) {
            capture = std::make_unique<Capture>(platform, pid);
        }
        return capture->queue;
    }
    void enqueue(std::uint32_t pid, const std::vector<float>& samples) {
        queue_of(pid).append(samples.data(), samples.size());
    }
};

TEST_F(MixerFixture, SumsAndClamps) {
    enqueue(2, {0.75f, -0.75f, 0.5f, 0.25f});
    enqueue(1, {0.5f, -0.5f, -1.0f, 0.25f});
    block.fill(9.0f);
    mix_block(block, registry_lock, registry);
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(block[1], -1.0f);
    EXPECT_EQ(block[2], -0.5f);
    EXPECT_EQ(block[3], 0.5f);
    EXPECT_EQ(block[4], 0.0f);
    EXPECT_EQ(block[959], 0.0f);
}

TEST_F(MixerFixture, ShortQueueLandsAtTheStartOfTheBlock) {
    enqueue(3, std::vector<float>(300, 0.125f));
    mix_block(block, registry_lock, registry);
    for (std::size_t i = 0; i < BLOCK_SAMPLES; ++i) {
        ASSERT_EQ(block[i], i < 300 ? 0.125f : 0.0f) << i;
    }
    EXPECT_TRUE(queue_of(3).empty());
}

TEST_F(MixerFixture, LongQueueIsDrainedOldestFirst960PerBlock) {
    std::vector<float> samples;
    for (int i = 0; i < 5000; ++i) {
        samples.push_back(static_cast<float>(i) / 8192.0f);
    }
    enqueue(3, samples);
    const SampleQueue& queue = queue_of(3);
    mix_block(block, registry_lock, registry);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[959], 959.0f / 8192.0f);
    EXPECT_EQ(queue.size(), 5000u - 960u);
    for (int tick = 0; tick < 4; ++tick) {
        mix_block(block, registry_lock, registry);
    }
    EXPECT_EQ(block[0], 3840.0f / 8192.0f);
    EXPECT_EQ(queue.size(), 200u);
    mix_block(block, registry_lock, registry);
    EXPECT_EQ(block[199], 4999.0f / 8192.0f);
    EXPECT_EQ(block[200], 0.0f);
}

TEST(MixLoop, DeadlinesAreAbsoluteAndAStallIsMadeUpBackToBack) {
    FakePlatform platform;
    CaptureRegistry registry;
    std::mutex registry_lock;
    const std::int64_t t0 = platform.now;
    platform.blocks_before_short_write = 300;
    platform.on_write = [&](std::size_t index) {
        if (index == 10) {
            platform.now += 1'000'000;  // held up for one second after block 10
        }
    };
    mix_loop(platform, registry_lock, registry);  // returns at the short write

    ASSERT_EQ(platform.blocks.size(), 300u);
    for (const auto& b : platform.blocks) {
        ASSERT_EQ(b, std::vector<float>(BLOCK_SAMPLES, 0.0f));
    }
    // Block k is never written before its deadline t0 + k * 10 ms.
    for (std::size_t k = 0; k < 300; ++k) {
        ASSERT_GE(platform.write_times[k], block_deadline(t0, 1'000'000, static_cast<std::int64_t>(k))) << k;
    }
    EXPECT_EQ(platform.write_times[0], t0);  // block 0 at once
    EXPECT_EQ(platform.write_times[10], t0 + 100'000);
    // Blocks 11 .. 110 (deadlines up to 1.1 s) follow back to back at the moment the stall ends.
    for (std::size_t k = 11; k <= 110; ++k) {
        ASSERT_EQ(platform.write_times[k], t0 + 1'100'000) << k;
    }
    // Then the rhythm resumes on the old deadlines, with no drift.
    for (std::size_t k = 111; k < 300; ++k) {
        ASSERT_EQ(platform.write_times[k], block_deadline(t0, 1'000'000, static_cast<std::int64_t>(k))) << k;
    }
    for (std::uint32_t ms : platform.sleeps) {
        ASSERT_GE(ms, 1u);
    }
}

TEST(MixLoop, SleepsAreCoarseAndNeverBelowOneMillisecond) {
    FakePlatform platform;
    CaptureRegistry registry;
    std::mutex registry_lock;
    platform.blocks_before_short_write = 3;
    mix_loop(platform, registry_lock, registry);
    // 10 ms to each next deadline: one sleep of 10 ms per block, the last before the failing write.
    EXPECT_EQ(platform.sleeps, (std::vector<std::uint32_t>{10, 10, 10}));

    // 1.5 ms and 0.5 ms left both sleep 1 ms; a block may then go out a little after its deadline.
    FakePlatform late;
    late.blocks_before_short_write = 2;
    late.on_write = [&](std::size_t) { late.now += 8'500; };
    const std::int64_t t0 = late.now;
    mix_loop(late, registry_lock, registry);
    EXPECT_EQ(late.sleeps, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(late.write_times, (std::vector<std::int64_t>{t0, t0 + 10'500}));
}

TEST(MixLoop, AClockInWholeMillisecondsTakesOneSleepPerBlockAndDoesNotDrift) {
    // Each sleep wakes 0.13 ms late, as a loaded machine's do. The lateness adds up until the count passes a
    // millisecond, and the next sleep is then a millisecond shorter: one sleep per block, no drift.
    FakePlatform platform;
    platform.counter_frequency = 1'000;
    platform.oversleep_us = 130;
    platform.blocks_before_short_write = 1000;
    CaptureRegistry registry;
    std::mutex registry_lock;
    const std::int64_t t0 = platform.now;
    mix_loop(platform, registry_lock, registry);  // returns at the short write
    ASSERT_EQ(platform.write_times.size(), 1000u);
    EXPECT_EQ(platform.sleeps.size(), 1000u);  // blocks 1 to 1000, the last not written
    for (std::size_t k = 0; k < 1000; ++k) {
        const std::int64_t deadline = t0 + 10'000 * static_cast<std::int64_t>(k);
        ASSERT_GE(platform.write_times[k], deadline) << k;
        ASSERT_LT(platform.write_times[k], deadline + 1'000 + 130) << k;
    }
}

TEST(BlockDeadline, TruncatesTowardZero) {
    EXPECT_EQ(block_deadline(0, 3'579'545, 1), 35'795);
    EXPECT_EQ(block_deadline(7, 3'579'545, 3), 7 + 107'386);
    EXPECT_EQ(block_deadline(0, 10'000'000, 100), 10'000'000);
}

}  // namespace
}  // namespace app_audio
