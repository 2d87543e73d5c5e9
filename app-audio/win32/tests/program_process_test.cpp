#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child_program.hpp"

namespace app_audio::win {
namespace {

using testing::ChildProgram;

constexpr DWORD kExitWaitMs = 30000;
const std::string kUsage = "usage: quibly-app-audio --window <hwnd> [--self <pid>] | --all-except <pid>\r\n";

struct Outcome {
    long exit_code;
    std::string error;
    std::string output;
};

Outcome run(const std::vector<std::wstring>& args) {
    ChildProgram child(args);
    EXPECT_TRUE(child.started()) << "cannot start the program";
    if (!child.started()) {
        return {-1, {}, {}};
    }
    const long code = child.wait_for_exit(kExitWaitMs);
    return {code, child.error().wait_for_end(kExitWaitMs), child.output().wait_for_end(kExitWaitMs)};
}

std::string describe(const std::vector<std::wstring>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += " [" + std::string(arg.begin(), arg.end()) + "]";
    }
    return text.empty() ? " (no arguments)" : text;
}

TEST(ProgramProcessTest, ABadCommandLineGetsTheUsageLineAndCodeOne) {
    ASSERT_EQ(kUsage.size(), 77u);
    const std::wstring gone_window = std::to_wstring(testing::destroyed_window_handle());
    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {L"--all-except"},
        {L"--window"},
        {L"--window", L"0"},
        {L"--window", gone_window},  // names no window
        {L"--window", L"abc", L"--self", L"5"},
        {L"--self", L"7", L"--window"},  // the last argument is never an option
        {L"--self", L"7"},
        {L"--All-Except", L"5"},  // option words are case-sensitive
        {L"--WINDOW", L"1", L"--ALL-EXCEPT", L"5"},
        {L"--all-except=5", L"x"},
        {L"junk", L"--all-except"},
    };
    for (const auto& args : cases) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exit_code, 1) << describe(args);
        EXPECT_EQ(outcome.error, kUsage) << describe(args);
        EXPECT_TRUE(outcome.output.empty()) << describe(args);
    }
}

// Where process loopback cannot be activated (Wine has none), every command line that selects something ends
// at the probe with the "unsupported" line and code 2. On a system that has it, the program says "ready",
// streams whole blocks and ends with code 0 once its input closes.
void expect_probe_outcome(const std::vector<std::wstring>& args) {
    ChildProgram child(args);
    ASSERT_TRUE(child.started());
    const std::string first_line = child.error().wait(kExitWaitMs, [](const std::string& text, bool ended) {
        return ended || text.find('\n') != std::string::npos;
    });
    if (first_line == "ready\r\n") {
        child.output().wait(kExitWaitMs,
                            [](const std::string& text, bool ended) { return ended || text.size() >= 3840; });
        child.close_input();
        EXPECT_EQ(child.wait_for_exit(kExitWaitMs), 0) << describe(args);
        EXPECT_EQ(child.output().wait_for_end(kExitWaitMs).size() % 4, 0u);
        return;
    }
    EXPECT_EQ(child.wait_for_exit(kExitWaitMs), 2) << describe(args);
    const std::string error = child.error().wait_for_end(kExitWaitMs);
    EXPECT_TRUE(std::regex_match(error, std::regex("unsupported 0x[0-9a-f]{8}\r\n")))
        << describe(args) << error;
    EXPECT_NE(error, "unsupported 0x00000000\r\n");
    EXPECT_TRUE(child.output().wait_for_end(kExitWaitMs).empty()) << describe(args);
}

TEST(ProgramProcessTest, AllExceptModeReachesTheSupportProbe) {
    const std::wstring gone_window = std::to_wstring(testing::destroyed_window_handle());
    const std::vector<std::vector<std::wstring>> cases = {
        {L"--all-except", L"5"},
        {L"--all-except", L"5", L"--self", L"9"},
        {L"--window", L"100", L"--all-except", L"5"},  // the window plays no part
        {L"--all-except", L"no digits"},
        {L"--all-except", L"-1"},
        {L"--all-except", L"99999999999999999999"},
    };
    for (const auto& args : cases) {
        expect_probe_outcome(args);
    }
}

TEST(ProgramProcessTest, AWindowOfAnotherProcessSelectsWindowMode) {
    // A message-only window of this test process: its handle names a real window owned by another process.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        GTEST_SKIP() << "no window station for a message-only window";
    }
    const std::wstring handle = std::to_wstring(reinterpret_cast<std::uintptr_t>(window));
    expect_probe_outcome({L"--window", handle, L"--self", std::to_wstring(GetCurrentProcessId())});
    DestroyWindow(window);
}

}  // namespace
}  // namespace app_audio::win
