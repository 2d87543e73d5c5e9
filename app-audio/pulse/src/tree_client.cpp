#include "tree_client.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "proc_table.hpp"
#include "pulse_server.hpp"

namespace app_audio::pulse {
namespace {

std::optional<std::uint32_t> process_id_of(const pa_sink_input_info& info) {
    const char* text = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view = text;
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), pid);
    if (error != std::errc{} || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return pid;
}

// What a sink-info request must remember: the client may be gone when the answer arrives.
struct SinkRequest {
    PulseServer* server;
    std::uint64_t client_id;
    std::uint32_t sink_input;
};

}  // namespace

std::vector<std::int16_t> take_packet(const std::vector<std::deque<std::int16_t>*>& buffers) {
    std::vector<std::int32_t> sum(PACKET_FRAMES * 2, 0);
    for (std::deque<std::int16_t>* buffer : buffers) {
        const std::size_t n = std::min(buffer->size() / 2 * 2, sum.size());
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] += buffer->front();
            buffer->pop_front();
        }
    }
    std::vector<std::int16_t> packet(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        packet[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], -32768, 32767));
    }
    return packet;
}

TreeClient::Source::~Source() {
    if (stream != nullptr) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
}

TreeClient::TreeClient(PulseServer& server, std::uint32_t root) : server_(server), root_(root) {}

TreeClient::~TreeClient() {
    stop();
}

bool TreeClient::start() {
    LoopLock lock(server_.loop());
    if (server_.context() == nullptr || pa_context_get_state(server_.context()) != PA_CONTEXT_READY) {
        return false;
    }
    if (id_ == 0) {
        id_ = server_.add_client(this);
        server_.request_sink_inputs();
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
    sources_.clear();
    pending_.clear();
}

void TreeClient::consider(const pa_sink_input_info& info) {
    const auto pid = process_id_of(info);
    const bool wanted = pid && info.sink != PA_INVALID_INDEX && in_process_tree(*pid, root_);
    const auto existing = sources_.find(info.index);
    if (!wanted) {
        drop(info.index);
        return;
    }
    if (existing != sources_.end() && existing->second->sink == info.sink) {
        return;  // already recorded from this sink
    }
    if (pending_.contains(info.index)) {
        return;
    }
    // New, or moved to another sink: find the sink's monitor source, then record.
    sources_.erase(info.index);
    pending_.insert(info.index);
    auto* request = new SinkRequest{&server_, id_, info.index};
    pa_operation* operation =
        pa_context_get_sink_info_by_index(server_.context(), info.sink, on_sink, request);
    if (operation == nullptr) {
        pending_.erase(info.index);
        delete request;
        return;
    }
    pa_operation_unref(operation);
}

void TreeClient::on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* request = static_cast<SinkRequest*>(data);
    TreeClient* client = request->server->find_client(request->client_id);
    if (eol == 0 && info != nullptr) {
        if (client != nullptr && client->pending_.erase(request->sink_input) == 1) {
            client->record(request->sink_input, info->index, info->monitor_source);
        }
        return;  // the end-of-list call follows and frees the request
    }
    if (client != nullptr) {
        client->pending_.erase(request->sink_input);
    }
    delete request;
}

void TreeClient::record(std::uint32_t sink_input, std::uint32_t sink, std::uint32_t monitor_source) {
    static const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_stream* stream = pa_stream_new(server_.context(), "app capture", &spec, nullptr);
    if (stream == nullptr) {
        return;
    }
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->sink_input = sink_input;
    source->sink = sink;
    source->stream = stream;
    pa_stream_set_monitor_stream(stream, sink_input);
    pa_stream_set_state_callback(stream, on_stream_state, source.get());
    pa_stream_set_read_callback(stream, on_stream_read, source.get());
    pa_buffer_attr attr{};
    attr.maxlength = std::numeric_limits<std::uint32_t>::max();
    attr.tlength = std::numeric_limits<std::uint32_t>::max();
    attr.prebuf = std::numeric_limits<std::uint32_t>::max();
    attr.minreq = std::numeric_limits<std::uint32_t>::max();
    attr.fragsize = static_cast<std::uint32_t>(PACKET_FRAMES * 4);
    const std::string device = std::to_string(monitor_source);
    if (pa_stream_connect_record(stream, device.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        return;  // the Source's destructor releases the stream
    }
    sources_[sink_input] = std::move(source);
}

void TreeClient::drop(std::uint32_t sink_input) {
    pending_.erase(sink_input);
    sources_.erase(sink_input);
}

void TreeClient::on_stream_state(pa_stream* stream, void* data) {
    auto* source = static_cast<Source*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // The recorded stream went away ("Entity killed"): that source has ended. The library holds its own
        // reference while it calls us, so the stream may be released here.
        source->owner->sources_.erase(source->sink_input);
    }
}

void TreeClient::on_stream_read(pa_stream* stream, std::size_t, void* data) {
    auto* source = static_cast<Source*>(data);
    const void* bytes = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) {
            break;
        }
        const std::size_t samples = length / 2;
        if (bytes == nullptr) {
            source->buffer.insert(source->buffer.end(), samples, 0);  // a hole in the stream
        } else {
            const auto* p = static_cast<const unsigned char*>(bytes);
            for (std::size_t i = 0; i < samples; ++i) {
                std::int16_t sample = 0;
                std::memcpy(&sample, p + 2 * i, 2);
                source->buffer.push_back(sample);
            }
        }
        pa_stream_drop(stream);
    }
    source->owner->on_data(*source);
}

void TreeClient::on_data(Source& source) {
    while (source.buffer.size() >= JITTER_FRAMES * 2) {
        std::vector<std::deque<std::int16_t>*> buffers;
        for (auto& [index, each] : sources_) {
            buffers.push_back(&each->buffer);
        }
        std::vector<std::int16_t> packet = take_packet(buffers);
        {
            std::lock_guard lock(packets_lock_);
            packets_.push_back(std::move(packet));
            while (packets_.size() > MAX_PACKETS) {
                packets_.pop_front();
            }
        }
        packets_ready_.notify_one();
    }
}

void TreeClient::wait_for_data(std::chrono::milliseconds timeout) {
    std::unique_lock lock(packets_lock_);
    packets_ready_.wait_for(lock, timeout, [this] { return !packets_.empty(); });
}

std::uint32_t TreeClient::next_packet_size() {
    std::lock_guard lock(packets_lock_);
    return packets_.empty() ? 0 : static_cast<std::uint32_t>(packets_.front().size() / 2);
}

bool TreeClient::get_packet(Packet& packet) {
    std::lock_guard lock(packets_lock_);
    if (packets_.empty()) {
        return false;
    }
    current_ = std::move(packets_.front());
    packets_.pop_front();
    packet.samples = current_.data();
    packet.frames = static_cast<std::uint32_t>(current_.size() / 2);
    packet.silent = false;
    return true;
}

void TreeClient::release_packet(std::uint32_t) {
    current_.clear();
}

}  // namespace app_audio::pulse
