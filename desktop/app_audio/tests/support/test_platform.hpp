#pragma once

// What the bridge's tests need from the system, one file per platform.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace desktop::testing {

// Sets a variable of this process's environment, which the children it starts inherit.
void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// The folder that holds the running test program.
std::filesystem::path test_program_folder();

// The ids of the processes whose parent is this process; on Linux the zombies among them too, on Windows only
// those of the capture program's name.
std::vector<std::uint64_t> child_process_ids();

// The number of threads of this process.
std::size_t thread_count();

}  // namespace desktop::testing
