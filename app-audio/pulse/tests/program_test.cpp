// The real quibly-app-audio against a real sound server: the pipe protocol and who is captured.

#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app_audio/command_line.hpp"
#include "harness.hpp"

namespace app_audio::testing {
namespace {

using namespace std::chrono_literals;

Child::Options piped(std::map<std::string, std::string> environment = {}) {
    Child::Options options;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.environment = std::move(environment);
    return options;
}

std::unique_ptr<Child> start_program(const std::vector<std::string>& args,
                                     std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, piped(std::move(environment)));
}

std::string self_pid() {
    return std::to_string(::getpid());
}

// Read blocks until `wanted` frames of sound (not all zero) have arrived in a row, or the deadline passes;
// returns the last `wanted` frames read, interleaved.
std::vector<float> capture_sound(Child& program, std::size_t wanted_frames, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<float> sound;
    while (Clock::now() < deadline) {
        const std::string bytes = program.read_stdout(BLOCK_BYTES, 10s);
        if (bytes.size() != BLOCK_BYTES) {
            break;
        }
        const std::vector<float> block = as_floats(bytes);
        bool silent = true;
        for (float sample : block) {
            silent = silent && sample == 0.0f;
        }
        if (silent && sound.size() < 2 * wanted_frames) {
            sound.clear();  // sound has not started yet (or stopped): start over
            continue;
        }
        sound.insert(sound.end(), block.begin(), block.end());
        if (sound.size() >= 2 * wanted_frames) {
            break;
        }
    }
    return sound;
}

struct Heard {
    double wanted = 0;     // loudest the wanted tone was in any window
    double unwanted = 0;   // loudest the unwanted tone was in any window
    bool in_range = true;  // every sample within [-1, 1]
};

// Listen in windows of 0.1 s of sound until the wanted tone has been clearly heard over at least ten windows
// (or the time is up), noting how loud each tone was at most.
Heard listen(Child& program, double wanted_hz, double unwanted_hz, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Heard heard;
    int windows = 0;
    while (Clock::now() < deadline && (heard.wanted < 0.3 || windows < 10)) {
        const std::vector<float> frames = capture_sound(program, 4800, 10s);
        if (frames.size() != 9600) {
            continue;
        }
        ++windows;
        heard.wanted = std::max(heard.wanted, tone_amplitude(frames, wanted_hz));
        heard.unwanted = std::max(heard.unwanted, tone_amplitude(frames, unwanted_hz));
        for (float sample : frames) {
            heard.in_range = heard.in_range && std::abs(sample) <= 1.0f;
        }
    }
    return heard;
}

TEST(Protocol, BadCommandLinesWriteTheUsageLineAndExitOne) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--all-except"},
        {"--self", "7", "--window"},
        {"--window", "123"},  // no display: the handle names no window
        {"--WINDOW", "5", "--x"},
        {"--window", "abc", "--self", "1"},
    };
    for (const auto& args : cases) {
        auto program = start_program(args, {{"DISPLAY", ""}});
        program->close_stdin();
        EXPECT_EQ(program->read_stderr_to_end(30s), std::string(USAGE_LINE) + "\n");
        EXPECT_EQ(program->read_stdout(1, 1s), "");
        EXPECT_EQ(program->wait_exit(15s), 1);
    }
}

TEST(Protocol, NoSoundServerWritesUnsupportedAndExitsTwo) {
    TempDir empty;
    auto program =
        start_program({"--all-except", self_pid()},
                      {{"XDG_RUNTIME_DIR", empty.path()}, {"HOME", empty.path()}, {"PULSE_SERVER", ""}});
    // The server's own error code: connection refused (6) or no server found (13), as eight hex digits.
    EXPECT_THAT(program->read_stderr_to_end(30s), ::testing::MatchesRegex("unsupported 0x0000000(6|d)\n"));
    EXPECT_EQ(program->wait_exit(15s), 2);
}

TEST(Protocol, StoppedSoundServerDoesNotHangTheProbe) {
    SoundServer sound;
    sound.server().signal(SIGSTOP);
    auto program = start_program({"--all-except", self_pid()});
    // The probe gives up on its own deadline (5 s), well before the library's 30 s.
    EXPECT_EQ(program->read_stderr_to_end(25s), "unsupported 0x00000008\n");
    EXPECT_EQ(program->wait_exit(15s), 2);
    sound.server().signal(SIGCONT);
}

TEST(Protocol, ReadyThenZeroBlocksUntilStandardInputCloses) {
    SoundServer sound;
    auto program = start_program({"--all-except", self_pid()});
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    const std::string bytes = program->read_stdout(50 * BLOCK_BYTES, 30s);
    ASSERT_EQ(bytes.size(), 50 * BLOCK_BYTES);
    EXPECT_EQ(bytes, std::string(bytes.size(), '\0'));  // only the test's own keep-alive plays: excluded
    program->close_stdin();
    EXPECT_EQ(program->wait_exit(15s), 0);
    EXPECT_EQ(program->read_stderr_to_end(1s), "");
}

TEST(Protocol, ClosedStandardOutputEndsWithExitZero) {
    SoundServer sound;
    auto program = start_program({"--all-except", self_pid()});
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    program->close_stdout();
    EXPECT_EQ(program->wait_exit(15s), 0);
}

TEST(Capture, AllExceptTakesOtherPlayersButNotTheReferenceTree) {
    SoundServer sound;
    // The reference process is a shell whose child plays 440 Hz; an unrelated player plays 1000 Hz.
    auto excluded = sound.play_tone(440, true);
    auto other = sound.play_tone(1000, false);
    auto program = start_program({"--all-except", std::to_string(excluded->pid())});
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    // The tones play at amplitude 0.4: one that were captured would show near that.
    const Heard heard = listen(*program, 1000, 440, 30s);
    EXPECT_GT(heard.wanted, 0.3);
    EXPECT_LT(heard.unwanted, 0.05);
    EXPECT_TRUE(heard.in_range);
    program->close_stdin();
    EXPECT_EQ(program->wait_exit(15s), 0);
}

TEST(Capture, TwoCapturedPlayersAreMixed) {
    SoundServer sound;
    auto low = sound.play_tone(440, false);
    auto high = sound.play_tone(1000, true);
    auto program = start_program({"--all-except", "abc"});  // no digits: reference 0
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    // Wait until both have been picked up (the second may join at a later refresh).
    const auto deadline = Clock::now() + 30s;
    double a440 = 0;
    double a1000 = 0;
    while (Clock::now() < deadline && (a440 < 0.3 || a1000 < 0.3)) {
        const std::vector<float> frames = capture_sound(*program, 4800, 5s);
        a440 = tone_amplitude(frames, 440);
        a1000 = tone_amplitude(frames, 1000);
    }
    EXPECT_GT(a440, 0.3);
    EXPECT_GT(a1000, 0.3);
}

TEST(Capture, WindowModeTakesTheWindowsProcessTree) {
    SoundServer sound;
    XDisplay x;
    // The window belongs to a shell; the sound comes from its child. Another player is not in the tree.
    auto tree = sound.play_tone(440, true);
    auto other = sound.play_tone(1000, false);
    PidWindow window(x.name(), tree->pid());
    auto program = start_program({"--window", window.id()}, {{"DISPLAY", x.name()}});
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    const Heard heard = listen(*program, 440, 1000, 30s);
    EXPECT_GT(heard.wanted, 0.3);
    EXPECT_LT(heard.unwanted, 0.05);
    program->close_stdin();
    EXPECT_EQ(program->wait_exit(15s), 0);
}

TEST(Capture, WindowTreeFollowsPlayersThatComeAndGo) {
    SoundServer sound;
    XDisplay x;
    // The first player ends after a second (its stream is killed); the next one in the same tree is picked
    // up.
    auto tree = sound.play_in_turn({{440, 1}, {1000, 60}});
    PidWindow window(x.name(), tree->pid());
    auto program = start_program({"--window", window.id()}, {{"DISPLAY", x.name()}});
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    const auto deadline = Clock::now() + 30s;
    double a1000 = 0;
    while (Clock::now() < deadline && a1000 < 0.3) {
        a1000 = tone_amplitude(capture_sound(*program, 4800, 5s), 1000);
    }
    EXPECT_GT(a1000, 0.3);
    program->close_stdin();
    EXPECT_EQ(program->wait_exit(15s), 0);
}

TEST(Capture, WindowOfTheReferenceTreeGivesZeros) {
    SoundServer sound;
    XDisplay x;
    auto tree = sound.play_tone(440, true);  // a child of this test process
    PidWindow window(x.name(), tree->pid());
    auto program = start_program({"--window", window.id(), "--self", self_pid()}, {{"DISPLAY", x.name()}});
    ASSERT_EQ(program->read_stderr_until("\n", 30s), "ready\n");
    const std::string bytes = program->read_stdout(100 * BLOCK_BYTES, 30s);
    ASSERT_EQ(bytes.size(), 100 * BLOCK_BYTES);
    EXPECT_EQ(bytes, std::string(bytes.size(), '\0'));
}

TEST(Capture, WindowWithoutProcessIdIsABadCommandLine) {
    XDisplay x;
    PidWindow window(x.name(), 0);
    auto program = start_program({"--window", window.id()}, {{"DISPLAY", x.name()}});
    EXPECT_EQ(program->read_stderr_to_end(30s), std::string(USAGE_LINE) + "\n");
    EXPECT_EQ(program->wait_exit(15s), 1);
}

}  // namespace
}  // namespace app_audio::testing
