// The real quibly-app-audio under load: many players that start and stop at once around a captured one.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "block_reader.hpp"
#include "harness.hpp"

namespace app_audio::testing {
namespace {

using namespace std::chrono_literals;

// Wait until the server has at least (`at_least`) or at most (otherwise) `count` record streams.
bool wait_for_record_streams(SoundServer& sound, int count, bool at_least, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int streams = sound.record_streams();
        if (at_least ? streams >= count : streams <= count) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(250ms);  // each look is a client of the server: not too often
    }
}

TEST(Load, CapturedToneStaysUnbrokenWhileFiftyPlayersStartAndStop) {
    constexpr int players = 50;
    constexpr double tone_hz = 1000.0;  // ten whole periods per block
    SoundServer sound(2);               // the server mixes at most 32 streams per sink
    auto tone = sound.play_tone(static_cast<int>(tone_hz), false, 120);

    // Reference 0: every player is captured, each on its own (none lies below another).
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.stdout_pipe_size = 1 << 20;  // the reader thread may be late: the program must never wait for it
    Child program({program_path(), "--all-except", "none"}, options);
    ASSERT_EQ(program.read_stderr_until("\n", 120s), "ready\n");
    BlockReader reader(program, {tone_hz});
    // The tone plays at 0.4: captured, it shows near that in every block.
    const long heard = reader.wait_for_tone(0, 0, 0.3, 50, 120s);
    ASSERT_GE(heard, 0) << "the tone was never captured";

    {
        std::vector<std::unique_ptr<Child>> load;
        const auto begin = Clock::now();
        for (int i = 0; i < players; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(1000 * i / players));
            load.push_back(sound.play_silence());
        }
        // The keep-alive stream, the tone and every player recorded: the load really happened. The bounds
        // are generous: on a loaded machine fifty players take their time to start and to be picked up.
        ASSERT_TRUE(wait_for_record_streams(sound, players + 2, true, 300s)) << sound.record_streams();
        std::this_thread::sleep_for(1s);
    }  // every player stops at once
    ASSERT_TRUE(wait_for_record_streams(sound, 2, false, 180s)) << sound.record_streams();
    // The next selection pass stops their 50 captures: listen on past it.
    const std::size_t stopped = reader.count();
    while (reader.count() < stopped + 300 && program.wait_exit(0ms) == std::nullopt) {
        std::this_thread::sleep_for(50ms);
    }

    const std::vector<ReceivedBlock> blocks = reader.since(static_cast<std::size_t>(heard));
    ASSERT_GE(blocks.size(), 300u);
    // A block with less than a quarter of the tone is one where the tone has fallen silent.
    std::vector<std::size_t> silent;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].amplitudes[0] < 0.1) {
            silent.push_back(i);
        }
    }
    EXPECT_EQ(silent, std::vector<std::size_t>{}) << "blocks without the captured tone, of " << blocks.size();
    program.close_stdin();
    EXPECT_EQ(program.wait_exit(60s), 0);
}

}  // namespace
}  // namespace app_audio::testing
