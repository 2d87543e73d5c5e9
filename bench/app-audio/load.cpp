// Many players at once: runs quibly-app-audio in all-except mode against a private sound server while N
// silent players start within one second, play, and stop together, and prints for N = 1, 10, 50, 100 (or the
// counts given):
//   - CPU of the capture program and of the sound server, over the whole run and over a steady window with
//     every player recorded, beside a bare recorder (monitor streams only, bench/app-audio/bare_recorder)
//     recording the same players, and the server with the players alone;
//   - the gaps between output blocks (p50, p99, max);
//   - blocks in which a tone captured before the burst was missing;
//   - how long until every player was recorded, and until a new player started after the burst was heard.
// A player is a process that owns a low-latency stream of silence; the streams come over one connection
// (bench/app-audio/many_players), since the server takes at most 64 connections.
//
//   app_audio_load_bench [players...]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "block_reader.hpp"
#include "harness.hpp"

namespace {

using namespace app_audio::testing;
using namespace std::chrono_literals;

constexpr double CAPTURED_HZ = 1000.0;  // ten whole periods per block
constexpr double NEW_HZ = 600.0;        // six whole periods per block
constexpr double HEARD = 0.2;           // the tones play at 0.4
constexpr int TONE_SECONDS = 120;       // longer than any case runs
constexpr int PLAYER_LATENCY_MS = 40;   // players as a game or a browser plays
constexpr int LOAD_SINKS = 4;           // with the default sink at most 25 streams each for 100 players

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Wait until the server has at least (or, with `at_most`, at most) `count` record streams; the time it took,
// or a negative value on time-out.
double wait_for_streams(SoundServer& sound, int count, bool at_most, std::chrono::seconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
        const int streams = sound.record_streams();
        if (at_most ? streams <= count : streams >= count) {
            return seconds_between(start, Clock::now());
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1.0;
}

// N players: N owner processes and the silent streams that claim them, started within one second over one
// connection (the server takes at most 64 connections; 100 player processes could not all connect).
struct Players {
    std::vector<std::unique_ptr<Child>> owners;
    std::unique_ptr<Child> streams;  // ending it ends every stream at once
};

Players start_players(SoundServer& sound, int count) {
    Players players;
    std::string sinks;
    for (const std::string& sink : sound.sinks()) {
        sinks += (sinks.empty() ? "" : ",") + sink;
    }
    std::vector<std::string> argv = {MANY_PLAYERS_PATH, std::to_string(PLAYER_LATENCY_MS), "1000", sinks};
    for (int i = 0; i < count; ++i) {
        players.owners.push_back(
            std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"}, Child::Options{}));
        argv.push_back(std::to_string(players.owners.back()->pid()));
    }
    Child::Options options;
    options.pipe_stdin = true;
    players.streams = std::make_unique<Child>(argv, options);
    return players;
}

// CPU of two processes over `window`, in percent of one core.
std::pair<double, double> cpu_over(int a, int b, std::chrono::seconds window) {
    const double a0 = process_cpu_seconds(a);
    const double b0 = b > 0 ? process_cpu_seconds(b) : 0.0;
    const auto start = Clock::now();
    std::this_thread::sleep_for(window);
    const double t = seconds_between(start, Clock::now());
    const double a1 = process_cpu_seconds(a);
    const double b1 = b > 0 ? process_cpu_seconds(b) : 0.0;
    return {100.0 * (a1 - a0) / t, 100.0 * (b1 - b0) / t};
}

Child::Options piped() {
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.stdout_pipe_size = 1 << 20;
    return options;
}

// The players alone, then the bare recorder: CPU figures of the reference.
void reference(int players) {
    SoundServer sound(LOAD_SINKS);
    const int server = sound.server().pid();
    auto tone = sound.play_tone(static_cast<int>(CAPTURED_HZ), false, TONE_SECONDS);
    auto started = start_players(sound, players);
    std::this_thread::sleep_for(1s);
    const auto [server_alone, unused] = cpu_over(server, 0, 3s);
    Child recorder({BARE_RECORDER_PATH}, piped());
    recorder.read_stderr_until("ready\n", 10s);
    const double recorded = wait_for_streams(sound, players + 2, false, 30s);
    std::this_thread::sleep_for(1s);
    const auto [recorder_cpu, server_cpu] = cpu_over(recorder.pid(), server, 5s);
    std::printf("  reference, players alone      server %.1f %%\n", server_alone);
    std::printf(
        "  reference, bare recorder      recorder %.1f %%, server %.1f %% (all recorded after %.2f s)\n",
        recorder_cpu, server_cpu, recorded);
    recorder.close_stdin();
    recorder.wait_exit(10s);
}

void run_case(int players) {
    std::printf("%d player%s\n", players, players == 1 ? "" : "s");
    reference(players);

    SoundServer sound(LOAD_SINKS);
    const int server = sound.server().pid();
    auto tone = sound.play_tone(static_cast<int>(CAPTURED_HZ), false, TONE_SECONDS);
    sound.tone_file(static_cast<int>(NEW_HZ), TONE_SECONDS);  // made now, not while its player is timed
    Child program({program_path(), "--all-except", "none"}, piped());
    if (program.read_stderr_until("ready\n", 30s).find("ready\n") == std::string::npos) {
        std::printf("  no ready line\n");
        return;
    }
    BlockReader reader(program, {CAPTURED_HZ, NEW_HZ});
    const long heard = reader.wait_for_tone(0, 0, HEARD, 10, 15s);
    if (heard < 0) {
        std::printf("  the captured tone was never heard\n");
        return;
    }
    const std::size_t first = static_cast<std::size_t>(heard);
    const auto start = Clock::now();
    const double program0 = process_cpu_seconds(program.pid());
    const double server0 = process_cpu_seconds(server);

    auto started = start_players(sound, players);
    const double all_recorded = wait_for_streams(sound, players + 2, false, 30s);
    const double recorded_after = all_recorded < 0 ? -1.0 : seconds_between(start, Clock::now());
    std::this_thread::sleep_for(1s);
    const auto [program_steady, server_steady] = cpu_over(program.pid(), server, 5s);

    const std::size_t before_new = reader.count();
    const auto new_started = Clock::now();
    auto newcomer = sound.play_tone(static_cast<int>(NEW_HZ), false, TONE_SECONDS);
    const long new_heard = reader.wait_for_tone(before_new, 1, HEARD, 5, 20s);
    const double new_after =
        new_heard < 0
            ? -1.0
            : seconds_between(new_started, reader.since(static_cast<std::size_t>(new_heard))[0].arrival);

    started = {};
    newcomer.reset();
    // On past the next selection pass, which stops the players' captures.
    std::this_thread::sleep_for(3s);
    const double t = seconds_between(start, Clock::now());
    const double program_cpu = 100.0 * (process_cpu_seconds(program.pid()) - program0) / t;
    const double server_cpu = 100.0 * (process_cpu_seconds(server) - server0) / t;

    const std::vector<ReceivedBlock> blocks = reader.since(first);
    std::vector<double> gaps;
    std::size_t missing = 0;
    std::string missing_at;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            gaps.push_back(
                std::chrono::duration<double, std::milli>(blocks[i].arrival - blocks[i - 1].arrival).count());
        }
        if (blocks[i].amplitudes[0] < HEARD) {
            if (++missing <= 10) {
                char at[64];
                std::snprintf(at, sizeof at, " %.2f s (%.2f)", seconds_between(start, blocks[i].arrival),
                              blocks[i].amplitudes[0]);
                missing_at += at;
            }
        }
    }
    program.close_stdin();
    program.wait_exit(10s);

    std::printf("  capture program, steady       program %.1f %%, server %.1f %%\n", program_steady,
                server_steady);
    std::printf("  capture program, whole run    program %.1f %%, server %.1f %% over %.1f s\n", program_cpu,
                server_cpu, t);
    std::printf("  block gaps ms                 p50 %.2f  p99 %.2f  max %.2f (%zu blocks, %.0f expected)\n",
                percentile(gaps, 0.5), percentile(gaps, 0.99),
                gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()), blocks.size(), t * 100.0);
    std::printf("  blocks without the captured tone  %zu%s%s\n", missing, missing > 0 ? ", at" : "",
                missing_at.c_str());
    std::printf("  all players recorded after    %.2f s\n", recorded_after);
    std::printf("  new player heard after        %.2f s\n", new_after);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) {
        counts = {1, 10, 50, 100};
    }
    for (int players : counts) {
        run_case(players);
    }
    return 0;
}
