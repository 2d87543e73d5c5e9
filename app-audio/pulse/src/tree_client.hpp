#pragma once

// A loopback client for one process tree: records, at 48 kHz stereo 16-bit, every sink input whose process
// lies in the tree, each through a monitor stream of its own, mixes them into packets and hands each packet
// over as soon as it is made, on the main-loop thread (deliver_to): no reader thread waits for them. The
// server decides which sink inputs lie in the tree (PulseServer) and hands them to the client.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app_audio/platform.hpp"
#include "framework/handle.hpp"

namespace app_audio::pulse {

class PulseServer;

// Frames per packet (10 ms), and what one source of several must hold before it triggers a packet (20 ms):
// the others then have their share of it too. A client with one source makes each packet as soon as it is
// there.
inline constexpr std::size_t PACKET_FRAMES = 480;
inline constexpr std::size_t JITTER_FRAMES = 960;
// What a client gathers before its first packet (60 ms): the packets it then hands over at once give the
// capture queue behind it a cushion of about 50 ms, so that sound the server delivers up to that much late (a
// busy server, a busy machine) still finds the queue playing. Gathered again whenever the client has had no
// source.
inline constexpr std::size_t PRIME_FRAMES = 2880;
// Most a source keeps that has not gone into packets yet (100 ms, as much as the capture queue holds): sound
// waits here while the capture queue has no room for it (the mixer is late), and the oldest goes beyond that.
inline constexpr std::size_t BACKLOG_FRAMES = 4800;

// Interleaved samples waiting to go into packets: appended at the back, taken from the front. Taking moves a
// read position; the room in front is given back now and then, so samples are seldom moved.
class SampleFifo {
  public:
    std::size_t size() const { return samples_.size() - start_; }
    const std::int16_t* data() const { return samples_.data() + start_; }
    // Append `count` samples; zeros when `first` is null (a hole in the stream).
    void append(const std::int16_t* first, std::size_t count);
    void consume(std::size_t count);

  private:
    std::vector<std::int16_t> samples_;
    std::size_t start_ = 0;
};

// Mix the fronts of several interleaved stereo buffers into `packet`, PACKET_FRAMES frames: each buffer gives
// up to PACKET_FRAMES whole frames, summed with saturation; the rest of the packet is zeros. Nothing is taken
// from the buffers: take_packet does that once the packet has been taken.
void make_packet(const std::vector<SampleFifo*>& buffers, std::vector<std::int16_t>& packet);
// Take from each buffer what make_packet put into the packet.
void take_packet(const std::vector<SampleFifo*>& buffers);

class TreeClient final : public LoopbackClient {
  public:
    TreeClient(PulseServer& server, std::uint32_t root);
    ~TreeClient() override;

    // Keeps `deliver` and calls it on the main-loop thread, with the loop lock held, for each packet.
    [[nodiscard]] bool deliver_to(PacketHandler deliver) override;
    bool start() override;
    void stop() override;

    // The process whose tree this client records.
    std::uint32_t root() const { return root_; }

    // Loop lock held (the server hands sink inputs out): record this sink input, which plays on `sink`,
    // unless it is already recorded from there; stop recording one; stop recording all (connection lost).
    void record_from(std::uint32_t sink_input, std::uint32_t sink);
    // Whether this sink input is recorded from `sink` already (or about to be).
    bool records(std::uint32_t sink_input, std::uint32_t sink) const;
    void drop(std::uint32_t sink_input);
    void forget_sources();
    // Loop lock held: hand over the packets that wait for room in the capture queue (its mixer has just made
    // room), as sound arriving would.
    void offer_waiting();

  private:
    // Stops the stream's callbacks, disconnects it and drops the reference.
    static void close_stream(pa_stream* stream);

    struct Source {
        TreeClient* owner = nullptr;
        std::uint32_t sink_input = 0;
        std::uint32_t sink = 0;
        fw::Handle<pa_stream*, &close_stream> stream;
        SampleFifo buffer;
    };

    void stop_locked();
    void erase_source(std::uint32_t sink_input);
    void record(std::uint32_t sink_input, std::uint32_t sink, std::uint32_t monitor_source);
    void on_data(Source& source);
    // Hand over packets while `source` holds enough for one and the capture queue takes them.
    void hand_over(const Source& source);
    static void on_sink(pa_context* context, const pa_sink_info* info, int eol, void* request);
    static void on_stream_state(pa_stream* stream, void* source);
    static void on_stream_read(pa_stream* stream, std::size_t bytes, void* source);

    PulseServer& server_;
    std::uint32_t root_;
    std::uint64_t id_ = 0;  // registration with the server, 0 when not registered
    std::map<std::uint32_t, std::unique_ptr<Source>> sources_;  // by sink-input index
    std::set<std::uint32_t> pending_;                           // sink inputs waiting for their sink's info
    bool primed_ = false;                                       // the first packets have gone out
    PacketHandler deliver_;
    std::vector<SampleFifo*> buffers_;  // the sources' buffers while a packet is made (reused)
    std::vector<std::int16_t> packet_;  // the packet being handed over (reused)
};

}  // namespace app_audio::pulse
