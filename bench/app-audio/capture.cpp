// The capture program beside a bare recorder: runs the shipped quibly-app-audio and the bare reference
// (bare_recorder.cpp: the least a correct recorder of the same process trees must do) one after the other
// against one private sound server with the same players, in alternating rounds (program first, then bare
// recorder first, ...), so that both see the same machine. For each number of players (default 1, 2, 10, 50)
// it prints:
//   - the CPU of each over a steady window with every player recorded (median of the rounds), their ratio
//     (the median of each round's ratio, its two runs being back to back), and the sound server's CPU beside
//     each and with the players alone;
//   - the gaps between the blocks each writes (p50, p99, max), the blocks written against one per 10 ms, and
//     the blocks in which a tone captured throughout the round was missing;
//   - how long after the players started every one of them was recorded;
// and at the end a table of the program's figures beside the bare recorder's, as ratios.
// A round starts a tone and the recorder, waits until the tone is heard, starts the silent players within one
// second, waits until every one is recorded, lets a second pass, measures, stops the players and listens 3 s
// more (past the capture program's next selection pass, which stops their captures). A player is a process
// that owns a low-latency stream of silence; the streams come over one connection (many_players.cpp), since
// the server takes at most 64 connections.
//
//   app_audio_capture_bench [--rounds N] [--seconds S] [players...]   (defaults: 5 rounds, 5 s windows)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// Wait until the server has at least (or, with `at_most`, at most) `count` record streams; the time it took,
// or a negative value on time-out.
double wait_for_streams(SoundServer& sound, int count, bool at_most, std::chrono::seconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
        const int streams = sound.record_streams();
        if (at_most ? streams <= count : streams >= count) {
            return seconds_between(start, Clock::now());
        }
        std::this_thread::sleep_for(50ms);  // each look is a client of the server: not too often
    }
    return -1.0;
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

// Start the streams, one after the other within one second, on the sinks in turn.
void start_streams(SoundServer& sound, Players& players) {
    if (players.owners.empty()) {
        return;
    }
    std::string sinks;
    for (const std::string& sink : sound.sinks()) {
        sinks += (sinks.empty() ? "" : ",") + sink;
    }
    std::vector<std::string> argv = {MANY_PLAYERS_PATH, std::to_string(PLAYER_LATENCY_MS), "1000", sinks};
    for (const auto& owner : players.owners) {
        argv.push_back(std::to_string(owner->pid()));
    }
    Child::Options options;
    options.pipe_stdin = true;
    players.streams = std::make_unique<Child>(argv, options);
}

// CPU of two processes over `window`, in percent of one core.
std::pair<double, double> cpu_over(int a, int b, double window) {
    const double a0 = process_cpu_seconds(a);
    const double b0 = process_cpu_seconds(b);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double t = seconds_between(start, Clock::now());
    const double a1 = process_cpu_seconds(a);
    const double b1 = process_cpu_seconds(b);
    return {100.0 * (a1 - a0) / t, 100.0 * (b1 - b0) / t};
}

enum class Side { program, bare };

const char* name_of(Side side) {
    return side == Side::program ? "program" : "bare recorder";
}

struct Round {
    std::string failure;  // empty when the round ran through
    double cpu = 0;
    double server_cpu = 0;
    double recorded_after = 0;
    std::vector<double> gaps;  // ms
    std::size_t blocks = 0;
    std::size_t expected = 0;
    std::size_t missing = 0;  // blocks without the tone
};

Round run_round(SoundServer& sound, Side side, int players, double seconds) {
    Round round;
    auto tone = sound.play_tone(static_cast<int>(TONE_HZ), false, TONE_SECONDS);
    Players load = make_owners(players);
    std::vector<std::string> argv;
    if (side == Side::program) {
        // Reference 0: every player is captured, each on its own (none lies below another).
        argv = {program_path(), "--all-except", "none"};
    } else {
        // The same process trees.
        argv = {BARE_RECORDER_PATH, std::to_string(sound.keep_alive().pid()), std::to_string(tone->pid())};
        for (const auto& owner : load.owners) {
            argv.push_back(std::to_string(owner->pid()));
        }
    }
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.stdout_pipe_size = 1 << 20;  // the reader may be late: the recorder must never wait for it
    Child recorder(argv, options);
    if (recorder.read_stderr_until("ready\n", 30s).find("ready\n") == std::string::npos) {
        round.failure = "no ready line";
        return round;
    }
    BlockReader reader(recorder, {TONE_HZ});
    const long heard = reader.wait_for_tone(0, 0, HEARD, 10, 15s);
    if (heard < 0) {
        round.failure = "the tone was never heard";
        return round;
    }

    const auto start = Clock::now();
    start_streams(sound, load);
    if (wait_for_streams(sound, players + 2, false, 30s) < 0) {
        round.failure = "not every player was recorded";
        return round;
    }
    round.recorded_after = seconds_between(start, Clock::now());
    std::this_thread::sleep_for(1s);
    std::tie(round.cpu, round.server_cpu) = cpu_over(recorder.pid(), sound.server().pid(), seconds);

    load = {};
    wait_for_streams(sound, 2, true, 10s);
    std::this_thread::sleep_for(3s);
    const std::vector<ReceivedBlock> blocks = reader.since(static_cast<std::size_t>(heard));
    recorder.close_stdin();
    recorder.wait_exit(10s);

    round.blocks = blocks.size();
    if (!blocks.empty()) {
        const double span_ms =
            std::chrono::duration<double, std::milli>(blocks.back().arrival - blocks.front().arrival).count();
        round.expected = static_cast<std::size_t>(span_ms / 10.0) + 1;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            round.gaps.push_back(
                std::chrono::duration<double, std::milli>(blocks[i].arrival - blocks[i - 1].arrival).count());
        }
        if (blocks[i].amplitudes[0] < HEARD) {
            ++round.missing;
        }
    }
    return round;
}

struct Totals {
    std::vector<double> cpu;
    std::vector<double> server_cpu;
    std::vector<double> recorded_after;
    std::vector<double> gaps;
    std::size_t blocks = 0;
    std::size_t expected = 0;
    std::size_t missing = 0;
    std::vector<std::string> failures;

    void add(const Round& round) {
        if (!round.failure.empty()) {
            failures.push_back(round.failure);
            return;
        }
        cpu.push_back(round.cpu);
        server_cpu.push_back(round.server_cpu);
        recorded_after.push_back(round.recorded_after);
        gaps.insert(gaps.end(), round.gaps.begin(), round.gaps.end());
        blocks += round.blocks;
        expected += round.expected;
        missing += round.missing;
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
    double server_program = 0;
    double server_bare = 0;
    double server_alone = 0;
    std::vector<double> program_gaps;
    std::vector<double> bare_gaps;
};

void print_blocks(Side side, const Totals& totals) {
    std::printf(
        "  %-14s blocks  gaps p50 %.2f  p99 %.2f  max %.2f ms; %zu written, %zu expected; %zu without the "
        "tone\n",
        name_of(side), percentile(totals.gaps, 0.5), percentile(totals.gaps, 0.99), max_of(totals.gaps),
        totals.blocks, totals.expected, totals.missing);
}

Summary run_case(int players, int rounds, double seconds) {
    std::printf("%d player%s (%d rounds, %.0f s windows)\n", players, players == 1 ? "" : "s", rounds,
                seconds);
    std::fflush(stdout);
    SoundServer sound(players / PLAYERS_PER_SINK);

    Summary summary;
    summary.players = players;
    {
        auto tone = sound.play_tone(static_cast<int>(TONE_HZ), false, TONE_SECONDS);
        Players load = make_owners(players);
        start_streams(sound, load);
        std::this_thread::sleep_for(2s);
        summary.server_alone = cpu_over(sound.server().pid(), sound.server().pid(), seconds).first;
    }

    // The two runs of a round follow each other, so their ratio sees the same load on the shared machine;
    // the median of these ratios is the figure that load drifts move least.
    Totals program;
    Totals bare;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const Side first = r % 2 == 0 ? Side::program : Side::bare;
        Round runs[2];
        for (const Side side : {first, first == Side::program ? Side::bare : Side::program}) {
            runs[side == Side::program ? 0 : 1] = run_round(sound, side, players, seconds);
        }
        program.add(runs[0]);
        bare.add(runs[1]);
        if (runs[0].failure.empty() && runs[1].failure.empty() && runs[1].cpu > 0) {
            ratios.push_back(runs[0].cpu / runs[1].cpu);
        }
    }
    for (const Side side : {Side::program, Side::bare}) {
        for (const std::string& failure : (side == Side::program ? program : bare).failures) {
            std::printf("  %s: a round failed: %s\n", name_of(side), failure.c_str());
        }
    }
    summary.program = median(program.cpu);
    summary.bare = median(bare.cpu);
    summary.cpu_ratio = median(ratios);
    summary.server_program = median(program.server_cpu);
    summary.server_bare = median(bare.server_cpu);
    summary.program_gaps = program.gaps;
    summary.bare_gaps = bare.gaps;
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "  CPU                   program %.2f %%, bare recorder %.2f %%: %.2fx (rounds %.2fx to %.2fx)\n",
        summary.program, summary.bare, summary.cpu_ratio, ratios.empty() ? 0.0 : ratios.front(),
        ratios.empty() ? 0.0 : ratios.back());
    std::printf(
        "  sound server CPU      with the program %.2f %%, with the bare recorder %.2f %%, players alone "
        "%.2f %%\n",
        summary.server_program, summary.server_bare, summary.server_alone);
    print_blocks(Side::program, program);
    print_blocks(Side::bare, bare);
    std::printf("  all recorded after    program %.2f s, bare recorder %.2f s\n",
                median(program.recorded_after), median(bare.recorded_after));
    std::fflush(stdout);
    return summary;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    double seconds = 5.0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else {
            counts.push_back(std::max(0, std::atoi(argv[i])));
        }
    }
    if (counts.empty()) {
        counts = {1, 2, 10, 50};
    }
    std::vector<Summary> summaries;
    for (int players : counts) {
        summaries.push_back(run_case(players, rounds, seconds));
    }
    std::printf(
        "\nprogram / bare recorder (CPU: median of the rounds' ratios; gaps between blocks written)\n");
    std::printf("%7s  %22s  %22s  %22s  %22s\n", "players", "CPU %", "gap p50 ms", "gap p99 ms",
                "gap max ms");
    for (const Summary& s : summaries) {
        std::printf("%7d  %s  %s  %s  %s\n", s.players, beside(s.program, s.bare, s.cpu_ratio).c_str(),
                    beside(percentile(s.program_gaps, 0.5), percentile(s.bare_gaps, 0.5)).c_str(),
                    beside(percentile(s.program_gaps, 0.99), percentile(s.bare_gaps, 0.99)).c_str(),
                    beside(max_of(s.program_gaps), max_of(s.bare_gaps)).c_str());
    }
    return 0;
}
