// A process tree's sound as the capture program's sound-server client hands it over, while players come and
// go around it (each recorded by a client of its own, as the program records them) and while the receiver
// now and then has no room for a packet (a late mixer): every sample arrives, in order, once.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "linux_platform.hpp"

namespace app_audio::pulse {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::Clock;
using testing::SoundServer;

// Frame i of the ramp holds the count 1 + i % RAMP_PERIOD in both channels: never 0, so a hole shows.
constexpr std::int32_t RAMP_PERIOD = 30000;
constexpr std::size_t RAMP_SECONDS = 90;

std::int16_t ramp_after(std::int16_t value) {
    return static_cast<std::int16_t>(value % RAMP_PERIOD + 1);
}

// Raw 16-bit stereo at 48 kHz.
std::string write_ramp(const std::string& folder) {
    const std::string path = folder + "/ramp.raw";
    std::vector<std::int16_t> samples;
    samples.reserve(2 * 48000 * RAMP_SECONDS);
    std::int16_t value = 1;
    for (std::size_t frame = 0; frame < 48000 * RAMP_SECONDS; ++frame) {
        samples.push_back(value);
        samples.push_back(value);
        value = ramp_after(value);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    return path;
}

std::unique_ptr<Child> play_raw(const std::string& path) {
    return std::make_unique<Child>(
        std::vector<std::string>{
            "sh", "-c",
            "exec pacat -p --raw --rate=48000 --channels=2 --format=s16le --device=ci_sink '" + path + "'"},
        Child::Options{});
}

// What a receiver got: the samples it took, and how many packets it was offered and refused.
struct Received {
    std::mutex lock;
    std::vector<std::int16_t> samples;
    std::size_t offers = 0;
    std::size_t refused = 0;

    std::size_t frames() {
        std::lock_guard guard(lock);
        return samples.size() / 2;
    }
};

// A player that comes and goes, and the client that records it meanwhile.
struct Churner {
    std::unique_ptr<Child> player;
    std::unique_ptr<LoopbackClient> client;
};

TEST(Churn, EverySampleArrivesOnceWhilePlayersComeAndGoAndTheReceiverIsLate) {
    SoundServer sound(1);
    auto ramp = play_raw(write_ramp(sound.folder()));
    LinuxPlatform platform;
    std::uint32_t result = 1;
    const std::unique_ptr<LoopbackClient> client =
        platform.activate_process_loopback(static_cast<std::uint32_t>(ramp->pid()), &result);
    ASSERT_NE(client, nullptr) << result;

    // Every fourth offer is refused, as a capture queue that the mixer has not emptied in time refuses it.
    Received received;
    ASSERT_TRUE(client->deliver_to([&](const Packet& packet) {
        std::lock_guard guard(received.lock);
        if (++received.offers % 4 == 0) {
            ++received.refused;
            return false;
        }
        received.samples.insert(received.samples.end(), packet.samples, packet.samples + 2 * packet.frames);
        return true;
    }));
    ASSERT_TRUE(client->start());

    // Ten players at a time, the oldest replaced by a new one, until forty have come and four seconds of the
    // ramp have been taken.
    constexpr std::size_t wanted_frames = 48000 * 4;
    constexpr std::size_t wanted_players = 40;
    std::deque<Churner> churners;
    std::size_t started = 0;
    const auto deadline = Clock::now() + 90s;
    while ((started < wanted_players || received.frames() < wanted_frames) && Clock::now() < deadline) {
        Churner churner;
        churner.player = sound.play_silence(40);
        churner.client =
            platform.activate_process_loopback(static_cast<std::uint32_t>(churner.player->pid()), nullptr);
        ASSERT_NE(churner.client, nullptr);
        ASSERT_TRUE(churner.client->deliver_to([](const Packet&) { return true; }));
        ASSERT_TRUE(churner.client->start());
        churners.push_back(std::move(churner));
        ++started;
        if (churners.size() > 10) {
            churners.front().client->stop();
            churners.pop_front();  // the client goes first, then its player
        }
    }
    client->stop();
    churners.clear();

    std::lock_guard guard(received.lock);
    ASSERT_GE(received.samples.size() / 2, wanted_frames) << "the ramp was not recorded in time";
    EXPECT_GE(started, wanted_players);
    EXPECT_GT(received.refused, 0u);
    const std::vector<std::int16_t>& samples = received.samples;
    ASSERT_NE(samples[0], 0);
    for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
        ASSERT_EQ(samples[2 * frame], samples[2 * frame + 1]) << "frame " << frame;
        if (frame > 0) {
            ASSERT_EQ(samples[2 * frame], ramp_after(samples[2 * frame - 2]))
                << "frame " << frame << " of " << samples.size() / 2 << " does not follow the one before";
        }
    }
}

}  // namespace
}  // namespace app_audio::pulse
