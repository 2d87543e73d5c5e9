#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

// The most resident memory this process has had so far, in KiB (VmHWM).
std::size_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

using LongLineTest = StandInTest;

// The watcher reads a standard error line of any length without holding it: a 64 MiB line that ends in
// "ready" is recognised, and this process's memory does not grow by anything like the line's size.
TEST_F(LongLineTest, LineOfAnyLengthTakesNoMoreMemoryThanAPiece) {
    constexpr std::size_t kLine = 64u << 20;
    ScriptedChild child("err-fill:" + std::to_string(kLine) + ";err:ready\\r\\n;wait-input");
    const std::size_t before = peak_resident_kib();
    auto [sender, receiver] = make_readiness_channel();
    std::thread watcher(helper_ready_watcher, std::move(sender), std::move(*child.error));
    EXPECT_EQ(receiver.receive_for(60s), true);
    EXPECT_LT(peak_resident_kib() - before, 16u << 10) << "KiB more at the peak";
    child.input.reset();
    watcher.join();
}

}  // namespace
}  // namespace desktop::testing
