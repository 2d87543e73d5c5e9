#pragma once

#include <string>
#include <vector>

namespace desktop {

// The process entry: keeps the arguments, runs app_main as the main thread and gives the exit code: 0 when
// app_main returns, 101 when an unrecoverable failure escapes it.
int process_entry(int argc, char** argv);

// The program's main function: run() and nothing else.
void app_main();

// Builds the application on the framework and runs its event loop; never returns.
[[noreturn]] void run();

// The process's arguments as the entry received them, argument 0 included.
const std::vector<std::string>& process_arguments();

}  // namespace desktop
