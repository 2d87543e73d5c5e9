#pragma once

// Process services of the platform (src/linux, src/win32).

#include <filesystem>

namespace fw::detail {

// The running executable's path; empty when it cannot be found.
std::filesystem::path executable_path();

// Starts the executable again with this process's arguments; false when it could not be started.
bool start_self_again();

}  // namespace fw::detail
