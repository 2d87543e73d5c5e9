#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// What the first step of a start, its own stop, saw: how many stops from outside and how many starts had
// come by then, this one included. A later stop from outside or a later start supersedes this start.
struct StartMark {
    std::uint64_t outside_stops = 0;
    std::uint64_t starts = 0;
};

// A start that waits for its turn: called once, with true when it is its turn to run, with false when a newer
// start took its place (it then only answers false).
struct WaitingStart {
    StartMark mark;
    std::function<void(bool)> turn;
};

// The running capture session, at most one; how many stops have been asked for from outside the starts (the
// page's stop, a page load, the window's end) and how many starts have come. A start compares both counts
// when it stores its session: a stop or a start that came while it got its program running applies to that
// program too.
//
// The start line: one start at a time gets a capture program running and waits for its "ready"; of the starts
// that come meanwhile only the newest waits for its turn, older waiting ones answer false at once.
struct CaptureSlot {
    std::optional<CaptureSession> session;
    std::uint64_t outside_stops = 0;
    std::uint64_t starts = 0;
    bool starting = false;
    std::optional<WaitingStart> waiting;

    // Whether a stop from outside or a newer start has come since the stop that gave mark.
    bool supersedes(const StartMark& mark) const {
        return outside_stops != mark.outside_stops || starts != mark.starts;
    }
};

// Held only for one take or one store (with the counter's move that belongs to it), or one step of the start
// line; nothing that can fail runs under it.
inline BrokenMarkMutex<CaptureSlot> CAPTURE;

// The capture program's file name in the resource folder.
const char* capture_program_file_name();

// The capture program inside resource_dir, when an entry of that name exists there (a directory counts). An
// empty folder path counts as no folder.
std::optional<std::filesystem::path> helper_path_in(const std::optional<std::filesystem::path>& resource_dir);

// Stops the running capture: the counter moves first, then the session is taken out, its standard input
// closed and its process handed to a detached reaper thread. Never waits. Counts as a stop from outside.
void stop_capture();

// The same stop as the first step of a start, which is no stop from outside: counts the start and gives what
// it saw.
StartMark stop_capture_for_start();

// CAPTURE's supersedes(mark), under its lock.
bool superseded(const StartMark& mark);

// Closes the session's standard input, then hands its process to a new reaper thread.
void stop_session(CaptureSession session);

// Releases a session that nobody stops: its standard input closes with it, and a new thread waits for the
// process to end, without killing it, so that it leaves no zombie behind.
void release_session(CaptureSession session);

// A reaper: up to ten checks 100 ms apart whether the process has ended, then terminate and wait.
void helper_reaper_thread(fw::ChildProcess child);

}  // namespace desktop
