/*
 * Reads processes from /proc one stat file at a time and caches them in a ProcessView, so lineage
 * walks over shared trees read each process at most once. parse_stat takes the name from between
 * the first '(' and the last ')', and the parent pid from the second field after it. lineage fills
 * the cache through the injected reader. processes() returns the readable cached entries sorted by
 * pid.
 */
#include "proc_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace app_audio::pulse {
namespace {

// Reads until read returns 0 or fails, because /proc files report no useful size. An error partway
// through returns the text read so far.
std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> read_stat(std::uint32_t pid) {
    return read_small_file("/proc/" + std::to_string(pid) + "/stat");
}

}  // namespace

std::optional<ProcessEntry> parse_stat(std::uint32_t pid, std::string_view stat) {
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // close < open also rejects text whose only ')' comes before the first '('.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    // After the name: " <state> <ppid> ..."
    std::string_view rest = stat.substr(close + 1);
    // For "123 (a b) S 1 ...", rest is " S 1 ...". Leading spaces are skipped to reach the state
    // letter, then the text after the next space starts the parent field.
    const std::size_t state = rest.find_first_not_of(' ');
    if (state == std::string_view::npos) {
        return std::nullopt;
    }
    rest = rest.substr(state);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    rest = rest.substr(space + 1);
    std::uint32_t parent = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
    // from_chars stops at the space after the parent. A '-' sign, a value over 32 bits or a
    // missing number fails here.
    if (error != std::errc{} || end == rest.data()) {
        return std::nullopt;
    }
    return ProcessEntry{pid, parent, std::string(stat.substr(open + 1, close - open - 1))};
}

std::optional<ProcessEntry> read_process(std::uint32_t pid) {
    const auto stat = read_stat(pid);
    if (!stat) {
        return std::nullopt;
    }
    return parse_stat(pid, *stat);
}

ProcessView::ProcessView(ProcessReader reader) : reader_(std::move(reader)) {}

std::vector<std::uint32_t> ProcessView::lineage(std::uint32_t pid) {
    // chain starts with pid, and the loop stops once it holds 64 entries, so at most 63 ancestors
    // are added.
    constexpr int max_steps = 63;
    std::vector<std::uint32_t> chain = {pid};
    for (std::uint32_t p = pid; chain.size() <= max_steps;) {
        auto known = processes_.find(p);
        if (known == processes_.end()) {
            // A failed read is cached as nullopt, so a process that has gone is not read again
            // within this view.
            known = processes_.emplace(p, reader_(p)).first;
        }
        if (!known->second) {
            break;
        }
        const std::uint32_t parent = known->second->parent_pid;
        // Parent 0 is never added to the chain. A process that names itself as parent ends the
        // walk without looping.
        if (parent == p || parent == 0) {
            break;
        }
        p = parent;
        chain.push_back(p);
    }
    return chain;
}

std::vector<ProcessEntry> ProcessView::processes() const {
    std::vector<ProcessEntry> entries;
    for (const auto& [pid, process] : processes_) {
        if (process) {
            entries.push_back(*process);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return entries;
}

}  // namespace app_audio::pulse
