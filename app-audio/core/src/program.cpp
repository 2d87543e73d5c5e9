#include "app_audio/program.hpp"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "app_audio/capture.hpp"
#include "app_audio/command_line.hpp"
#include "app_audio/mixer.hpp"
#include "app_audio/selection.hpp"

namespace app_audio {

void stdin_watcher_thread(Platform& platform) {
    char buffer[256];
    while (platform.read_input(buffer, sizeof buffer) > 0) {
    }
    platform.exit_process(0);
    std::abort();  // exit_process does not return
}

int run_program(Platform& platform, std::span<const std::string> args) {
    const CommandLine command_line =
        parse_command_line(args, [&](std::uint64_t handle) { return platform.window_process_id(handle); });
    if (!command_line.valid()) {
        platform.write_error_line(std::string(USAGE_LINE));
        return 1;
    }

    std::uint32_t probe_result = 0;
    if (!platform.activate_process_loopback(platform.current_process_id(), &probe_result)) {
        platform.write_error_line(unsupported_line(probe_result));
        return 2;
    }

    // Shared state for the life of the process: the threads below are detached and never joined, and the
    // process ends through Platform::exit_process, so these objects are never destroyed while in use.
    ProcessTables tables;
    CaptureRegistry registry;
    std::mutex registry_lock;
    const bool all_except = command_line.all_except;
    const std::uint32_t reference_pid = command_line.reference_pid;
    const std::uint32_t window_pid = command_line.window_pid;
    RefreshContext context{platform, tables, all_except, reference_pid, window_pid, registry_lock, registry};

    refresh_captures(context);
    std::thread([&platform] { stdin_watcher_thread(platform); }).detach();
    platform.write_error_line("ready");
    std::thread([&context] { refresh_thread(context); }).detach();

    mix_loop(platform, registry_lock, registry);
    platform.exit_process(0);
    std::abort();  // exit_process does not return
}

}  // namespace app_audio
