#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "desktop/broken_mark_mutex.hpp"
#include "framework/child_process.hpp"

namespace desktop {

// What the bridge keeps of a running capture program: the child, whose three pipe ends have been taken out,
// and the write end of its standard input, which is never written to: closing it is the stop signal.
// Releasing a session closes its handles; it never terminates or waits for the program.
struct CaptureSession {
    fw::ChildProcess child;
    std::optional<fw::PipeWriter> standard_input;
};

// Moves on every stop and for every capture program started; a session is current while the counter equals
// its generation.
inline std::atomic<std::uint64_t> CAPTURE_GENERATION{0};

// The running capture session, at most one, and how many stops have been asked for from outside the starts
// (the page's stop, a page load, the window's end). A start compares that count when it stores its session:
// a stop that came while it got its program running applies to that program too.
struct CaptureSlot {
    std::optional<CaptureSession> session;
    std::uint64_t outside_stops = 0;
};

// Held only for one take or one store (with the counter's move that belongs to it); nothing that can fail
// runs under it.
inline BrokenMarkMutex<CaptureSlot> CAPTURE;

// The capture program's file name in the resource folder.
const char* capture_program_file_name();

// The capture program inside resource_dir, when an entry of that name exists there (a directory counts). An
// empty folder path counts as no folder.
std::optional<std::filesystem::path> helper_path_in(const std::optional<std::filesystem::path>& resource_dir);

// Stops the running capture: the counter moves first, then the session is taken out, its standard input
// closed and its process handed to a detached reaper thread. Never waits. Counts as a stop from outside.
void stop_capture();

// The same stop as the first step of a start, which is no stop from outside: gives the count of those so far.
std::uint64_t stop_capture_for_start();

// Closes the session's standard input, then hands its process to a new reaper thread.
void stop_session(CaptureSession session);

// Releases a session that nobody stops: its standard input closes with it, and a new thread waits for the
// process to end, without killing it, so that it leaves no zombie behind.
void release_session(CaptureSession session);

// A reaper: up to ten checks 100 ms apart whether the process has ended, then terminate and wait.
void helper_reaper_thread(fw::ChildProcess child);

}  // namespace desktop
