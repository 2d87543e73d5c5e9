/*
 * Matches sink inputs to clients by indexing the clients by root in a multimap, then walking each
 * sink input's process lineage in the view and collecting every client whose root appears along
 * it.
 */
#include "sink_matcher.hpp"

namespace app_audio::pulse {

std::map<std::uint32_t, std::vector<std::uint64_t>> match_sink_inputs(
    const std::vector<SinkInputProcess>& inputs, const std::vector<ClientRoot>& clients, ProcessView& view) {
    std::multimap<std::uint32_t, std::uint64_t> by_root;
    for (const ClientRoot& client : clients) {
        by_root.emplace(client.root, client.client);
    }
    std::map<std::uint32_t, std::vector<std::uint64_t>> owners;
    // With no clients the lineage walk is skipped, so the view is never consulted.
    if (by_root.empty()) {
        return owners;
    }
    for (const SinkInputProcess& input : inputs) {
        if (!input.pid) {
            continue;
        }
        for (std::uint32_t ancestor : view.lineage(*input.pid)) {
            const auto [first, last] = by_root.equal_range(ancestor);
            // Two clients with the same root both receive the sink input.
            for (auto it = first; it != last; ++it) {
                owners[input.sink_input].push_back(it->second);
            }
        }
    }
    return owners;
}

}  // namespace app_audio::pulse
