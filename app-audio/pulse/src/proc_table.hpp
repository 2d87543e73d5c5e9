#pragma once

// The process table from /proc: pid, parent pid (stat field 4) and the command name (stat field 2).

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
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

// One view of the process tree for one burst of work: each process's parent is read at most once, when it is
// first needed, so that many questions about the same trees cost one read per process.
class ProcessView {
  public:
    using ParentReader = std::function<std::optional<std::uint32_t>(std::uint32_t pid)>;
    explicit ProcessView(ParentReader reader = read_parent);

    // `pid` followed by its ancestors, at most 63 of them: the walk ends at a process that cannot be read, at
    // one that is its own parent and before parent 0.
    std::vector<std::uint32_t> lineage(std::uint32_t pid);

  private:
    ParentReader reader_;
    std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> parents_;
};

}  // namespace app_audio::pulse
