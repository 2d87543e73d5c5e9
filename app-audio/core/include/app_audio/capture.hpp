#pragma once

// One captured process tree: its loopback client, its capture thread and its sample queue.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app_audio/platform.hpp"
#include "app_audio/sample_queue.hpp"

namespace app_audio {

// Append a packet to a queue: each 16-bit sample times 2^-15 (zeros for a silent packet), then drop the
// oldest samples while more than MAX_QUEUED_SAMPLES remain. Keeps whole frames when packets are whole frames.
void append_packet(SampleQueue& queue, const Packet& packet);

class Capture {
  public:
    Capture(Platform& platform, std::uint32_t pid);
    ~Capture();  // stop(), then the queue goes
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Activate, start the client and the capture thread (none for a client that delivers its packets itself).
    // false on failure (the caller destroys the Capture).
    bool set_up();

    // Stop the capture thread (joined), stop and release the client: no packet arrives after it. Safe to call
    // more than once.
    void stop();

    // Tell the capture thread to end without waiting for it; stop() then joins it. Lets a caller end many
    // captures in the time of one.
    void request_stop() { running_.store(false); }

    std::uint32_t pid() const { return pid_; }

    // The mixer drains the queue under this lock (taken after the registry lock, one capture at a time).
    std::mutex queue_lock;
    SampleQueue queue;

  private:
    void capture_thread();

    Platform& platform_;
    std::uint32_t pid_;
    std::unique_ptr<LoopbackClient> client_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// Captures by process id, ascending; guarded by one registry lock (std::mutex), taken before any queue lock.
using CaptureRegistry = std::map<std::uint32_t, std::unique_ptr<Capture>>;

}  // namespace app_audio
