#include "proc_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string>

namespace app_audio::pulse {
namespace {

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

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<ProcessEntry> parse_stat(std::uint32_t pid, std::string_view stat) {
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    // After the name: " <state> <ppid> ..."
    std::string_view rest = stat.substr(close + 1);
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
    if (error != std::errc{} || end == rest.data()) {
        return std::nullopt;
    }
    return ProcessEntry{pid, parent, std::string(stat.substr(open + 1, close - open - 1))};
}

std::optional<std::vector<ProcessEntry>> read_process_table() {
    std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc"));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<ProcessEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        std::uint32_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc{} || end != name.data() + name.size()) {
            continue;
        }
        if (const auto stat = read_stat(pid)) {
            if (auto parsed = parse_stat(pid, *stat)) {
                entries.push_back(std::move(*parsed));
            }
        }
    }
    if (entries.empty()) {
        return std::nullopt;
    }
    return entries;
}

std::optional<std::uint32_t> read_parent(std::uint32_t pid) {
    const auto stat = read_stat(pid);
    if (!stat) {
        return std::nullopt;
    }
    const auto parsed = parse_stat(pid, *stat);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->parent_pid;
}

ProcessView::ProcessView(ParentReader reader) : reader_(std::move(reader)) {}

std::vector<std::uint32_t> ProcessView::lineage(std::uint32_t pid) {
    constexpr int max_steps = 63;
    std::vector<std::uint32_t> chain = {pid};
    for (std::uint32_t p = pid; chain.size() <= max_steps;) {
        auto known = parents_.find(p);
        if (known == parents_.end()) {
            known = parents_.emplace(p, reader_(p)).first;
        }
        const std::optional<std::uint32_t> parent = known->second;
        if (!parent || *parent == p || *parent == 0) {
            break;
        }
        p = *parent;
        chain.push_back(p);
    }
    return chain;
}

}  // namespace app_audio::pulse
