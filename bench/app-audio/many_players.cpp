// Plays silence in many streams over one connection to the sound server, each stream claiming another
// process as its owner (application.process.id): as many players as the benchmark needs, although the server
// takes at most 64 client connections. Runs until its standard input ends; all streams then end at once.
//
//   app_audio_many_players LATENCY_MS SPREAD_MS SINK[,SINK...] PID...
//   app_audio_many_players LATENCY_MS SPREAD_MS SINK[,SINK...] --churn COUNT LIFE_MS
//
// The streams start one after the other within SPREAD_MS, on the sinks in turn, each with a target latency
// of LATENCY_MS. With --churn, COUNT players come and go: each is a process forked here (a child that only
// waits) with a stream of its own, which plays for a random time between half and one and a half LIFE_MS;
// then the stream ends, its process is killed and a new player with a new process takes its place.

#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Players;

// One player of the churn: its owner process and its stream, until its time is up.
struct Slot {
    Players* players = nullptr;
    std::size_t index = 0;
    pid_t owner = -1;
    pa_stream* stream = nullptr;
    pa_time_event* end = nullptr;
};

struct Players {
    pa_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    int latency_ms = 40;
    int spread_ms = 0;
    std::vector<std::string> sinks;
    std::vector<std::string> pids;
    std::size_t started = 0;
    std::chrono::steady_clock::time_point begin;
    // Churn: the players that come and go, and how long each plays.
    std::vector<Slot> slots;
    int life_ms = 0;
    std::mt19937 random{12345};
};

void on_write(pa_stream* stream, std::size_t bytes, void*) {
    void* data = nullptr;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr) {
        return;
    }
    std::memset(data, 0, bytes);
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

pa_stream* start_stream(Players& players, const std::string& pid, const std::string& sink) {
    static const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_PROCESS_ID, pid.c_str());
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "silence");
    pa_stream* stream = pa_stream_new_with_proplist(players.context, "silence", &spec, nullptr, properties);
    pa_proplist_free(properties);
    pa_stream_set_write_callback(stream, on_write, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(players.latency_ms * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_connect_playback(stream, sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    return stream;
}

// A process that does nothing but wait, and ends with this one.
pid_t fork_owner() {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(0);
        }
        for (;;) {
            ::pause();
        }
    }
    return pid;
}

void end_player(Slot& slot) {
    if (slot.stream != nullptr) {
        pa_stream_set_write_callback(slot.stream, nullptr, nullptr);
        pa_stream_disconnect(slot.stream);
        pa_stream_unref(slot.stream);
        slot.stream = nullptr;
    }
    if (slot.owner > 0) {
        ::kill(slot.owner, SIGKILL);
        ::waitpid(slot.owner, nullptr, 0);
        slot.owner = -1;
    }
}

void on_player_end(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data);

// A new player in `slot`: a new owner process, its stream, and the time it ends.
void start_player(Slot& slot) {
    Players& players = *slot.players;
    slot.owner = fork_owner();
    if (slot.owner < 0) {
        return;
    }
    slot.stream =
        start_stream(players, std::to_string(slot.owner), players.sinks[slot.index % players.sinks.size()]);
    std::uniform_int_distribution<int> life(players.life_ms / 2, players.life_ms * 3 / 2);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(life(players.random)) * PA_USEC_PER_MSEC);
    if (slot.end == nullptr) {
        slot.end = players.api->time_new(players.api, &when, on_player_end, &slot);
    } else {
        players.api->time_restart(slot.end, &when);
    }
}

void on_player_end(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    auto& slot = *static_cast<Slot*>(data);
    end_player(slot);
    start_player(slot);
}

void on_tick(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
    auto& players = *static_cast<Players*>(data);
    const std::size_t count = players.slots.empty() ? players.pids.size() : players.slots.size();
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - players.begin).count();
    while (players.started < count &&
           (players.spread_ms == 0 ||
            static_cast<long long>(players.started) * players.spread_ms / static_cast<long long>(count) <=
                elapsed)) {
        const std::size_t i = players.started++;
        if (players.slots.empty()) {
            start_stream(players, players.pids[i], players.sinks[i % players.sinks.size()]);
        } else {
            start_player(players.slots[i]);
        }
    }
    if (players.started < count) {
        timeval next{};
        pa_gettimeofday(&next);
        pa_timeval_add(&next, 5 * PA_USEC_PER_MSEC);
        api->time_restart(event, &next);
    }
}

void on_state(pa_context* context, void* data) {
    auto& players = *static_cast<Players*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        players.begin = std::chrono::steady_clock::now();
        timeval now{};
        pa_gettimeofday(&now);
        players.api->time_new(players.api, &now, on_tick, &players);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        std::fprintf(stderr, "connection failed: %s\n", pa_strerror(pa_context_errno(context)));
        pa_mainloop_quit(players.loop, 1);
    }
}

void on_input(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
    char buffer[256];
    if (::read(fd, buffer, sizeof buffer) <= 0) {
        pa_mainloop_quit(static_cast<Players*>(data)->loop, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool churn = argc == 7 && std::strcmp(argv[4], "--churn") == 0;
    if (argc < 4 || (argc > 4 && std::strcmp(argv[4], "--churn") == 0 && !churn)) {
        std::fputs(
            "usage: app_audio_many_players LATENCY_MS SPREAD_MS SINK[,SINK...] (PID... | --churn COUNT "
            "LIFE_MS)\n",
            stderr);
        return 2;
    }
    Players players;
    players.latency_ms = std::atoi(argv[1]);
    players.spread_ms = std::atoi(argv[2]);
    for (std::string sinks = argv[3]; !sinks.empty();) {
        const std::size_t comma = sinks.find(',');
        players.sinks.push_back(sinks.substr(0, comma));
        sinks = comma == std::string::npos ? "" : sinks.substr(comma + 1);
    }
    if (churn) {
        players.slots.resize(static_cast<std::size_t>(std::max(0, std::atoi(argv[5]))));
        players.life_ms = std::max(2, std::atoi(argv[6]));
        for (std::size_t i = 0; i < players.slots.size(); ++i) {
            players.slots[i].players = &players;
            players.slots[i].index = i;
        }
    } else {
        players.pids.assign(argv + 4, argv + argc);
    }
    players.loop = pa_mainloop_new();
    players.api = pa_mainloop_get_api(players.loop);
    players.context = pa_context_new(players.api, "many players");
    pa_context_set_state_callback(players.context, on_state, &players);
    if (pa_context_connect(players.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return 1;
    }
    players.api->io_new(players.api, STDIN_FILENO, PA_IO_EVENT_INPUT, on_input, &players);
    int code = 0;
    pa_mainloop_run(players.loop, &code);
    for (Slot& slot : players.slots) {
        end_player(slot);
    }
    return code;
}
