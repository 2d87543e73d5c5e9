#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "desktop/readiness_channel.hpp"
#include "framework/child_process.hpp"

namespace desktop {

// Standard error is read through a buffer of this size.
inline constexpr std::size_t kReadyLineBufferSize = 8192;
// How long the start waits for "ready", counted from when the wait begins.
inline constexpr std::chrono::milliseconds kReadyTimeout{4000};
// Standard output is read in pieces of up to this size.
inline constexpr std::size_t kPcmReadSize = 16384;
// A batch holds at least this many bytes (960 frames, 20 ms), cut to whole frames.
inline constexpr std::size_t kPcmMinBatch = 7680;
inline constexpr std::size_t kPcmFrameSize = 8;

// Sends one batch to the page: the Base64 text of its bytes.
using PcmEmitter = std::function<void(const std::string& base64)>;

// Reads the capture program's standard error line by line and sends true at the first line that contains
// "ready", or false when the stream ends (or fails, or a line is not UTF-8) before such a line. Later lines
// are read and dropped until the end; a line that is not UTF-8 ends the reading there, before or after
// "ready". Thread body.
void helper_ready_watcher(ReadinessSender sender, fw::PipeReader standard_error);

// Waits for the watcher's report, at most kReadyTimeout; false for a time-out or a watcher gone silent.
// Blocking job.
bool wait_for_ready(ReadinessReceiver receiver);

// Reads the capture program's standard output and emits it in batches while the counter still equals the
// session's generation; drops the batches after that, until the stream ends. Thread body.
void pcm_reader_thread(PcmEmitter emit, fw::PipeReader standard_output, std::uint64_t generation);

}  // namespace desktop
