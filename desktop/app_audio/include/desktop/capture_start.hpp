#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/capture_readers.hpp"
#include "desktop/capture_session.hpp"

namespace desktop {

// Receives the start's answer: true when the capture program runs, reported ready and is still current.
using StartAnswer = std::function<void(bool)>;

// The capture program's words after its path: "--window", window_id, "--self", the own process id when
// window_id is present and holds only ASCII digits (at least one); else "--all-except" and the own id.
std::vector<std::string> capture_arguments(const std::optional<std::string>& window_id,
                                           std::uint64_t own_process_id);

// The start of a capture session, with the folder to look for the capture program in and the pump's way to
// the page given. Runs as a task on a worker of the task runtime: stops any capture, then waits in the start
// line (see CaptureSlot) without holding the worker. In its turn it starts the capture program with its
// pipes, stores the new session and starts its readers, all without waiting; the wait for "ready" is a job of
// the blocking pool, after which the answer is decided back on a worker. answer is called exactly once: false
// at once when a newer start takes its place in the line, or on the calling thread when the start fails
// before the wait.
void start_capture(const std::optional<std::filesystem::path>& resource_dir,
                   const std::optional<std::string>& window_id, PcmEmitter emit, StartAnswer answer);

// The start after its first step, the stop, which gave mark (stop_capture_for_start). When a stop from
// outside or a newer start has come since, no capture program is started, or the new one is stopped at once
// instead of stored, and the answer is false.
void start_after_stop(const StartMark& mark, const std::optional<std::filesystem::path>& resource_dir,
                      const std::optional<std::string>& window_id, PcmEmitter emit, StartAnswer answer);

}  // namespace desktop
