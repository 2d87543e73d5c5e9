/*
 * Finds the running executable's path and starts a second copy of the process with the same
 * command line.
 */
#include <windows.h>

#include <string>

#include "../process.hpp"

namespace fw::detail {

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    // A length equal to the buffer size means the name was cut short, so the buffer doubles and
    // the call repeats: 260 grows to 520, then 1040.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool start_self_again() {
    const std::filesystem::path exe = executable_path();
    if (exe.empty()) {
        return false;
    }
    // Copied into a writable buffer, since CreateProcessW may modify the command line it is given.
    std::wstring command_line = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    // No handles are inherited, and both returned handles are closed at once, so the new process
    // is neither waited for nor tracked.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace fw::detail
