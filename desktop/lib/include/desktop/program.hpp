#pragma once

namespace desktop {

// The process entry: runs app_main as the main thread and gives the exit code: 0 when app_main returns, 101
// when an unrecoverable failure escapes it.
int process_entry();

// The program's main function: run() and nothing else.
void app_main();

// Builds the application on the framework and runs its event loop; never returns.
[[noreturn]] void run();

}  // namespace desktop
