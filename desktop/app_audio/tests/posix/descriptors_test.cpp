#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "framework/child_process.hpp"
#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

using DescriptorsTest = StandInTest;

// The child holds its three standard streams and nothing else, even a descriptor left inheritable here.
TEST_F(DescriptorsTest, ChildHoldsOnlyItsStandardStreams) {
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    unset_environment("CAPTURE_STAND_IN_REPORT");
    script("err:waiting;wait-input");
    fw::Result<fw::ChildProcess> started = fw::ChildProcess::start(stand_in_program(), {});
    ASSERT_TRUE(started.ok());
    // Once it says so, the program has loaded and waits for the end of its input.
    std::optional<fw::PipeReader> error = started->take_stderr();
    std::vector<std::uint8_t> said(7);
    ASSERT_EQ(error->read(said), 7u);
    const fs::path proc = "/proc/" + std::to_string(started->id());
    EXPECT_EQ(fs::read_symlink(proc / "exe"), stand_in_program());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(proc / "fd")) {
        names.insert(entry.path().filename().string());
    }
    ::close(inheritable);
    EXPECT_EQ(names, (std::set<std::string>{"0", "1", "2"}));
    std::optional<fw::PipeWriter> input = started->take_stdin();
    input.reset();
    started->wait();
}

}  // namespace
}  // namespace desktop::testing
