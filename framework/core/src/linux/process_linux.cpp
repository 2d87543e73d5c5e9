/*
 * Finds this program's file through the /proc/self/exe link and starts one more copy of it with
 * the arguments that process_arguments returns. start_self_again forks and execs that copy without
 * waiting for it, and reports success as soon as the fork works.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "../process.hpp"
#include "framework/process_arguments.hpp"

namespace fw::detail {

std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

bool start_self_again() {
    const std::filesystem::path exe = executable_path();
    if (exe.empty()) {
        return false;
    }
    std::vector<std::string> args = process_arguments();
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        execv(exe.c_str(), argv.data());
        // _exit leaves the parent's atexit handlers and stdio buffers alone; 127 is the status
        // when execv fails.
        _exit(127);
    }
    return true;
}

}  // namespace fw::detail
