/*
 * Tests fw::ChildProcess directly against the scripted program. They check that arguments arrive
 * word for word, that start refuses what cannot be launched, and how pipe ends, termination and
 * end of stream behave.
 */
#include <gtest/gtest.h>

#include "framework/child_process.hpp"
#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

using ChildProcessTest = StandInTest;

// Reads until read returns 0, which marks the end of the stream.
std::string read_to_end(fw::PipeReader& pipe) {
    std::string text;
    std::vector<std::uint8_t> buffer(4096);
    while (const std::size_t count = pipe.read(buffer)) {
        text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return text;
}

// The child's argument vector holds exactly the words given: on Windows the command line is quoted so that
// the C runtime's splitting gives them back.
TEST_F(ChildProcessTest, ChildReceivesExactlyTheWords) {
    script("args");
    // The words mix empty strings, quotes, runs of backslashes before quotes or at the end, tabs,
    // blanks and UTF-8, the cases where command-line quoting most easily goes wrong.
    const std::vector<std::string> words = {
        "--all-except",
        "4242",
        "",
        "two words",
        "tab\there",
        "quote\"inside",
        "\"",
        "\"\"",
        "\\",
        "trailing backslash\\",
        "trailing\\",
        "\\\\server\\share",
        "back\\\\\"quote",
        "a\\\\b c",
        "\\\"",
        " leading and trailing ",
        "\xc3\xbc"
        "ber \xd9\xa3",
        "--window",
    };
    fw::Result<fw::ChildProcess> started = fw::ChildProcess::start(stand_in_program(), words);
    ASSERT_TRUE(started.ok()) << started.error().message;
    std::optional<fw::PipeReader> output = started->take_stdout();
    ASSERT_TRUE(output);
    const std::string text = read_to_end(*output);
    // Reading to the end first keeps the child from blocking on a full pipe before wait reaps it.
    started->wait();

    std::vector<std::string> received;
    // Every word ends in a NUL, so a missing NUL means the output was cut short.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        ASSERT_NE(end, std::string::npos);
        received.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(received, words);
}

TEST_F(ChildProcessTest, StartFailsForAMissingProgramOrAWordNoChildCouldReceive) {
    EXPECT_FALSE(fw::ChildProcess::start(report_ / "no such program", {}).ok());
    // A word holding a NUL byte cannot be passed as a C argument, so start must fail rather than
    // cut the word short.
    EXPECT_FALSE(fw::ChildProcess::start(stand_in_program(), {std::string("nul\0inside", 10)}).ok());
    EXPECT_TRUE(child_process_ids().empty());
}

TEST_F(ChildProcessTest, ChecksTerminationAndEndOfStreams) {
    script("err:ready\\r\\n;watch-input;stream");
    fw::Result<fw::ChildProcess> started = fw::ChildProcess::start(stand_in_program(), {});
    ASSERT_TRUE(started.ok());
    fw::ChildProcess child = std::move(started.value());
    std::optional<fw::PipeWriter> input = child.take_stdin();
    std::optional<fw::PipeReader> output = child.take_stdout();
    std::optional<fw::PipeReader> error = child.take_stderr();
    ASSERT_TRUE(input && output && error);
    EXPECT_FALSE(child.take_stdin()) << "each end is given out once";
    std::string said;
    std::vector<std::uint8_t> buffer(64);
    // A pipe read may return fewer bytes than were written, so reading goes on until all 7 bytes
    // of "ready\r\n" have come.
    while (said.size() < 7) {
        const std::size_t count = error->read(buffer);
        ASSERT_GT(count, 0u);
        said.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    EXPECT_EQ(said, "ready\r\n");
    EXPECT_FALSE(child.has_exited());
    child.terminate();
    child.wait();
    EXPECT_TRUE(child.has_exited());
    EXPECT_EQ(read_to_end(*error), "") << "the stream ends with the process";
}

}  // namespace
}  // namespace desktop::testing
