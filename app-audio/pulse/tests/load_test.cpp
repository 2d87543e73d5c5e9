// The real quibly-app-audio under load: many players that start and stop at once around a captured one, with
// a plain recorder (bare_recorder.cpp) recording the same players from the same server at the same time. A
// loaded machine makes both fall silent now and then; what the program must not do is fall silent where the
// plain recorder does not: a selection pass, a stream set-up or a thread of its own that holds the sound up.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "block_reader.hpp"
#include "harness.hpp"

namespace app_audio::testing {
namespace {

using namespace std::chrono_literals;

constexpr double TONE_HZ = 1000.0;  // ten whole periods per block
// The tone plays at 0.4: a block with less than a quarter of it is one where the tone has fallen silent.
constexpr double SILENT_BELOW = 0.1;
// What the program may have beyond twice the plain recorder's silent blocks: a few late wake-ups (250 ms).
constexpr std::size_t SPARE_BLOCKS = 25;
// How far apart the two recorders may show the same hold-up of the server, and the longest silence of the
// program's own (while the plain recorder heard the tone) that a loaded machine may cause: 500 ms, where a
// selection pass or a stream set-up that holds the sound up costs seconds.
constexpr auto ALIGNMENT = std::chrono::milliseconds(500);
constexpr std::size_t LONGEST_OWN_SILENCE = 50;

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

// A recorder of the tone, its blocks read as they come.
struct Recording {
    std::unique_ptr<Child> process;
    std::unique_ptr<BlockReader> reader;
    long heard = -1;  // the first block of the tone
};

Recording start_recording(const std::vector<std::string>& argv) {
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.stdout_pipe_size = 1 << 20;  // the reader thread may be late: the recorder must never wait for it
    Recording recording;
    recording.process = std::make_unique<Child>(argv, options);
    if (recording.process->read_stderr_until("\n", 120s) == "ready\n") {
        recording.reader = std::make_unique<BlockReader>(*recording.process, std::vector<double>{TONE_HZ});
    }
    return recording;
}

// The silence in the blocks that arrived between `from` and `to`: all of it, and the program's own, that is
// its silent blocks with no silent block of the plain recorder within ALIGNMENT either side (the two hold
// different cushions, so the same hold-up of the server shows in each at somewhat different times).
struct Silence {
    std::size_t blocks = 0;
    std::size_t silent = 0;
    std::size_t longest_own = 0;  // silent blocks in a row while the plain recorder heard the tone
};

bool silent(const ReceivedBlock& block) {
    return block.amplitudes[0] < SILENT_BELOW;
}

Silence silence_between(const std::vector<ReceivedBlock>& blocks, const std::vector<ReceivedBlock>& plain,
                        Clock::time_point from, Clock::time_point to) {
    std::vector<Clock::time_point> plain_silent;
    for (const ReceivedBlock& block : plain) {
        if (silent(block)) {
            plain_silent.push_back(block.arrival);
        }
    }
    Silence silence;
    std::size_t run = 0;
    for (const ReceivedBlock& block : blocks) {
        if (block.arrival < from || block.arrival > to) {
            continue;
        }
        ++silence.blocks;
        bool own = false;
        if (silent(block)) {
            ++silence.silent;
            const auto near =
                std::lower_bound(plain_silent.begin(), plain_silent.end(), block.arrival - ALIGNMENT);
            own = near == plain_silent.end() || *near > block.arrival + ALIGNMENT;
        }
        run = own ? run + 1 : 0;
        silence.longest_own = std::max(silence.longest_own, run);
    }
    return silence;
}

TEST(Load, CapturedToneFallsSilentNoMoreThanAPlainRecordersWhileFiftyPlayersStartAndStop) {
    constexpr int players = 50;
    SoundServer sound(2);  // the server mixes at most 32 streams per sink
    auto tone = sound.play_tone(static_cast<int>(TONE_HZ), false, 180);

    // The program with reference 0 captures every player, each on its own (none lies below another); the
    // plain recorder records every process below this one: the tone, the players and the keep-alive stream.
    Recording program = start_recording({program_path(), "--all-except", "none"});
    Recording plain = start_recording({bare_recorder_path(), std::to_string(::getpid())});
    ASSERT_TRUE(program.reader) << "the program did not start";
    ASSERT_TRUE(plain.reader) << "the plain recorder did not start";
    for (Recording* recording : {&program, &plain}) {
        recording->heard = recording->reader->wait_for_tone(0, 0, 0.3, 50, 120s);
    }
    ASSERT_GE(program.heard, 0) << "the tone was never captured";
    ASSERT_GE(plain.heard, 0) << "the plain recorder never heard the tone";

    {
        std::vector<std::unique_ptr<Child>> load;
        const auto begin = Clock::now();
        for (int i = 0; i < players; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(1000 * i / players));
            load.push_back(sound.play_silence());
        }
        // Every player, the tone and the keep-alive stream recorded by both: the load really happened. The
        // bounds are generous: on a loaded machine fifty players take their time to start and to be picked
        // up.
        ASSERT_TRUE(wait_for_record_streams(sound, 2 * (players + 2), true, 300s)) << sound.record_streams();
        std::this_thread::sleep_for(1s);
    }  // every player stops at once
    ASSERT_TRUE(wait_for_record_streams(sound, 4, false, 180s)) << sound.record_streams();
    // The program's next selection pass stops their 50 captures: listen on past it.
    const std::size_t stopped = program.reader->count();
    const auto listening = Clock::now();
    while (program.reader->count() < stopped + 300 && Clock::now() - listening < 120s &&
           program.process->wait_exit(0ms) == std::nullopt) {
        std::this_thread::sleep_for(50ms);
    }

    // Both over the same time: from when both heard the tone until the later one's last block.
    const std::vector<ReceivedBlock> program_blocks =
        program.reader->since(static_cast<std::size_t>(program.heard));
    const std::vector<ReceivedBlock> plain_blocks =
        plain.reader->since(static_cast<std::size_t>(plain.heard));
    ASSERT_FALSE(program_blocks.empty());
    ASSERT_FALSE(plain_blocks.empty());
    const Clock::time_point from = std::max(program_blocks.front().arrival, plain_blocks.front().arrival);
    const Clock::time_point to = std::min(program_blocks.back().arrival, plain_blocks.back().arrival);
    const Silence of_program = silence_between(program_blocks, plain_blocks, from, to);
    const Silence of_plain = silence_between(plain_blocks, plain_blocks, from, to);
    ASSERT_GE(of_program.blocks, 300u);
    EXPECT_LE(of_program.silent, 2 * of_plain.silent + SPARE_BLOCKS)
        << "silent blocks of " << of_program.blocks << "; the plain recorder's: " << of_plain.silent << " of "
        << of_plain.blocks;
    EXPECT_LE(of_program.longest_own, LONGEST_OWN_SILENCE)
        << "blocks in a row silent while the plain recorder heard the tone";

    for (Recording* recording : {&program, &plain}) {
        recording->process->close_stdin();
    }
    EXPECT_EQ(program.process->wait_exit(60s), 0);
    EXPECT_EQ(plain.process->wait_exit(60s), 0);
}

}  // namespace
}  // namespace app_audio::testing
