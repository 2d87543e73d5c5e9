/*
 * Finds the capture program and stops capture sessions. Both kinds of stop go through one routine:
 * it moves CAPTURE_GENERATION, then counts the stop and takes the session out under CAPTURE's
 * lock, and closes the session outside that lock. A stopped session's program gets a reaper thread
 * that may terminate it. A released session's program gets a thread that only waits for it to end.
 */
#include "desktop/capture_session.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "framework/task.hpp"

namespace desktop {

const char* capture_program_file_name() {
    return CHORVO_CAPTURE_PROGRAM_FILE_NAME;
}

std::optional<std::filesystem::path> helper_path_in(
    const std::optional<std::filesystem::path>& resource_dir) {
    if (!resource_dir || resource_dir->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path = *resource_dir / capture_program_file_name();
    std::error_code error;
    // status follows links, so a dangling link reads as not_found and gives no path. Any other
    // error also gives none. A directory or any other existing type is accepted.
    const std::filesystem::file_status status = std::filesystem::status(path, error);  // follows links
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    return path;
}

namespace {

StartMark stop_running_capture(bool from_outside) {
    // The counter moves before the lock is taken, so the old session's pump stops emitting before
    // its session is even taken out.
    CAPTURE_GENERATION.fetch_add(1, std::memory_order_seq_cst);
    std::optional<CaptureSession> session;
    StartMark mark;
    {
        auto guard = CAPTURE.lock();
        if (from_outside) {
            ++guard->outside_stops;
        } else {
            ++guard->starts;
        }
        // The mark is taken after the increment, so it includes this stop. Starts at 3 before a
        // start's own stop gives mark.starts 4.
        mark = StartMark{guard->outside_stops, guard->starts};
        session.swap(guard->session);
    }
    // stop_session starts a thread, which can fail, so it runs only after the lock is released.
    if (session) {
        stop_session(std::move(*session));
    }
    return mark;
}

}  // namespace

void stop_capture() {
    (void)stop_running_capture(true);
}

StartMark stop_capture_for_start() {
    return stop_running_capture(false);
}

bool superseded(const StartMark& mark) {
    return CAPTURE.lock()->supersedes(mark);
}

void stop_session(CaptureSession session) {
    session.standard_input.reset();
    fw::spawn_thread(
        [child = std::move(session.child)]() mutable { helper_reaper_thread(std::move(child)); });
}

void release_session(CaptureSession session) {
    session.standard_input.reset();
    fw::spawn_thread([child = std::move(session.child)]() mutable { child.wait(); });
}

void helper_reaper_thread(fw::ChildProcess child) {
    // Ten checks 100 ms apart give the program about one second to end on its own after its input
    // closed, before it is terminated.
    for (int check = 0; check < 10; ++check) {
        if (child.has_exited()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    child.terminate();
    child.wait();
}

}  // namespace desktop
