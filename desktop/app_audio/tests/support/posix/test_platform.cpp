/*
 * POSIX versions of the test platform helpers, reading /proc for the executable's folder, the
 * child processes and the thread count.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include "../test_platform.hpp"

namespace desktop::testing {

// The last argument, 1, overwrites any existing value.
void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment(const std::string& name) {
    ::unsetenv(name.c_str());
}

std::filesystem::path test_program_folder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::vector<std::uint64_t> child_process_ids() {
    std::vector<std::uint64_t> children;
    const long self = static_cast<long>(::getpid());
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        // Entries that are not numbers, such as "self", give 0 from atol and are skipped.
        const long pid = std::atol(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        // A process may go while it is read: read its stat line with plain calls, and skip it then.
        const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (length <= 0) {
            continue;
        }
        const std::string stat(buffer, static_cast<std::size_t>(length));
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses, the last ")" ends it.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) {
            continue;
        }
        // For "12 (a) b) S 34 ...", the text after the last ")" reads as state "S" and parent 34.
        std::istringstream fields(stat.substr(name_end + 1));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        // Zombies keep their stat line until they are reaped, so they count as children too.
        if (parent == self) {
            children.push_back(static_cast<std::uint64_t>(pid));
        }
    }
    ::closedir(proc);
    return children;
}

std::size_t thread_count() {
    std::size_t count = 0;
    // Each thread of this process has one entry under /proc/self/task.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

}  // namespace desktop::testing
