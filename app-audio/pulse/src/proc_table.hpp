#pragma once

// Processes from /proc: pid, parent pid (stat field 4) and the command name (stat field 2), read one process
// at a time, as far as a question needs them.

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

// One process, std::nullopt when it is gone.
std::optional<ProcessEntry> read_process(std::uint32_t pid);

// One view of the process tree for one burst of work: each process is read at most once, when it is first
// needed, so that many questions about the same trees cost one read per process.
class ProcessView {
  public:
    using ProcessReader = std::function<std::optional<ProcessEntry>(std::uint32_t pid)>;
    explicit ProcessView(ProcessReader reader = read_process);

    // `pid` followed by its ancestors, at most 63 of them: the walk ends at a process that cannot be read, at
    // one that is its own parent and before parent 0.
    std::vector<std::uint32_t> lineage(std::uint32_t pid);

    // Every process read so far that could be read, ascending by pid.
    std::vector<ProcessEntry> processes() const;

  private:
    ProcessReader reader_;
    std::unordered_map<std::uint32_t, std::optional<ProcessEntry>> processes_;
};

}  // namespace app_audio::pulse
