#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/broken_mark_mutex.hpp"

namespace desktop {

// A started capture program, as the bridge holds it once its pipe ends are taken out.
class CaptureChild {
  public:
    virtual ~CaptureChild() = default;
    // Closes the write end of the program's standard input: the program's stop signal.
    virtual void close_standard_input() = 0;
    // Waits for the program's end: up to ten checks 100 ms apart, then terminate and wait. Runs on a reaper
    // thread.
    virtual void reap() = 0;
};

// What the bridge keeps of a running capture program. Releasing it closes its handles; it never terminates or
// waits for the program.
struct CaptureSession {
    std::unique_ptr<CaptureChild> child;
};

// Moves on every stop and for every capture program started; a session is current while the counter equals
// its generation.
inline std::atomic<std::uint64_t> CAPTURE_GENERATION{0};

// The running capture session, at most one.
inline BrokenMarkMutex<std::optional<CaptureSession>> CAPTURE;

// The capture program's file name in the resource folder.
const char* capture_program_file_name();

// The capture program inside resource_dir, when an entry of that name exists there (a directory counts).
std::optional<std::filesystem::path> helper_path_in(const std::optional<std::filesystem::path>& resource_dir);

// Stops the running capture: the counter moves first, then the session is taken out, its standard input
// closed and its process handed to a detached reaper thread. Never waits.
void stop_capture();

}  // namespace desktop
