// The bare reference for the load benchmark: records every sink input of the sound server through a monitor
// stream of its own, as the capture program does for the players it captures, and throws the sound away.
// No process selection, no mixing, no output. Runs until its standard input ends.

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace {

// Shared by every callback through its userdata pointer. `streams` holds one open record stream
// per sink input, so a sink input reported twice is recorded once. `bytes` is the running total
// that main prints at exit.
struct Recorder {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::map<std::uint32_t, pa_stream*> streams;  // by sink input
    std::size_t bytes = 0;
};

// Allocated for each sink lookup to carry the sink input across the asynchronous reply. on_sink
// frees it on the end-of-list call, which follows the call that carries the sink info.
struct SinkRequest {
    Recorder* recorder;
    std::uint32_t sink_input;
};

// Drains everything readable in one go, adding each fragment's length and dropping it. The loop
// ends when nothing is readable, the peek fails, or the buffer yields a zero-length fragment,
// which must not be dropped.
void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    const void* bytes = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &length) == 0 &&
           length > 0) {
        recorder->bytes += length;
        pa_stream_drop(stream);
    }
}

// Runs first with the sink's info and then again with eol set. The request is deleted only on that
// second call, so the first call can still read it.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* request = static_cast<SinkRequest*>(data);
    if (eol != 0 || info == nullptr) {
        delete request;
        return;
    }
    Recorder* recorder = request->recorder;
    // Two lookups for the same sink input can both be in flight, for example one from the initial
    // list and one from an event. Only the first of them opens a stream.
    if (recorder->streams.contains(request->sink_input)) {
        return;
    }
    static const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_stream* stream = pa_stream_new(recorder->context, "bare record", &spec, nullptr);
    // Limits the monitor source's recording to this one sink input rather than the sink's whole
    // mix.
    pa_stream_set_monitor_stream(stream, request->sink_input);
    pa_stream_set_read_callback(stream, on_read, recorder);
    pa_buffer_attr attr{};
    // Only maxlength and fragsize apply to recording. The rest keep the server's default. fragsize
    // is 480 frames of 4 bytes (S16LE stereo), which is 10 ms at 48 kHz, and
    // PA_STREAM_ADJUST_LATENCY asks the server to keep to it.
    attr.maxlength = std::numeric_limits<std::uint32_t>::max();
    attr.tlength = attr.prebuf = attr.minreq = std::numeric_limits<std::uint32_t>::max();
    attr.fragsize = 480 * 4;
    const std::string device = std::to_string(info->monitor_source);
    pa_stream_connect_record(stream, device.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
    recorder->streams[request->sink_input] = stream;
}

// Sink inputs not yet placed on a sink are skipped; a later change event asks again. The sink is
// then looked up to find its monitor source.
void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    if (eol != 0 || info == nullptr || info->sink == PA_INVALID_INDEX ||
        recorder->streams.contains(info->index)) {
        return;
    }
    auto* request = new SinkRequest{recorder, info->index};
    pa_operation_unref(pa_context_get_sink_info_by_index(context, info->sink, on_sink, request));
}

// The subscription covers sink inputs only. A removal closes and forgets that input's stream. New
// and change events re-query the input, and on_sink_input ignores any input already recorded.
void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        const auto it = recorder->streams.find(index);
        if (it != recorder->streams.end()) {
            pa_stream_disconnect(it->second);
            pa_stream_unref(it->second);
            recorder->streams.erase(it);
        }
        return;
    }
    pa_operation_unref(pa_context_get_sink_input_info(context, index, on_sink_input, recorder));
}

void on_state(pa_context* context, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(context, on_event, recorder);
        // Subscribing before listing means an input that appears during the listing still arrives
        // as an event, and the duplicate is dropped later.
        pa_operation_unref(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        pa_operation_unref(pa_context_get_sink_input_info_list(context, on_sink_input, recorder));
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        pa_mainloop_quit(recorder->loop, 1);
    }
}

// The input's contents are discarded. End of input or a read error ends the loop with code 0.
void on_input(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
    char buffer[256];
    if (::read(fd, buffer, sizeof buffer) <= 0) {
        pa_mainloop_quit(static_cast<Recorder*>(data)->loop, 0);
    }
}

}  // namespace

int main() {
    Recorder recorder;
    recorder.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(recorder.loop);
    recorder.context = pa_context_new(api, "bare recorder");
    pa_context_set_state_callback(recorder.context, on_state, &recorder);
    // PA_CONTEXT_NOAUTOSPAWN means no server is started when none is running.
    if (pa_context_connect(recorder.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return 1;
    }
    api->io_new(api, STDIN_FILENO, PA_IO_EVENT_INPUT, on_input, &recorder);
    // Printed once connecting has begun, not once the context is ready.
    std::fputs("ready\n", stderr);
    int code = 0;
    // The value passed to pa_mainloop_quit becomes the exit code.
    pa_mainloop_run(recorder.loop, &code);
    std::fprintf(stderr, "recorded %zu bytes\n", recorder.bytes);
    return code;
}
