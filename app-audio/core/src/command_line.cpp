/*
 * Converts base-10 text to unsigned 64- and 32-bit values and turns the argument list into a
 * CommandLine. Both converters share one body that differs only in the target type's maximum, so
 * overflow saturates and negation wraps at that width. parse_command_line reads each argument at
 * positions 1 to size-2 as a flag and its successor as the value: a flag in the last position is
 * never seen, and unknown words are skipped.
 */
#include "app_audio/command_line.hpp"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace app_audio {
namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Shared body of the two converters: `max` is the largest value of the target type.
std::uint64_t to_unsigned(std::string_view text, std::uint64_t max) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests value * 10 + digit > max without overflowing: for to_uint32, value 429496729 with
        // digit 6 gives (4294967295 - 6) / 10 = 429496728, so it overflows, while digit 5 fits
        // exactly. Later digits are still consumed.
        if (value > (max - digit) / 10) {
            overflow = true;
        } else {
            value = value * 10 + digit;
        }
    }
    if (overflow) {
        return max;
    }
    // For to_uint32, "-1" gives 4294967295.
    if (negative) {
        // Negation modulo 2^N, with N the width of the target type.
        value = (~value + 1) & max;
    }
    return value;
}

}  // namespace

std::uint64_t to_uint64(std::string_view text) {
    return to_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

std::uint32_t to_uint32(std::string_view text) {
    return static_cast<std::uint32_t>(to_unsigned(text, std::numeric_limits<std::uint32_t>::max()));
}

CommandLine parse_command_line(std::span<const std::string> args,
                               const std::function<std::uint32_t(std::uint64_t)>& window_owner) {
    CommandLine result;
    if (args.size() < 3) {
        return result;
    }
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string& value = args[i + 1];
        if (arg == "--window") {
            result.window_pid = window_owner(to_uint64(value));
        } else if (arg == "--all-except") {
            result.all_except = true;
            result.reference_pid = to_uint32(value);
        } else if (arg == "--self") {
            result.reference_pid = to_uint32(value);
        }
    }
    return result;
}

std::string unsupported_line(std::uint32_t result_code) {
    char line[32];
    std::snprintf(line, sizeof line, "unsupported 0x%08" PRIx32, result_code);
    return line;
}

}  // namespace app_audio
