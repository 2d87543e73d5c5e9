#pragma once

// Which process-tree clients record which sink inputs: a sink input belongs to every client whose root is
// its process or one of that process's first 63 ancestors.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "proc_table.hpp"

namespace app_audio::pulse {

struct SinkInputProcess {
    std::uint32_t sink_input = 0;
    std::optional<std::uint32_t> pid;  // application.process.id, when the sink input has one
};

struct ClientRoot {
    std::uint64_t client = 0;
    std::uint32_t root = 0;
};

// The clients of each sink input (sink inputs that belong to no client are left out). Walks each sink
// input's lineage once in `view`, whatever the number of clients.
std::map<std::uint32_t, std::vector<std::uint64_t>> match_sink_inputs(
    const std::vector<SinkInputProcess>& inputs, const std::vector<ClientRoot>& clients, ProcessView& view);

}  // namespace app_audio::pulse
