/*
 * Records and mixes the sound of one process tree. The server hands sink inputs to a TreeClient
 * through record_from, which asks for the sink's info; on_sink then opens a monitor record stream
 * per sink input as a Source. Each read appends samples to that Source's SampleFifo. Once primed,
 * hand_over mixes every Source's front into a packet with make_packet, delivers it, and only then
 * takes the samples with take_packet. All client state (sources_, pending_, primed_) is touched
 * with the loop lock held.
 */
#include "tree_client.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "pulse_server.hpp"
#include "record_stream.hpp"

namespace app_audio::pulse {
namespace {

// What a sink-info request must remember: the client may be gone when the answer arrives.
struct SinkRequest {
    PulseServer* server;
    // The answer looks the client up by this id through the server instead of keeping a pointer to
    // it.
    std::uint64_t client_id;
    std::uint32_t sink_input;
};

}  // namespace

void SampleFifo::append(const std::int16_t* first, std::size_t count) {
    if (first == nullptr) {
        samples_.insert(samples_.end(), count, 0);
    } else {
        samples_.insert(samples_.end(), first, first + count);
    }
}

// Clamps to what is held; when everything is taken the vector is emptied, otherwise the front is
// erased only once the read position reaches 3840 samples, so erases stay rare.
void SampleFifo::consume(std::size_t count) {
    start_ += std::min(count, size());
    if (start_ == samples_.size()) {
        samples_.clear();
        start_ = 0;
    } else if (start_ >= 8 * PACKET_FRAMES) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

namespace {

// Samples a buffer gives to one packet: whole frames, at most a packet's worth.
std::size_t packet_share(const SampleFifo& buffer) {
    // Dividing by 2 and multiplying by 2 keeps whole stereo frames: 7 samples give 6, and a full
    // buffer gives at most 960.
    return std::min(buffer.size() / 2 * 2, PACKET_FRAMES * 2);
}

}  // namespace

void make_packet(const std::vector<SampleFifo*>& buffers, std::vector<std::int16_t>& packet) {
    constexpr std::size_t samples = PACKET_FRAMES * 2;
    // Zeros first, so a buffer shorter than a packet leaves silence in the tail: 300 samples leave
    // 660 zeros; with no buffers the whole packet stays zero.
    packet.assign(samples, 0);
    std::int16_t* out = packet.data();
    if (buffers.size() == 1) {
        // One source (the usual case): its samples as they are.
        std::copy(buffers.front()->data(), buffers.front()->data() + packet_share(*buffers.front()), out);
        return;
    }
    // Sums in 32 bits so several loud sources can't wrap before the clamp: 30000 + 10000 = 40000
    // becomes 32767.
    std::array<std::int32_t, samples> sum{};
    std::int32_t* total = sum.data();
    for (const SampleFifo* buffer : buffers) {
        const std::size_t n = packet_share(*buffer);
        const std::int16_t* in = buffer->data();
        for (std::size_t i = 0; i < n; ++i) {
            total[i] += in[i];
        }
    }
    for (std::size_t i = 0; i < samples; ++i) {
        const std::int32_t v = total[i];
        out[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
}

// Recomputes the same share as make_packet, so no buffer may change between the two calls.
void take_packet(const std::vector<SampleFifo*>& buffers) {
    for (SampleFifo* buffer : buffers) {
        buffer->consume(packet_share(*buffer));
    }
}

// Callbacks are cleared first so that disconnecting does not call back into a Source that is being
// destroyed.
void TreeClient::close_stream(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

TreeClient::TreeClient(PulseServer& server, std::uint32_t root) : server_(server), root_(root) {}

TreeClient::~TreeClient() {
    stop();
}

bool TreeClient::deliver_to(PacketHandler deliver) {
    LoopLock lock(server_.loop());
    deliver_ = std::move(deliver);
    return true;
}

// Fails unless the context is ready; id_ guards against registering the same client twice.
bool TreeClient::start() {
    LoopLock lock(server_.loop());
    if (server_.context() == nullptr || pa_context_get_state(server_.context()) != PA_CONTEXT_READY) {
        return false;
    }
    if (id_ == 0) {
        id_ = server_.add_client(this);
    }
    return true;
}

void TreeClient::stop() {
    LoopLock lock(server_.loop());
    stop_locked();
}

void TreeClient::stop_locked() {
    if (id_ != 0) {
        server_.remove_client(id_);
        id_ = 0;
    }
    forget_sources();
}

void TreeClient::forget_sources() {
    sources_.clear();
    pending_.clear();
    primed_ = false;
}

// Losing the last source clears primed_, so sound is gathered to PRIME_FRAMES again before packets
// resume.
void TreeClient::erase_source(std::uint32_t sink_input) {
    sources_.erase(sink_input);
    if (sources_.empty()) {
        primed_ = false;
    }
}

// A source recording from another sink counts as not recorded, so a moved sink input gets a new
// stream.
bool TreeClient::records(std::uint32_t sink_input, std::uint32_t sink) const {
    const auto existing = sources_.find(sink_input);
    return (existing != sources_.end() && existing->second->sink == sink) || pending_.contains(sink_input);
}

void TreeClient::record_from(std::uint32_t sink_input, std::uint32_t sink) {
    if (records(sink_input, sink)) {
        return;
    }
    // New, or moved to another sink: find the sink's monitor source, then record.
    erase_source(sink_input);
    // Marked pending before the request so records() is true meanwhile and a repeated hand-out
    // starts no second request.
    pending_.insert(sink_input);
    auto* request = new SinkRequest{&server_, id_, sink_input};
    pa_operation* operation = pa_context_get_sink_info_by_index(server_.context(), sink, on_sink, request);
    if (operation == nullptr) {
        pending_.erase(sink_input);
        delete request;
        return;
    }
    // The request, not the operation, is what the callback needs; it is freed in on_sink at the
    // end-of-list call, or above when the query could not start.
    pa_operation_unref(operation);
}

void TreeClient::on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* request = static_cast<SinkRequest*>(data);
    TreeClient* client = request->server->find_client(request->client_id);
    if (eol == 0 && info != nullptr) {
        // A stream starts only while the sink input is still pending; drop() or stop() since the
        // request leave nothing to erase.
        if (client != nullptr && client->pending_.erase(request->sink_input) == 1) {
            client->record(request->sink_input, info->index, info->monitor_source);
        }
        return;  // the end-of-list call follows and frees the request
    }
    // End of list or failure: clear pending so a later hand-out can ask again.
    if (client != nullptr) {
        client->pending_.erase(request->sink_input);
    }
    delete request;
}

void TreeClient::record(std::uint32_t sink_input, std::uint32_t sink, std::uint32_t monitor_source) {
    pa_stream* stream = pa_stream_new(server_.context(), "app capture", &RECORD_SPEC, nullptr);
    if (stream == nullptr) {
        // Nothing is recorded and nothing stays pending, so a later record_from retries.
        return;
    }
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->sink_input = sink_input;
    source->sink = sink;
    source->stream.reset(stream);
    // Set before connecting, so the monitor source's stream carries only this sink input.
    pa_stream_set_monitor_stream(stream, sink_input);
    pa_stream_set_state_callback(stream, on_stream_state, source.get());
    pa_stream_set_read_callback(stream, on_stream_read, source.get());
    const pa_buffer_attr attr = record_buffer_attr();
    const std::string device = std::to_string(monitor_source);
    if (pa_stream_connect_record(stream, device.c_str(), &attr, RECORD_FLAGS) < 0) {
        return;  // releasing the Source releases the stream
    }
    // Stored only once connected; record_from already erased any older Source for this sink input.
    sources_[sink_input] = std::move(source);
}

// Erasing pending also makes a sink-info answer still on its way start no stream.
void TreeClient::drop(std::uint32_t sink_input) {
    pending_.erase(sink_input);
    erase_source(sink_input);
}

void TreeClient::on_stream_state(pa_stream* stream, void* data) {
    auto* source = static_cast<Source*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // The recorded stream went away ("Entity killed"): that source has ended. The library holds its own
        // reference while it calls us, so the stream may be released here.
        source->owner->erase_source(source->sink_input);
    }
}

void TreeClient::on_stream_read(pa_stream* stream, std::size_t readable, void* data) {
    auto* source = static_cast<Source*>(data);
    // `readable` says how much there is: no extra call (each costs a system call in the library) to find
    // the end.
    while (readable > 0) {
        const void* bytes = nullptr;
        std::size_t length = 0;
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) {
            break;
        }
        // Whole frames in native order; no bytes: a hole in the stream, zeros.
        source->buffer.append(static_cast<const std::int16_t*>(bytes), length / 2);
        pa_stream_drop(stream);
        // The min keeps `readable` from wrapping when a fragment is longer than announced.
        readable -= std::min(readable, length);
    }
    // Keeps at most 9600 samples: with 10000 held the oldest 400 go.
    if (source->buffer.size() > BACKLOG_FRAMES * 2) {
        source->buffer.consume(source->buffer.size() - BACKLOG_FRAMES * 2);  // the oldest, in whole frames
    }
    source->owner->on_data(*source);
}

void TreeClient::on_data(Source& source) {
    // Until one source holds 5760 samples (60 ms) nothing goes out; afterwards every read hands
    // over.
    if (!primed_) {
        if (source.buffer.size() < PRIME_FRAMES * 2) {
            return;
        }
        primed_ = true;
    }
    hand_over(source);
}

void TreeClient::offer_waiting() {
    if (!primed_ || sources_.empty()) {
        return;
    }
    // The fullest source is the one most likely to reach the trigger that hand_over needs.
    const auto fullest = std::max_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
        return a.second->buffer.size() < b.second->buffer.size();
    });
    hand_over(*fullest->second);
}

void TreeClient::hand_over(const Source& source) {
    // One source triggers at 960 samples (10 ms), several at 1920 (20 ms), so the others have had
    // time to fill their share.
    const std::size_t trigger = (sources_.size() == 1 ? PACKET_FRAMES : JITTER_FRAMES) * 2;
    // Terminates because take_packet removes at least one frame from `source` each round.
    while (source.buffer.size() >= trigger) {
        buffers_.clear();
        for (auto& [index, each] : sources_) {
            buffers_.push_back(&each->buffer);
        }
        make_packet(buffers_, packet_);
        // Without a handler the packet is made and its samples taken but sent nowhere.
        if (deliver_ && !deliver_(Packet{packet_.data(), static_cast<std::uint32_t>(PACKET_FRAMES), false})) {
            return;  // the capture queue is full (the mixer is late): the sound waits in the sources
        }
        take_packet(buffers_);
    }
}

}  // namespace app_audio::pulse
