#pragma once

// A loopback client for one process tree: records, at 48 kHz stereo 16-bit, every sink input whose process
// lies in the tree, each through a monitor stream of its own, and hands the mixed sound out as packets.

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "app_audio/platform.hpp"

namespace app_audio::pulse {

class PulseServer;

// Frames per packet (10 ms) and the per-stream jitter buffer that triggers a packet (20 ms).
inline constexpr std::size_t PACKET_FRAMES = 480;
inline constexpr std::size_t JITTER_FRAMES = 960;
// Packets kept for a reader that falls behind (500 ms); older ones are dropped.
inline constexpr std::size_t MAX_PACKETS = 50;

// Mix the fronts of several interleaved stereo buffers into one packet of PACKET_FRAMES frames: each buffer
// gives up to PACKET_FRAMES frames (removed from it), summed with saturation; the rest of the packet is
// zeros.
std::vector<std::int16_t> take_packet(const std::vector<std::deque<std::int16_t>*>& buffers);

class TreeClient final : public LoopbackClient {
  public:
    TreeClient(PulseServer& server, std::uint32_t root);
    ~TreeClient() override;

    bool start() override;
    void wait_for_data(std::chrono::milliseconds timeout) override;
    std::uint32_t next_packet_size() override;
    bool get_packet(Packet& packet) override;
    void release_packet(std::uint32_t frames) override;
    void stop() override;

    // Main-loop thread, loop lock held.
    void consider(const pa_sink_input_info& info);
    void drop(std::uint32_t sink_input);

  private:
    struct Source {
        TreeClient* owner = nullptr;
        std::uint32_t sink_input = 0;
        std::uint32_t sink = 0;
        pa_stream* stream = nullptr;
        std::deque<std::int16_t> buffer;
        ~Source();
    };

    void stop_locked();
    void record(std::uint32_t sink_input, std::uint32_t sink, std::uint32_t monitor_source);
    void on_data(Source& source);
    static void on_sink(pa_context* context, const pa_sink_info* info, int eol, void* request);
    static void on_stream_state(pa_stream* stream, void* source);
    static void on_stream_read(pa_stream* stream, std::size_t bytes, void* source);

    PulseServer& server_;
    std::uint32_t root_;
    std::uint64_t id_ = 0;  // registration with the server, 0 when not registered
    std::map<std::uint32_t, std::unique_ptr<Source>> sources_;  // by sink-input index
    std::set<std::uint32_t> pending_;                           // sink inputs waiting for their sink's info

    std::mutex packets_lock_;
    std::condition_variable packets_ready_;
    std::deque<std::vector<std::int16_t>> packets_;
    std::vector<std::int16_t> current_;
};

}  // namespace app_audio::pulse
