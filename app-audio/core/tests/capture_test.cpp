/*
 * Tests the capture side. It checks how SampleQueue converts and keeps interleaved 16-bit stereo
 * packets, and how a Capture's thread fills the queue from either kind of loopback client. It also
 * checks how reconcile and refresh_captures manage the registry over FakePlatform. The platform's
 * log of activate, start, stop and release entries is the main evidence; take_log empties it, so
 * each check sees only what the last step did. Queue reads take capture.queue_lock because the
 * capture thread may still be appending.
 */
#include "app_audio/capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app_audio/selection.hpp"
#include "fake_platform.hpp"

namespace app_audio {
namespace {

using testing::FakePlatform;

// Frames are half the sample count (two interleaved channels); the packet points into the caller's
// vector, which must outlive it.
Packet packet_of(const std::vector<std::int16_t>& samples, bool silent = false) {
    return {samples.data(), static_cast<std::uint32_t>(samples.size() / 2), silent};
}

// Copies the queue oldest first through operator[], leaving it unchanged.
std::vector<float> contents(const SampleQueue& queue) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        samples.push_back(queue[i]);
    }
    return samples;
}

TEST(CaptureQueue, ConvertsSixteenBitSamples) {
    SampleQueue queue;
    // Each sample maps to value / 32768: 16384 gives 0.5, -32768 exactly -1 and 32767 just under
    // 1.
    const std::vector<std::int16_t> samples = {16384, -32768, 32767, 0, -1, 1};
    append_packet(queue, packet_of(samples));
    const std::vector<float> expected = {0.5f,           -1.0f, 32767.0f / 32768.0f, 0.0f, -1.0f / 32768.0f,
                                         1.0f / 32768.0f};
    EXPECT_EQ(contents(queue), expected);
}

TEST(CaptureQueue, SilentPacketAddsZerosForEverySample) {
    SampleQueue queue;
    const float quarter = 0.25f;
    queue.append(&quarter, 1);
    // 960 non-zero samples flagged silent are 480 frames, so 960 zeros follow the 0.25 already
    // queued and the data itself is ignored.
    const std::vector<std::int16_t> garbage(960, 1234);
    append_packet(queue, packet_of(garbage, true));
    ASSERT_EQ(queue.size(), 961u);
    EXPECT_EQ(queue.front(), 0.25f);
    for (std::size_t i = 1; i < queue.size(); ++i) {
        ASSERT_EQ(queue[i], 0.0f);
    }
}

TEST(CaptureQueue, KeepsTheNewest9600Samples) {
    SampleQueue queue;
    std::vector<std::int16_t> first(9600);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<std::int16_t>(i % 2 == 0 ? 1 : 2);  // left 1, right 2
    }
    append_packet(queue, packet_of(first));
    // 4800 frames fill the queue exactly.
    ASSERT_EQ(queue.size(), 9600u);
    const std::vector<std::int16_t> next(960, 3);  // 480 frames
    // 960 more samples push out the oldest 960, an even count, so the old data now ends at index
    // 9600 - 960 - 1 = 8639.
    append_packet(queue, packet_of(next));
    ASSERT_EQ(queue.size(), 9600u);
    EXPECT_EQ(queue.front(), 1.0f / 32768.0f);  // still on a left sample: whole frames dropped
    EXPECT_EQ(queue[8639], 2.0f / 32768.0f);
    EXPECT_EQ(queue[8640], 3.0f / 32768.0f);
    EXPECT_EQ(queue.back(), 3.0f / 32768.0f);

    // More than the queue holds in one packet: only its own newest samples stay.
    std::vector<std::int16_t> big(12000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::int16_t>(i);
    }
    append_packet(queue, packet_of(big));
    ASSERT_EQ(queue.size(), 9600u);
    // 12000 - 9600 = 2400, so the front is the packet's own sample 2400 and nothing of the earlier
    // contents remains.
    EXPECT_EQ(queue.front(), 2400.0f / 32768.0f);
    EXPECT_EQ(queue.back(), 11999.0f / 32768.0f);
}

TEST(CaptureQueue, RingKeepsTheOrderAcrossItsEnd) {
    // Taking and appending in turn moves the oldest sample round the ring; the order never changes.
    SampleQueue queue;
    // expected models the queue: append, keep only the newest MAX_QUEUED_SAMPLES, then take from
    // the front.
    std::vector<float> expected;
    float next = 0.0f;
    std::vector<float> taken(5000);
    // From empty: 7000 in and 5000 out leave 2000; 6000 in makes 8000 and 960 out 7040; 3000 in
    // gives 10040, cut to the newest 9600; 4000 out leaves 5600; 9700 in keeps only its own newest
    // 9600, which are then all taken; the last pair asks for 2 with 1 queued.
    for (const auto& [append, take] : std::vector<std::pair<std::size_t, std::size_t>>{
             {7000, 5000}, {6000, 960}, {3000, 0}, {0, 4000}, {9700, 9600}, {1, 2}}) {
        std::vector<float> samples(append);
        for (float& sample : samples) {
            sample = next++;
        }
        queue.append(samples.data(), samples.size());
        expected.insert(expected.end(), samples.begin(), samples.end());
        if (expected.size() > MAX_QUEUED_SAMPLES) {
            expected.erase(expected.begin(), expected.end() - MAX_QUEUED_SAMPLES);
        }
        taken.resize(take);
        // take copies at most the requested count, oldest first, and returns how many it copied,
        // here fewer when the queue runs short.
        const std::size_t n = queue.take(taken.data(), take);
        ASSERT_EQ(n, std::min(take, expected.size()));
        EXPECT_TRUE(
            std::equal(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(n), expected.begin()));
        expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(contents(queue), expected) << "after appending " << append << " and taking " << take;
    }
}

// Wait for a condition with a bounded time-out.
template <typename F>
bool eventually(F condition) {
    // Polls every millisecond for up to five seconds, then checks once more after the deadline, so
    // a condition met at the last moment still counts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(CaptureObject, ThreadQueuesPacketsAndStopIsIdempotent) {
    FakePlatform platform;
    // 480 frames at 0.5, then a silent packet of 2 frames that must add 4 zeros: 964 samples in
    // all.
    platform.packets[42].push_back({std::vector<std::int16_t>(960, 16384), false});
    platform.packets[42].push_back({std::vector<std::int16_t>(4, 99), true});
    Capture capture(platform, 42);
    ASSERT_TRUE(capture.set_up());
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(capture.queue_lock);
        return capture.queue.size() == 964;
    }));
    {
        std::lock_guard lock(capture.queue_lock);
        EXPECT_EQ(capture.queue.front(), 0.5f);
        EXPECT_EQ(capture.queue.back(), 0.0f);
    }
    // A second stop logs nothing more; the log already holds the release, so stop lets go of the
    // client before the Capture is destroyed.
    capture.stop();
    capture.stop();
    EXPECT_EQ(platform.take_log(),
              (std::vector<std::string>{"activate 42", "start 42", "stop 42", "release 42"}));
}

// A client that hands its packets over is refused one that would push queued sound out, and offers it again
// until the mixer has made room: a late mixer loses nothing.
TEST(CaptureObject, ClientThatDeliversFillsTheQueueWithoutBeingAskedOrPushingSoundOut) {
    FakePlatform platform;
    platform.clients_deliver = true;
    // 9000 samples fit; 9000 + 1000 exceeds the 9600 the queue keeps, so the second packet is
    // refused until room is made.
    platform.packets[42].push_back({std::vector<std::int16_t>(9000, 16384), false});
    platform.packets[42].push_back({std::vector<std::int16_t>(1000, -8192), false});  // no room for it yet
    platform.packets[42].push_back({std::vector<std::int16_t>(4, 99), true});
    Capture capture(platform, 42);
    ASSERT_TRUE(capture.set_up());
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(capture.queue_lock);
        return capture.queue.size() == 9000;
    }));
    EXPECT_TRUE(eventually([&] { return platform.refused > 0; }));  // the second packet was offered
    std::vector<float> block(960);
    {
        std::lock_guard lock(capture.queue_lock);
        ASSERT_EQ(capture.queue.size(), 9000u);
        // Taking 960 leaves 8040, and 8040 + 1000 = 9040 fits; the 4 silent samples then bring it
        // to 9044.
        ASSERT_EQ(capture.queue.take(block.data(), block.size()), 960u);  // what the mixer takes in a tick
    }
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(capture.queue_lock);
        return !capture.queue.empty() && capture.queue.back() == 0.0f;
    }));
    {
        std::lock_guard lock(capture.queue_lock);
        ASSERT_EQ(capture.queue.size(), 9044u);
        // Indices 0 to 8039 are what is left of the first packet, 8040 to 9039 the second (-8192 /
        // 32768 = -0.25), and 9040 onward the silent zeros.
        EXPECT_EQ(capture.queue.front(), 0.5f);
        EXPECT_EQ(capture.queue[8039], 0.5f);
        EXPECT_EQ(capture.queue[8040], -0.25f);
        EXPECT_EQ(capture.queue[9039], -0.25f);
        EXPECT_EQ(capture.queue[9040], 0.0f);
    }
    capture.stop();
    // A delivering client is never polled: next_packet_size was not called.
    EXPECT_EQ(platform.asked, 0u);
    EXPECT_EQ(platform.take_log(),
              (std::vector<std::string>{"activate 42", "start 42", "stop 42", "release 42"}));
}

TEST(CaptureObject, FailedSetUpStopsTheClientOnce) {
    FakePlatform platform;
    // 7 activates but fails to start; 8 fails at activation, so it never gets a client.
    platform.failing_starts = {7};
    platform.failing_activations = {8};
    {
        Capture capture(platform, 7);
        EXPECT_FALSE(capture.set_up());
        Capture other(platform, 8);
        EXPECT_FALSE(other.set_up());
    }
    // The failed start does not stop client 7 at once. Its stop and release come when the Capture
    // is destroyed at the end of the scope, after 8's activation, and 8 logs nothing further.
    EXPECT_EQ(platform.take_log(),
              (std::vector<std::string>{"activate 7", "start 7", "activate 8", "stop 7", "release 7"}));
}

// A selection over a fake platform: all-except mode with no reference until a test says otherwise. The
// registry goes first, before the platform its captures use.
struct Reconcile : ::testing::Test {
    FakePlatform platform;
    ProcessTables tables;
    bool all_except = true;
    std::uint32_t reference = 0;
    std::uint32_t window = 0;
    std::mutex registry_lock;
    CaptureRegistry registry;
    // context holds the fixture's flags and pids so that a test can change all_except, reference
    // and window between passes and the next pass sees the new values.
    RefreshContext context{platform, tables, all_except, reference, window, registry_lock, registry};
};

TEST_F(Reconcile, RemovesFirstThenAddsInAscendingOrder) {
    // Captures are added in ascending pid order, whatever order the list is written in.
    reconcile(context, {30, 10, 20});
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"activate 10", "start 10", "activate 20",
                                                             "start 20", "activate 30", "start 30"}));
    Capture* kept = registry.at(20).get();

    platform.failing_activations = {15};
    // 10 and 30 are removed first; 15's activation fails, so it has no start and no registry
    // entry; 20 is left as it was.
    reconcile(context, {5, 15, 20, 40});
    EXPECT_EQ(platform.take_log(),
              (std::vector<std::string>{"stop 10", "release 10", "stop 30", "release 30", "activate 5",
                                        "start 5", "activate 15", "activate 40", "start 40"}));
    EXPECT_EQ(registry.at(20).get(), kept);
    EXPECT_EQ(registry.size(), 3u);  // 5, 20, 40; 15 failed and is retried next time

    platform.failing_activations = {};
    reconcile(context, {5, 15, 20, 40});
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"activate 15", "start 15"}));
}

TEST_F(Reconcile, RefreshPassUsesSnapshotAndSessions) {
    platform.snapshot = std::vector<ProcessEntry>{{60, 1, "desktop"}, {200, 1, "player"}, {201, 60, "child"}};
    platform.sessions =
        std::vector<AudioSession>{{200, SessionState::active, false}, {201, SessionState::active, false}};
    reference = 60;
    // Process 201's parent is 60, the reference, so only 200 is captured.
    refresh_captures(context);
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"activate 200", "start 200"}));
    // The tables are built from the lineages the selection walks: the sessions' and the reference's.
    EXPECT_EQ(platform.snapshot_requests, (std::vector<std::set<std::uint32_t>>{{60, 200, 201}}));

    // A failed snapshot: no ancestry known, so the reference's child is no longer recognised.
    platform.snapshot = std::nullopt;
    refresh_captures(context);
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"activate 201", "start 201"}));

    // Window mode over the same context.
    all_except = false;
    window = 200;
    // Only the window's process 200 is wanted: 201 is stopped and 200 keeps its capture, so 200
    // logs nothing.
    refresh_captures(context);
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"stop 201", "release 201"}));
    EXPECT_EQ(platform.snapshot_requests.back(), std::set<std::uint32_t>{200});
}

TEST_F(Reconcile, FailedSessionListingKeepsEveryCapture) {
    platform.snapshot = std::vector<ProcessEntry>{{200, 1, "player"}, {300, 1, "game"}};
    platform.sessions =
        std::vector<AudioSession>{{200, SessionState::active, false}, {300, SessionState::active, false}};
    refresh_captures(context);
    platform.take_log();
    Capture* kept = registry.at(200).get();

    // The listing fails (server gone, deadline passed): nothing is stopped, nothing is set up.
    platform.sessions = std::nullopt;
    refresh_captures(context);
    EXPECT_EQ(platform.take_log(), std::vector<std::string>{});
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.at(200).get(), kept);

    // The next listing that works decides again.
    platform.sessions = std::vector<AudioSession>{{200, SessionState::active, false}};
    // Only 200 has a session now, so 300 is stopped and 200 keeps the same Capture.
    refresh_captures(context);
    EXPECT_EQ(platform.take_log(), (std::vector<std::string>{"stop 300", "release 300"}));
    EXPECT_EQ(registry.at(200).get(), kept);
}

TEST_F(Reconcile, MixerIsNeverHeldUpByStopsOrActivations) {
    std::set<std::uint32_t> many;
    for (std::uint32_t pid = 100; pid < 150; ++pid) {
        many.insert(pid);
    }
    // At every activation, start and stop of a client, a mixer tick on another thread must get the registry
    // lock.
    std::vector<std::string> under_lock;
    // Each log entry starts a second thread that tries registry_lock and records the entry if the
    // lock is held; joining that thread before returning keeps under_lock free of races.
    platform.on_note = [&](const std::string& entry) {
        std::thread tick([&] {
            if (registry_lock.try_lock()) {
                registry_lock.unlock();
            } else {
                under_lock.push_back(entry);
            }
        });
        tick.join();
    };
    reconcile(context, many);
    EXPECT_EQ(registry.size(), 50u);
    reconcile(context, {120});
    EXPECT_EQ(registry.size(), 1u);
    const std::vector<std::string> log = platform.take_log();
    // 50 activations and 50 starts, then 49 stops and 49 releases when only 120 stays: 198
    // entries, none written while the lock was held.
    EXPECT_EQ(log.size(), 50u * 2 + 49u * 2);
    EXPECT_EQ(under_lock, std::vector<std::string>{});
    platform.on_note = nullptr;
}

}  // namespace
}  // namespace app_audio
