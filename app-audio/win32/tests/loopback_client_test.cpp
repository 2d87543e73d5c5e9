/*
 * Runs the real WinPlatform and Capture against a scripted FakeAudioClient and FakeCaptureClient
 * to check how a process-loopback stream is set up, read and torn down. ScriptedActivationPlatform
 * replaces only activation, handing out the fixture's audio client, which SetUp wires to the
 * capture client. Tests wake the capture thread by setting the event the client was given, then
 * poll the capture's queue. TearDown checks that both fakes are back to one reference.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_audio/capture.hpp"
#include "com_fakes.hpp"
#include "loopback_client.hpp"
#include "win_platform.hpp"

namespace app_audio::win {
namespace {

using testing::FakeAudioClient;
using testing::FakeCaptureClient;

// The real Windows platform, except that activation hands out the test's scripted audio client.
class ScriptedActivationPlatform : public WinPlatform {
  public:
    explicit ScriptedActivationPlatform(FakeAudioClient& client) : client_(client) {}

    std::unique_ptr<LoopbackClient> activate_process_loopback(std::uint32_t, std::uint32_t*) override {
        // The added reference is the one the WinLoopbackClient holds; TearDown expects it to be
        // given back.
        client_.AddRef();
        return std::make_unique<WinLoopbackClient>(ComPtr<IAudioClient>(&client_));
    }

  private:
    FakeAudioClient& client_;
};

class LoopbackClientTest : public ::testing::Test {
  protected:
    void SetUp() override { client.capture = &capture_client; }
    void TearDown() override {
        EXPECT_EQ(client.references.load(), 1u) << "audio client reference leaked";
        EXPECT_EQ(capture_client.references.load(), 1u) << "capture client reference leaked";
    }

    // Waits until the capture has queued `count` samples, for at most 10 s.
    bool wait_for_queued(Capture& capture, std::size_t count) {
        // Polls every 5 ms and holds queue_lock only while reading the size, so the capture thread
        // can keep adding.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(capture.queue_lock);
                if (capture.queue.size() >= count) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Declared before `client`, which points at it, and `platform` last since it holds `client`;
    // members are destroyed in reverse order.
    FakeCaptureClient capture_client;
    FakeAudioClient client;
    ScriptedActivationPlatform platform{client};
};

TEST_F(LoopbackClientTest, SetsUpAnEventDrivenSixteenBitStereoStream) {
    Capture capture(platform, 42);
    ASSERT_TRUE(capture.set_up());

    EXPECT_EQ(client.share_mode, AUDCLNT_SHAREMODE_SHARED);
    EXPECT_EQ(client.stream_flags, 0x80060000u);
    EXPECT_EQ(client.buffer_duration, 200000);
    EXPECT_EQ(client.periodicity, 0);
    EXPECT_FALSE(client.session_given);
    EXPECT_EQ(client.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(client.format.nChannels, 2);
    EXPECT_EQ(client.format.nSamplesPerSec, 48000u);
    // 48000 frames a second × 4 bytes a frame (2 channels × 16 bits) = 192000.
    EXPECT_EQ(client.format.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(client.format.nBlockAlign, 4);
    EXPECT_EQ(client.format.wBitsPerSample, 16);
    EXPECT_EQ(client.format.cbSize, 0);
    ASSERT_NE(client.event, nullptr);
    EXPECT_EQ(client.starts, 1);

    // Two packets woken by the engine's event: one with data, one flagged silent with garbage in it.
    capture_client.push({{16384, -32768, 0, 1}, 0});
    capture_client.push({{1234, 1234}, AUDCLNT_BUFFERFLAGS_SILENT});
    SetEvent(client.event);
    ASSERT_TRUE(wait_for_queued(capture, 6));
    {
        std::lock_guard lock(capture.queue_lock);
        std::vector<float> queued(capture.queue.size());
        queued.resize(capture.queue.take(queued.data(), queued.size()));
        EXPECT_EQ(queued, (std::vector<float>{0.5f, -1.0f, 0.0f, 1.0f / 32768, 0.0f, 0.0f}));
    }
    // One release per packet, in frames: 4 samples → 2, 2 samples → 1.
    EXPECT_EQ(capture_client.released(), (std::vector<UINT32>{2, 1}));

    capture.stop();
    EXPECT_EQ(client.stops.load(), 1);
    // A second stop does not stop the client again.
    capture.stop();
    EXPECT_EQ(client.stops.load(), 1);
}

TEST_F(LoopbackClientTest, AFailingPacketCallOnlyWaitsForTheNextWake) {
    Capture capture(platform, 42);
    ASSERT_TRUE(capture.set_up());
    capture_client.next_packet_result = E_FAIL;
    capture_client.push({{100, 200}, 0});
    // Counting queries shows the capture thread reached the failing call; the packet arriving
    // afterwards shows it carried on.
    const int queries_before = capture_client.size_queries;
    SetEvent(client.event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (capture_client.size_queries == queries_before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(capture_client.size_queries.load(), queries_before);
    capture_client.next_packet_result = S_OK;  // the next wake (event or 100 ms) finds the packet
    ASSERT_TRUE(wait_for_queued(capture, 2));
}

TEST_F(LoopbackClientTest, AFailedSetUpStepStopsAndReleasesEverything) {
    struct Case {
        const char* name;
        // A pointer to member picks which step's result is made to fail.
        HRESULT FakeAudioClient::*step;
    };
    const Case cases[] = {
        {"Initialize", &FakeAudioClient::initialize_result},
        {"SetEventHandle", &FakeAudioClient::set_event_result},
        {"GetService", &FakeAudioClient::get_service_result},
        {"Start", &FakeAudioClient::start_result},
    };
    for (const Case& c : cases) {
        // Every step is reset to S_OK first, so only one step fails per case.
        client.initialize_result = client.set_event_result = client.get_service_result = client.start_result =
            S_OK;
        client.*(c.step) = AUDCLNT_E_UNSUPPORTED_FORMAT;
        client.stops = 0;
        {
            // Scoped so the Capture is destroyed before the counts are checked.
            Capture capture(platform, 42);
            EXPECT_FALSE(capture.set_up()) << c.name;
        }
        EXPECT_EQ(client.stops.load(), 1) << c.name;  // stopped even though it never started
        EXPECT_EQ(client.references.load(), 1u) << c.name;
        EXPECT_EQ(capture_client.references.load(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace app_audio::win
