#include "linux_platform.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "proc_table.hpp"
#include "tree_client.hpp"
#include "write_all.hpp"
#include "x11_window.hpp"

namespace app_audio::pulse {

std::uint32_t LinuxPlatform::current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t LinuxPlatform::window_process_id(std::uint64_t window_handle) {
    return x11_window_pid(window_handle);
}

std::optional<std::vector<ProcessEntry>> LinuxPlatform::process_snapshot(
    const std::set<std::uint32_t>& lineages_of) {
    // One file per process: only the lineages asked for (a few dozen files, not every process's).
    ProcessView view;
    for (std::uint32_t pid : lineages_of) {
        view.lineage(pid);
    }
    return view.processes();
}

std::optional<std::vector<AudioSession>> LinuxPlatform::audio_sessions() {
    return server_.sessions(SERVER_DEADLINE);
}

std::unique_ptr<LoopbackClient> LinuxPlatform::activate_process_loopback(std::uint32_t pid,
                                                                         std::uint32_t* result_code) {
    const std::uint32_t result = server_.ensure_connected(SERVER_DEADLINE);
    if (result_code != nullptr) {
        *result_code = result;
    }
    if (result != 0) {
        return nullptr;
    }
    return std::make_unique<TreeClient>(server_, pid);
}

// The monotonic clock in whole milliseconds, for a mixer on the default block clock (the program's mixer runs
// on the loop clock, run_block_clock below): it sleeps whole milliseconds towards deadlines 10 counts apart, so
// each block takes one sleep; with a finer count the first sleep leaves a fraction of a millisecond over, and
// every block took a second sleep (and a wake-up) for it.
std::int64_t LinuxPlatform::performance_frequency() {
    return 1000;
}

std::int64_t LinuxPlatform::performance_counter() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LinuxPlatform::sleep_ms(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void LinuxPlatform::run_block_clock(const std::function<bool()>& block) {
    server_.run_block_clock(block);
}

bool LinuxPlatform::write_output(const void* data, std::size_t bytes) {
    return write_all(STDOUT_FILENO, data, bytes);
}

void LinuxPlatform::write_error_line(const std::string& line) {
    const std::string text = line + "\n";
    // Nothing is left to tell when standard error cannot be written.
    (void)write_all(STDERR_FILENO, text.data(), text.size());
}

std::int64_t LinuxPlatform::read_input(void* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

void LinuxPlatform::exit_process(int code) {
    ::_exit(code);
}

}  // namespace app_audio::pulse
