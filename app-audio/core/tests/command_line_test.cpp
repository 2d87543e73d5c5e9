/*
 * Tests the command-line layer: decimal conversion of argument text to 32- and 64-bit values,
 * parsing of --window, --self and --all-except with a stub window lookup, and the exact text of
 * the usage and unsupported lines.
 */
#include "app_audio/command_line.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace app_audio {
namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(Conversion, FollowsTheRuntimeConvertersRules) {
    struct Case {
        std::string text;
        std::uint32_t as32;
        std::uint64_t as64;
    };
    // Leading whitespace is skipped and one sign is allowed. Digits are read until the first other
    // character, no digits gives 0, and 0x is not a prefix. A negative value wraps modulo the
    // width when its magnitude fits, so -4294967295 gives 1 as 32 bits; a magnitude too large
    // gives the maximum, even with a minus sign.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"- 5", 0, 0},
        {"42", 42, 42},
        {" \t\n\v\f\r42", 42, 42},
        {"+7", 7, 7},
        {"12abc", 12, 12},
        {"0x10", 0, 0},
        {"007", 7, 7},
        {"-1", 4294967295u, max64},
        {"-4294967295", 1, 18446744069414584321ull},
        {"4294967295", 4294967295u, 4294967295ull},
        {"4294967296", 4294967295u, 4294967296ull},
        {"-4294967296", 4294967295u, 18446744069414584320ull},
        {"18446744073709551615", 4294967295u, max64},
        {"18446744073709551616", 4294967295u, max64},
        {"-18446744073709551616", 4294967295u, max64},
        {"99999999999999999999999999", 4294967295u, max64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_uint32(c.text), c.as32) << "'" << c.text << "'";
        EXPECT_EQ(to_uint64(c.text), c.as64) << "'" << c.text << "'";
    }
}

TEST(CommandLine, ArgumentCases) {
    struct Case {
        std::vector<std::string> args;  // without the program name
        bool valid;
        std::uint32_t window_pid;
        std::uint32_t reference_pid;
        bool all_except;
        int window_queries;
    };
    // Handle 123 and 100 name windows of processes 4000 and 5000; every other handle names none.
    const std::vector<Case> cases = {
        {{}, false, 0, 0, false, 0},
        {{"--all-except"}, false, 0, 0, false, 0},
        {{"--window", "123"}, true, 4000, 0, false, 1},
        {{"--window", "123", "--self", "77"}, true, 4000, 77, false, 1},
        {{"--window", "123", "--self"}, true, 4000, 0, false, 1},
        {{"--self", "7", "--window"}, false, 0, 7, false, 0},
        {{"--all-except", "5", "--self", "9"}, true, 0, 9, true, 0},
        {{"--self", "9", "--all-except", "5"}, true, 0, 5, true, 0},
        {{"--window", "100", "--all-except", "5"}, true, 5000, 5, true, 1},
        {{"--window", "999"}, false, 0, 0, false, 1},
        {{"--all-except", "abc"}, true, 0, 0, true, 0},
        {{"--all-except", "-1"}, true, 0, 4294967295u, true, 0},
        {{"--WINDOW", "123"}, false, 0, 0, false, 0},
        {{"--All-Except", "5"}, false, 0, 0, false, 0},
        {{"--window=123", "x"}, false, 0, 0, false, 0},
        {{"--window", "123", "--window", "999"}, false, 0, 0, false, 2},
        {{"--window", "999", "--window", "123"}, true, 4000, 0, false, 2},
        // A value is examined in turn like any other argument: here "--self" is the value of "--window"
        // (no digits: handle 0) and is then examined itself, taking "5".
        {{"--window", "--self", "5"}, false, 0, 5, false, 1},
        {{"--window", " +123"}, true, 4000, 0, false, 1},
        {{"x", "--all-except", "3"}, true, 0, 3, true, 0},
    };
    // The last of --self and --all-except sets reference_pid. --all-except sets all_except only
    // when a value follows, and any value then makes the line valid. A missing value leaves its
    // field at 0, and a --window handle naming no process makes the line invalid. Options are case
    // sensitive, --name=value is not read and unknown arguments are skipped.
    for (const Case& c : cases) {
        // The parser is given the whole argument vector, so the program name comes first and is
        // not taken as an option.
        std::vector<std::string> args = {"quibly-app-audio"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int queries = 0;
        // queries counts window lookups: each --window value is looked up once, even when a later
        // --window replaces it.
        const CommandLine parsed = parse_command_line(args, [&](std::uint64_t handle) -> std::uint32_t {
            ++queries;
            return handle == 123 ? 4000 : handle == 100 ? 5000 : 0;
        });
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        // joined names the failing case in each message.
        EXPECT_EQ(parsed.valid(), c.valid) << joined;
        EXPECT_EQ(parsed.window_pid, c.window_pid) << joined;
        EXPECT_EQ(parsed.reference_pid, c.reference_pid) << joined;
        EXPECT_EQ(parsed.all_except, c.all_except) << joined;
        EXPECT_EQ(queries, c.window_queries) << joined;
    }
}

// The usage text and its 75-character length are pinned exactly; unsupported_line prints the code
// as 0x and eight hex digits, zero-padded.
TEST(CommandLine, FailureLinesAreExact) {
    EXPECT_EQ(USAGE_LINE, "usage: quibly-app-audio --window <hwnd> [--self <pid>] | --all-except <pid>");
    EXPECT_EQ(USAGE_LINE.size(), 75u);
    EXPECT_EQ(unsupported_line(0x80070002u), "unsupported 0x80070002");
    EXPECT_EQ(unsupported_line(6), "unsupported 0x00000006");
    EXPECT_EQ(unsupported_line(0), "unsupported 0x00000000");
}

}  // namespace
}  // namespace app_audio
