// The plain recorder that the capture program is held against (its load test, the capture benchmark): the
// least that a correct recorder of the same process trees must do, on one thread (a plain libpulse main
// loop), and nothing else:
//   - select: every sink input whose application.process.id is one of the given roots or lies below one (its
//     parent links read from /proc once, when the sink input appears or moves; the property and the walk up
//     are the capture program's own, app-audio/pulse/src/pulse_server.hpp and proc_table.hpp);
//   - receive: one monitor record stream per selected sink input, with the capture program's record settings
//     (app-audio/pulse/src/record_stream.hpp); a sink input that goes away, or whose stream fails, is
//     dropped;
//   - keep: each stream's samples in a buffer of its own, at most 100 ms (the oldest dropped beyond that),
//     used from the time it has first held 60 ms (the capture program's cushion against late deliveries);
//   - mix: on absolute 10 ms deadlines, up to 480 frames of every stream converted to float, summed, clamped
//     to [-1, 1] and written as one 3840-byte block to standard output; late blocks follow back to back.
// Writes "ready" on standard error once connected, and runs until its standard input ends.
//
//   app_audio_bare_recorder ROOT_PID...

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/handle.hpp"
#include "proc_table.hpp"
#include "pulse_server.hpp"
#include "record_stream.hpp"
#include "write_all.hpp"

namespace {

constexpr std::size_t BLOCK_FRAMES = 480;
constexpr std::size_t BLOCK_SAMPLES = 2 * BLOCK_FRAMES;
constexpr std::size_t MAX_SAMPLES = 9600;    // 100 ms
constexpr std::size_t PRIME_SAMPLES = 5760;  // 60 ms
constexpr pa_usec_t PERIOD_USEC = 10 * PA_USEC_PER_MSEC;

struct Recorder;

void close_stream(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

struct Stream {
    Recorder* recorder = nullptr;
    std::uint32_t sink_input = 0;
    std::uint32_t sink = PA_INVALID_INDEX;
    fw::Handle<pa_stream*, &close_stream> stream;
    std::vector<std::int16_t> samples;  // samples[start..] are kept
    std::size_t start = 0;
    bool primed = false;

    std::size_t size() const { return samples.size() - start; }
};

struct Recorder {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::set<std::uint32_t> roots;
    std::map<std::uint32_t, std::unique_ptr<Stream>> streams;  // by sink input
    pa_usec_t t0 = 0;
    std::uint64_t blocks = 0;
    std::array<float, BLOCK_SAMPLES> block{};
};

struct SinkRequest {
    Recorder* recorder;
    std::uint32_t sink_input;
};

bool in_a_tree(const Recorder& recorder, std::uint32_t pid) {
    app_audio::pulse::ProcessView view;  // read afresh for each sink input
    for (std::uint32_t ancestor : view.lineage(pid)) {
        if (recorder.roots.contains(ancestor)) {
            return true;
        }
    }
    return false;
}

void on_read(pa_stream* stream, std::size_t readable, void* data) {
    auto* s = static_cast<Stream*>(data);
    while (readable > 0) {
        const void* bytes = nullptr;
        std::size_t length = 0;
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) {
            break;
        }
        const std::size_t count = length / 2;
        if (bytes == nullptr) {
            s->samples.insert(s->samples.end(), count, 0);  // a hole in the stream
        } else {
            const auto* first = static_cast<const std::int16_t*>(bytes);
            s->samples.insert(s->samples.end(), first, first + count);
        }
        pa_stream_drop(stream);
        readable -= std::min(readable, length);
    }
    if (s->size() > MAX_SAMPLES) {
        s->start += s->size() - MAX_SAMPLES;
    }
    s->primed = s->primed || s->size() >= PRIME_SAMPLES;
}

void on_stream_state(pa_stream* stream, void* data) {
    auto* s = static_cast<Stream*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        s->recorder->streams.erase(s->sink_input);
    }
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* request = static_cast<SinkRequest*>(data);
    if (eol != 0 || info == nullptr) {
        delete request;
        return;
    }
    Recorder* recorder = request->recorder;
    auto s = std::make_unique<Stream>();
    s->recorder = recorder;
    s->sink_input = request->sink_input;
    s->sink = info->index;
    s->stream.reset(pa_stream_new(recorder->context, "bare record", &app_audio::pulse::RECORD_SPEC, nullptr));
    if (!s->stream) {
        return;
    }
    pa_stream_set_monitor_stream(s->stream.get(), request->sink_input);
    pa_stream_set_state_callback(s->stream.get(), on_stream_state, s.get());
    pa_stream_set_read_callback(s->stream.get(), on_read, s.get());
    const pa_buffer_attr attr = app_audio::pulse::record_buffer_attr();
    const std::string device = std::to_string(info->monitor_source);
    if (pa_stream_connect_record(s->stream.get(), device.c_str(), &attr, app_audio::pulse::RECORD_FLAGS) ==
        0) {
        recorder->streams[request->sink_input] = std::move(s);
    }
}

void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    if (eol != 0 || info == nullptr) {
        return;
    }
    const auto existing = recorder->streams.find(info->index);
    if (existing != recorder->streams.end() && existing->second->sink == info->sink) {
        return;
    }
    recorder->streams.erase(info->index);  // moved to another sink: recorded from there
    const std::optional<std::uint32_t> pid = app_audio::pulse::process_id_of(info->proplist);
    if (info->sink == PA_INVALID_INDEX || !pid || !in_a_tree(*recorder, *pid)) {
        return;
    }
    auto* request = new SinkRequest{recorder, info->index};
    pa_operation* operation = pa_context_get_sink_info_by_index(context, info->sink, on_sink, request);
    if (operation == nullptr) {
        delete request;
        return;
    }
    pa_operation_unref(operation);
}

void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        recorder->streams.erase(index);
        return;
    }
    pa_operation_unref(pa_context_get_sink_input_info(context, index, on_sink_input, recorder));
}

bool mix_and_write(Recorder& recorder) {
    float* out = recorder.block.data();
    std::fill(out, out + BLOCK_SAMPLES, 0.0f);
    for (auto& [index, s] : recorder.streams) {
        if (!s->primed) {
            continue;
        }
        const std::size_t n = std::min(s->size() / 2 * 2, BLOCK_SAMPLES);
        const std::int16_t* in = s->samples.data() + s->start;
        for (std::size_t i = 0; i < n; ++i) {
            out[i] += static_cast<float>(in[i]) * 3.0517578125e-05f;
        }
        s->start += n;
        if (s->start == s->samples.size()) {
            s->samples.clear();
            s->start = 0;
        } else if (s->start >= MAX_SAMPLES) {
            s->samples.erase(s->samples.begin(), s->samples.begin() + static_cast<std::ptrdiff_t>(s->start));
            s->start = 0;
        }
    }
    for (float& sample : recorder.block) {
        sample = std::clamp(sample, -1.0f, 1.0f);
    }
    return app_audio::pulse::write_all(STDOUT_FILENO, out, sizeof(float) * BLOCK_SAMPLES);
}

void on_tick(pa_mainloop_api*, pa_time_event* event, const timeval*, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    const pa_usec_t now = pa_rtclock_now();
    while (recorder->t0 + recorder->blocks * PERIOD_USEC <= now) {
        if (!mix_and_write(*recorder)) {
            pa_mainloop_quit(recorder->loop, 0);
            return;
        }
        ++recorder->blocks;
    }
    pa_context_rttime_restart(recorder->context, event, recorder->t0 + recorder->blocks * PERIOD_USEC);
}

void on_state(pa_context* context, void* data) {
    auto* recorder = static_cast<Recorder*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(context, on_event, recorder);
        pa_operation_unref(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        pa_operation_unref(pa_context_get_sink_input_info_list(context, on_sink_input, recorder));
        recorder->t0 = pa_rtclock_now();
        pa_context_rttime_new(context, recorder->t0, on_tick, recorder);
        std::fputs("ready\n", stderr);
        std::fflush(stderr);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        pa_mainloop_quit(recorder->loop, 1);
    }
}

void on_input(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
    char buffer[256];
    if (::read(fd, buffer, sizeof buffer) <= 0) {
        pa_mainloop_quit(static_cast<Recorder*>(data)->loop, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Recorder recorder;
    for (int i = 1; i < argc; ++i) {
        recorder.roots.insert(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    }
    recorder.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(recorder.loop);
    recorder.context = pa_context_new(api, "bare recorder");
    pa_context_set_state_callback(recorder.context, on_state, &recorder);
    if (pa_context_connect(recorder.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return 1;
    }
    api->io_new(api, STDIN_FILENO, PA_IO_EVENT_INPUT, on_input, &recorder);
    int code = 0;
    pa_mainloop_run(recorder.loop, &code);
    recorder.streams.clear();
    pa_context_disconnect(recorder.context);
    pa_context_unref(recorder.context);
    pa_mainloop_free(recorder.loop);
    return code;
}
