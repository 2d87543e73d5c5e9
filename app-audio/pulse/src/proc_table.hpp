#pragma once

// The process table from /proc: pid, parent pid (stat field 4) and the command name (stat field 2).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app_audio/platform.hpp"

namespace app_audio::pulse {

// Parse the text of /proc/<pid>/stat. The name may itself contain ')' and spaces, so the fields after it are
// read after the last ')'.
std::optional<ProcessEntry> parse_stat(std::uint32_t pid, std::string_view stat);

// Every process under /proc; std::nullopt when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> read_process_table();

// Parent of one process, std::nullopt when it is gone.
std::optional<std::uint32_t> read_parent(std::uint32_t pid);

// True when `root` is `pid` or one of its first 63 ancestors (read from /proc one step at a time).
bool in_process_tree(std::uint32_t pid, std::uint32_t root);

}  // namespace app_audio::pulse
