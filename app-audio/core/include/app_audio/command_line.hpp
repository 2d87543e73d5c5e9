#pragma once

// The capture program's command line: "--window <hwnd> [--self <pid>] | --all-except <pid>".
// Arguments are narrow strings; the Windows entry converts its wide argv to UTF-8 first.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace app_audio {

// The usage line, without its line feed (75 characters).
inline constexpr std::string_view USAGE_LINE =
    "usage: quibly-app-audio --window <hwnd> [--self <pid>] | --all-except <pid>";

struct CommandLine {
    std::uint32_t window_pid = 0;     // owner of the "--window" handle (last occurrence), 0 if none
    std::uint32_t reference_pid = 0;  // "--self" / "--all-except" value, the later one wins
    bool all_except = false;          // set by any "--all-except"; nothing clears it

    // false: write USAGE_LINE and exit with code 1.
    bool valid() const { return all_except || window_pid != 0; }
};

// Base-10 unsigned conversions with the rules of the Windows runtime's wide-string converters, on narrow
// text: optional leading white space (space, \t \n \v \f \r), optional '+' or '-', then digits up to the
// first non-digit. No digits: 0. Overflow: the type's maximum (whatever the sign). A minus sign negates
// modulo 2^N.
std::uint64_t to_uint64(std::string_view text);  // like _wcstoui64(text, nullptr, 10)
std::uint32_t to_uint32(std::string_view text);  // like wcstoul(text, nullptr, 10), 32-bit unsigned long

// Parse args (args[0] = program name). Only positions 1 .. size-2 are examined; each "--window" calls
// `window_owner` with the converted handle (every occurrence queries again).
CommandLine parse_command_line(std::span<const std::string> args,
                               const std::function<std::uint32_t(std::uint64_t)>& window_owner);

// "unsupported 0x%08lx" for the probe's result code, without its line feed.
std::string unsupported_line(std::uint32_t result_code);

}  // namespace app_audio
