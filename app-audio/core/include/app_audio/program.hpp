#pragma once

// The capture program's start-up, shared by every backend's entry function:
//   - the entry first switches standard output to untranslated mode and does any per-process set-up
//     (Windows: CoInitializeEx multithreaded), builds its Platform and converts argv to UTF-8 strings;
//   - then returns run_program(platform, args).
// run_program parses the arguments (usage line, return 1), runs the support probe (unsupported line, return
// 2), the first selection pass, starts the stdin watcher, writes "ready", starts the refresh thread and mixes
// until a short write, after which it ends the process with code 0 through Platform::exit_process.

#include <span>
#include <string>

#include "app_audio/platform.hpp"

namespace app_audio {

int run_program(Platform& platform, std::span<const std::string> args);

// Body of the standard-input watcher: reads pieces of at most 256 bytes until end of input or an error, then
// ends the process with code 0.
[[noreturn]] void stdin_watcher_thread(Platform& platform);

}  // namespace app_audio
