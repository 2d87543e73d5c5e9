// The capture program beside a bare recorder: runs the shipped quibly-app-audio and the bare reference
// (app-audio/pulse/tests/bare_recorder.cpp: the least a correct recorder of the same process trees must do)
// side by side against one private sound server with the same players, in rounds, and measures both over the
// same windows, so that the load of the shared machine weighs on both alike (each round starts the other one
// first). For each number of players (default 1, 2, 10, 50) it prints:
//   - the CPU of each over a steady window with every player recorded by both (median of the rounds), their
//     ratio (the median of the rounds' ratios), and the sound server's CPU with both and with the players
//     alone;
//   - the gaps between the blocks each writes (p50, p99, max), the blocks written against one per 10 ms, and
//     the blocks in which a tone captured throughout the round was missing;
//   - how long after the players started every one of them was recorded by each;
//   - the silent windows of each: 20 ms windows (two blocks in a row) in which the tone captured throughout
//     the round was below half its level;
// and at the end a table of the program's figures beside the bare recorder's, as ratios.
// A round starts a tone and both recorders, waits until both hear the tone, starts the silent players within
// one second, waits until each recorder records every one, lets a second pass, measures, stops the players
// and listens 3 s more (past the capture program's next selection pass, which stops their captures). A player
// is a process that owns a low-latency stream of silence; the streams come over one connection
// (many_players.cpp), since the server takes at most 64 connections.
//
// --churn: the players come and go around the captured tone for the whole window instead: each plays for
// 1-3 s, then its process ends and a new player with a new process takes its place (so both recorders start
// and stop recording all the time). --load N: N busy loops run beside everything for the whole run, as other
// work on a loaded machine would.
//
//   app_audio_capture_bench [--rounds N] [--seconds S] [--churn] [--load N] [players...]
//   (defaults: 5 rounds, 5 s windows, no churn, no load)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block_reader.hpp"
#include "harness.hpp"

namespace {

using namespace app_audio::testing;
using namespace std::chrono_literals;

constexpr double TONE_HZ = 1000.0;     // ten whole periods per block
constexpr double HEARD = 0.2;          // the tone plays at 0.4
constexpr int TONE_SECONDS = 60;       // longer than a round
constexpr int PLAYER_LATENCY_MS = 40;  // players as a game or a browser plays
constexpr int PLAYERS_PER_SINK = 25;   // the server mixes at most 32 streams into one sink
constexpr int CHURN_LIFE_MS = 2000;    // a churning player plays 1-3 s

struct Settings {
    int rounds = 5;
    double seconds = 5.0;
    bool churn = false;
    int load = 0;
};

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

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// The record streams of each client of the server, by the client's name (its program's file name).
std::map<std::string, int> record_streams_by_client() {
    std::map<std::string, std::string> names;  // by client index
    std::istringstream clients(run_output({"pactl", "list", "short", "clients"}));
    for (std::string line; std::getline(clients, line);) {
        std::istringstream fields(line);
        std::string index, driver, name;
        if (fields >> index >> driver >> name) {
            names[index] = name;
        }
    }
    std::map<std::string, int> streams;
    std::istringstream outputs(run_output({"pactl", "list", "short", "source-outputs"}));
    for (std::string line; std::getline(outputs, line);) {
        std::istringstream fields(line);
        std::string index, source, client;
        if (fields >> index >> source >> client) {
            ++streams[names[client]];
        }
    }
    return streams;
}

// N players: N owner processes, and the silent streams that claim them (ending that process ends every
// stream at once).
struct Players {
    std::vector<std::unique_ptr<Child>> owners;
    std::unique_ptr<Child> streams;
};

Players make_owners(int count) {
    Players players;
    for (int i = 0; i < count; ++i) {
        players.owners.push_back(
            std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"}, Child::Options{}));
    }
    return players;
}

std::string sink_list(SoundServer& sound) {
    std::string sinks;
    for (const std::string& sink : sound.sinks()) {
        sinks += (sinks.empty() ? "" : ",") + sink;
    }
    return sinks;
}

// Start the streams, one after the other within one second, on the sinks in turn.
void start_streams(SoundServer& sound, Players& players) {
    if (players.owners.empty()) {
        return;
    }
    std::vector<std::string> argv = {MANY_PLAYERS_PATH, std::to_string(PLAYER_LATENCY_MS), "1000",
                                     sink_list(sound)};
    for (const auto& owner : players.owners) {
        argv.push_back(std::to_string(owner->pid()));
    }
    Child::Options options;
    options.pipe_stdin = true;
    players.streams = std::make_unique<Child>(argv, options);
}

// `count` players that come and go (their processes are children of the player program, so of this one).
Players start_churn(SoundServer& sound, int count) {
    Players players;
    if (count > 0) {
        Child::Options options;
        options.pipe_stdin = true;
        players.streams = std::make_unique<Child>(
            std::vector<std::string>{MANY_PLAYERS_PATH, std::to_string(PLAYER_LATENCY_MS), "1000",
                                     sink_list(sound), "--churn", std::to_string(count),
                                     std::to_string(CHURN_LIFE_MS)},
            options);
    }
    return players;
}

// Busy loops beside everything else: a loaded machine.
std::vector<std::unique_ptr<Child>> start_load(int count) {
    std::vector<std::unique_ptr<Child>> loops;
    for (int i = 0; i < count; ++i) {
        loops.push_back(std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "while :; do :; done"},
                                                Child::Options{}));
    }
    return loops;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// CPU of processes over `window`, in percent of one core.
std::vector<double> cpu_over(const std::vector<int>& pids, double window) {
    std::vector<double> before;
    for (int pid : pids) {
        before.push_back(process_cpu_seconds(pid));
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double t = seconds_between(start, Clock::now());
    std::vector<double> percent;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        percent.push_back(100.0 * (process_cpu_seconds(pids[i]) - before[i]) / t);
    }
    return percent;
}

enum class Side { program, bare };
constexpr Side SIDES[] = {Side::program, Side::bare};

const char* name_of(Side side) {
    return side == Side::program ? "program" : "bare recorder";
}

// The name under which the server lists each recorder's connection.
const char* client_of(Side side) {
    return side == Side::program ? "quibly-app-audio" : "app_audio_bare_recorder";
}

// One recorder's figures in one round.
struct Run {
    double cpu = 0;
    double recorded_after = -1;
    std::vector<double> gaps;  // ms
    std::size_t blocks = 0;
    std::size_t expected = 0;
    std::size_t missing = 0;  // blocks without the tone
    std::size_t windows = 0;  // 20 ms windows
    std::size_t silent = 0;   // 20 ms windows with the tone below half its level
};

struct Round {
    std::string failure;  // empty when the round ran through
    Run runs[2];          // by Side
    double server_cpu = 0;
};

struct Recorder {
    std::unique_ptr<Child> process;
    std::unique_ptr<BlockReader> reader;
    long heard = -1;
};

Recorder start_recorder(SoundServer& sound, Side side, const std::vector<int>& roots) {
    std::vector<std::string> argv;
    if (side == Side::program) {
        // Reference 0: every player is captured, each on its own (none lies below another).
        argv = {program_path(), "--all-except", "none"};
    } else {
        // The same process trees.
        argv = {bare_recorder_path(), std::to_string(sound.keep_alive().pid())};
        for (int root : roots) {
            argv.push_back(std::to_string(root));
        }
    }
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.stdout_pipe_size = 1 << 20;  // the reader may be late: the recorder must never wait for it
    Recorder recorder;
    recorder.process = std::make_unique<Child>(argv, options);
    if (recorder.process->read_stderr_until("ready\n", 30s).find("ready\n") != std::string::npos) {
        recorder.reader = std::make_unique<BlockReader>(*recorder.process, std::vector<double>{TONE_HZ});
    }
    return recorder;
}

// Every player recorded by both recorders: true, or false with `round.failure` said.
bool wait_until_recorded(Round& round, int players) {
    // Every player, the tone and the stream that keeps the sink awake, recorded by each.
    const int streams = players + 2;
    const auto start = Clock::now();
    for (int done = 0; done < 2 && Clock::now() - start < 30s;) {
        const std::map<std::string, int> recorded = record_streams_by_client();
        done = 0;
        for (const Side side : SIDES) {
            Run& run = round.runs[static_cast<int>(side)];
            const auto count = recorded.find(client_of(side));
            if (run.recorded_after < 0 && count != recorded.end() && count->second >= streams) {
                run.recorded_after = seconds_between(start, Clock::now());
            }
            done += run.recorded_after >= 0 ? 1 : 0;
        }
        std::this_thread::sleep_for(50ms);  // each look is two clients of the server: not too often
    }
    for (const Side side : SIDES) {
        if (round.runs[static_cast<int>(side)].recorded_after < 0) {
            round.failure = std::string(name_of(side)) + ": not every player was recorded";
            return false;
        }
    }
    return true;
}

// Figures of one recorder's blocks from the tone's start on.
void count_blocks(const std::vector<ReceivedBlock>& blocks, Run& run) {
    run.blocks = blocks.size();
    if (!blocks.empty()) {
        const double span_ms =
            std::chrono::duration<double, std::milli>(blocks.back().arrival - blocks.front().arrival).count();
        run.expected = static_cast<std::size_t>(span_ms / 10.0) + 1;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            run.gaps.push_back(
                std::chrono::duration<double, std::milli>(blocks[i].arrival - blocks[i - 1].arrival).count());
        }
        if (blocks[i].amplitudes[0] < HEARD) {
            ++run.missing;
        }
    }
    // The tone plays at 0.4: a window in which it is below half that has (partly) fallen silent.
    for (std::size_t i = 0; i + 1 < blocks.size(); i += 2) {
        ++run.windows;
        if ((blocks[i].amplitudes[0] + blocks[i + 1].amplitudes[0]) / 2 < HEARD) {
            ++run.silent;
        }
    }
}

Round run_round(SoundServer& sound, Side first, int players, const Settings& settings) {
    Round round;
    auto tone = sound.play_tone(static_cast<int>(TONE_HZ), false, TONE_SECONDS);
    Players load = settings.churn ? Players{} : make_owners(players);
    std::vector<int> roots = {tone->pid()};
    for (const auto& owner : load.owners) {
        roots.push_back(owner->pid());
    }
    if (settings.churn) {
        roots.push_back(static_cast<int>(::getpid()));  // the churning players' processes lie below this one
    }
    Recorder recorders[2];
    for (const Side side : {first, first == Side::program ? Side::bare : Side::program}) {
        recorders[static_cast<int>(side)] = start_recorder(sound, side, roots);
    }
    for (const Side side : SIDES) {
        Recorder& recorder = recorders[static_cast<int>(side)];
        if (!recorder.reader) {
            round.failure = std::string(name_of(side)) + ": no ready line";
            return round;
        }
        recorder.heard = recorder.reader->wait_for_tone(0, 0, HEARD, 10, 15s);
        if (recorder.heard < 0) {
            round.failure = std::string(name_of(side)) + ": the tone was never heard";
            return round;
        }
    }

    if (settings.churn) {
        load = start_churn(sound, players);
        std::this_thread::sleep_for(2s);  // every first player has started and been seen by a selection pass
    } else {
        start_streams(sound, load);
        if (!wait_until_recorded(round, players)) {
            return round;
        }
        std::this_thread::sleep_for(1s);
    }
    const std::vector<double> cpu = cpu_over(
        {recorders[0].process->pid(), recorders[1].process->pid(), sound.server().pid()}, settings.seconds);
    round.runs[0].cpu = cpu[0];
    round.runs[1].cpu = cpu[1];
    round.server_cpu = cpu[2];

    load = {};
    const auto stopping = Clock::now();
    while (Clock::now() - stopping < 10s && sound.record_streams() > 4) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(3s);
    for (const Side side : SIDES) {
        Recorder& recorder = recorders[static_cast<int>(side)];
        count_blocks(recorder.reader->since(static_cast<std::size_t>(recorder.heard)),
                     round.runs[static_cast<int>(side)]);
    }
    for (Recorder& recorder : recorders) {
        recorder.process->close_stdin();
    }
    for (Recorder& recorder : recorders) {
        recorder.process->wait_exit(10s);
        recorder.reader.reset();
    }
    return round;
}

// One recorder's figures over the rounds.
struct Totals {
    std::vector<double> cpu;
    std::vector<double> recorded_after;
    std::vector<double> gaps;
    std::size_t blocks = 0;
    std::size_t expected = 0;
    std::size_t missing = 0;
    std::size_t windows = 0;
    std::size_t silent = 0;

    void add(const Run& run) {
        cpu.push_back(run.cpu);
        recorded_after.push_back(run.recorded_after);
        gaps.insert(gaps.end(), run.gaps.begin(), run.gaps.end());
        blocks += run.blocks;
        expected += run.expected;
        missing += run.missing;
        windows += run.windows;
        silent += run.silent;
    }
};

double max_of(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double ratio(double program, double bare) {
    return bare > 0 ? program / bare : 0.0;
}

// "program / bare  ratio", 22 characters wide.
std::string beside(double program, double bare, std::optional<double> given_ratio = std::nullopt) {
    char text[64];
    std::snprintf(text, sizeof text, "%6.2f / %-6.2f %5.2fx", program, bare,
                  given_ratio.value_or(ratio(program, bare)));
    return text;
}

struct Summary {
    int players = 0;
    double program = 0;
    double bare = 0;
    double cpu_ratio = 0;  // median of the rounds' ratios
    std::vector<double> program_gaps;
    std::vector<double> bare_gaps;
    std::size_t program_silent = 0;
    std::size_t program_windows = 0;
    std::size_t bare_silent = 0;
    std::size_t bare_windows = 0;
};

void print_blocks(Side side, const Totals& totals) {
    std::printf(
        "  %-14s blocks  gaps p50 %.2f  p99 %.2f  max %.2f ms; %zu written, %zu expected; %zu without the "
        "tone; %zu of %zu 20 ms windows silent\n",
        name_of(side), percentile(totals.gaps, 0.5), percentile(totals.gaps, 0.99), max_of(totals.gaps),
        totals.blocks, totals.expected, totals.missing, totals.silent, totals.windows);
}

Summary run_case(int players, const Settings& settings) {
    std::printf("%d player%s%s (%d rounds, %.0f s windows, load average %s)\n", players,
                players == 1 ? "" : "s", settings.churn ? " coming and going" : "", settings.rounds,
                settings.seconds, load_average().c_str());
    std::fflush(stdout);
    SoundServer sound(players / PLAYERS_PER_SINK);

    double server_alone = 0;
    {
        auto tone = sound.play_tone(static_cast<int>(TONE_HZ), false, TONE_SECONDS);
        Players load = settings.churn ? start_churn(sound, players) : make_owners(players);
        start_streams(sound, load);
        std::this_thread::sleep_for(2s);
        server_alone = cpu_over({sound.server().pid()}, settings.seconds)[0];
    }

    Totals totals[2];  // by Side
    std::vector<double> ratios;
    std::vector<double> server;
    for (int r = 0; r < settings.rounds; ++r) {
        const Round round = run_round(sound, r % 2 == 0 ? Side::program : Side::bare, players, settings);
        if (!round.failure.empty()) {
            std::printf("  a round failed: %s\n", round.failure.c_str());
            continue;
        }
        for (const Side side : SIDES) {
            totals[static_cast<int>(side)].add(round.runs[static_cast<int>(side)]);
        }
        server.push_back(round.server_cpu);
        if (round.runs[1].cpu > 0) {
            ratios.push_back(round.runs[0].cpu / round.runs[1].cpu);
        }
    }
    const Totals& program = totals[0];
    const Totals& bare = totals[1];
    Summary summary;
    summary.players = players;
    summary.program = median(program.cpu);
    summary.bare = median(bare.cpu);
    summary.cpu_ratio = median(ratios);
    summary.program_gaps = program.gaps;
    summary.bare_gaps = bare.gaps;
    summary.program_silent = program.silent;
    summary.program_windows = program.windows;
    summary.bare_silent = bare.silent;
    summary.bare_windows = bare.windows;
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "  CPU                   program %.2f %%, bare recorder %.2f %%: %.2fx (rounds %.2fx to %.2fx)\n",
        summary.program, summary.bare, summary.cpu_ratio, ratios.empty() ? 0.0 : ratios.front(),
        ratios.empty() ? 0.0 : ratios.back());
    std::printf("  sound server CPU      with both %.2f %%, players alone %.2f %%\n", median(server),
                server_alone);
    print_blocks(Side::program, program);
    print_blocks(Side::bare, bare);
    if (!settings.churn) {
        std::printf("  all recorded after    program %.2f s, bare recorder %.2f s\n",
                    median(program.recorded_after), median(bare.recorded_after));
    }
    std::fflush(stdout);
    return summary;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            settings.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            settings.seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--churn") == 0) {
            settings.churn = true;
        } else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
            settings.load = std::max(0, std::atoi(argv[++i]));
        } else {
            counts.push_back(std::max(0, std::atoi(argv[i])));
        }
    }
    if (counts.empty()) {
        counts = {1, 2, 10, 50};
    }
    const std::vector<std::unique_ptr<Child>> busy = start_load(settings.load);
    if (settings.load > 0) {
        std::printf("%d busy loops beside the run\n", settings.load);
    }
    std::vector<Summary> summaries;
    for (int players : counts) {
        summaries.push_back(run_case(players, settings));
    }
    std::printf(
        "\nprogram / bare recorder (CPU: median of the rounds' ratios; gaps between blocks written; silent "
        "20 ms windows of the captured tone)\n");
    std::printf("%7s  %22s  %22s  %22s  %22s  %21s\n", "players", "CPU %", "gap p50 ms", "gap p99 ms",
                "gap max ms", "silent windows");
    for (const Summary& s : summaries) {
        char silent[64];
        std::snprintf(silent, sizeof silent, "%4zu/%-5zu / %4zu/%-5zu", s.program_silent, s.program_windows,
                      s.bare_silent, s.bare_windows);
        std::printf("%7d  %s  %s  %s  %s  %s\n", s.players, beside(s.program, s.bare, s.cpu_ratio).c_str(),
                    beside(percentile(s.program_gaps, 0.5), percentile(s.bare_gaps, 0.5)).c_str(),
                    beside(percentile(s.program_gaps, 0.99), percentile(s.bare_gaps, 0.99)).c_str(),
                    beside(max_of(s.program_gaps), max_of(s.bare_gaps)).c_str(), silent);
    }
    return 0;
}
