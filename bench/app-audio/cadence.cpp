// Runs quibly-app-audio against a private sound server for a fixed time and prints how regularly its blocks
// arrive: blocks written against floor(T / 10 ms) + 1, the gaps between blocks, CPU time and peak memory.
//
//   app_audio_cadence_bench [seconds]   (default 10)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace app_audio::testing;
using namespace std::chrono_literals;

// One block per 10 ms is what the printed expectation counts.
constexpr std::size_t BLOCK_BYTES = 3840;

// Takes a copy because it sorts. The index rounds p·(n−1) to the nearest whole number. With 5
// gaps, p 0.5 gives 2.5, truncated to 2, the middle value. p 0.99 gives 4.46, truncated to 4, the
// largest. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void run_case(const char* label, const std::vector<std::string>& args, double seconds) {
    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    Child program(argv, options);
    // Timing starts only after the ready line. Without one within 15 s, the case prints and
    // returns.
    if (program.read_stderr_until("ready\n", 15s).find("ready\n") == std::string::npos) {
        std::printf("%s: no ready line\n", label);
        return;
    }
    const auto ready = Clock::now();
    const auto end =
        ready + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<Clock::time_point> arrivals;
    std::size_t bytes = 0;
    std::size_t audible_blocks = 0;
    while (Clock::now() < end) {
        // Each read waits up to 2 s for a whole block. A short read ends the timed loop early.
        const std::string block = program.read_stdout(BLOCK_BYTES, 2s);
        if (block.size() != BLOCK_BYTES) {
            break;
        }
        arrivals.push_back(Clock::now());
        bytes += block.size();
        // A block counts as having sound if any byte is nonzero.
        if (block.find_first_not_of('\0') != std::string::npos) {
            ++audible_blocks;
        }
    }
    program.close_stdin();
    // T runs from ready to the moment the input was closed, not to the program's exit.
    const auto stop = Clock::now();
    // What was written before the program saw the end of its input.
    for (;;) {
        // Leftover output counts toward the bytes total but adds no arrivals or gaps. Draining
        // stops at the first 1 s read that returns nothing.
        const std::string rest = program.read_stdout(65536, 1s);
        if (rest.empty()) {
            break;
        }
        bytes += rest.size();
    }
    const auto code = program.wait_exit(5s);
    const double t = std::chrono::duration<double>(stop - ready).count();
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    const rusage& usage = program.usage();
    // User plus system CPU time of the child, from its resource usage.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%s\n", label);
    std::printf("  T (ready to end of input)     %.3f s\n", t);
    std::printf("  blocks written                %zu (floor(T/10ms)+1 = %lld)%s\n", bytes / BLOCK_BYTES,
                static_cast<long long>(t * 100.0) + 1, bytes % BLOCK_BYTES ? " + partial" : "");
    std::printf("  blocks with sound             %zu\n", audible_blocks);
    std::printf("  inter-block gap (reader) ms   p50 %.3f  p99 %.3f  max %.3f\n", percentile(gaps, 0.5),
                percentile(gaps, 0.99), gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()));
    std::printf("  CPU time                      %.3f s (%.2f %% of one core)\n", cpu, 100.0 * cpu / t);
    std::printf("  peak RSS                      %ld KiB\n", usage.ru_maxrss);
    // -1 is printed when wait_exit returns no exit code.
    std::printf("  exit code                     %d\n", code.value_or(-1));
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 s, so the timed loop stops at once.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    SoundServer sound;
    // This case runs before any tone is playing.
    run_case("idle (nothing captured)", {"--all-except", std::to_string(::getpid())}, seconds);
    // Both tones are held by `low` and `high` until main returns, so they play throughout the
    // second case.
    auto low = sound.play_tone(440, false, 60);
    auto high = sound.play_tone(1000, false, 60);
    run_case("two captured players", {"--all-except", "none"}, seconds);
    return 0;
}
