#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/url.hpp"

namespace desktop {

// Reads the environment variable CHORVO_URL: nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>()>;

// The start-URL candidate: the remainder of the first argument (argument 0 included) that begins with
// "--server=", else the value of CHORVO_URL when it is valid UTF-8. The environment is read only when no
// argument matches.
std::optional<std::string> start_url_candidate(std::span<const std::string> arguments,
                                               const EnvironmentReader& read_environment);

// Removes every Unicode White_Space character from both ends of UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

// Turns a candidate into the start URL: trimmed, "https://" put in front unless it holds "://", parsed, and
// kept only for the schemes "https" and "http".
std::optional<fw::Url> parse_start_url(std::string_view candidate);

// The whole override decision without a window: candidate, then parse_start_url.
std::optional<fw::Url> start_url_override(std::span<const std::string> arguments,
                                          const EnvironmentReader& read_environment);

// The process's CHORVO_URL.
std::optional<std::string> read_chorvo_url_environment();

}  // namespace desktop
