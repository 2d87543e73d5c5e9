#pragma once

// One shared connection to the sound server on a threaded main loop: connects with its own deadline, lists
// the sink inputs as audio sessions, and dispatches sink-input events to the live process-tree clients.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app_audio/platform.hpp"

namespace app_audio::pulse {

class TreeClient;

// Holds the main-loop lock for its scope.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// Owns a pa_operation reference.
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

class PulseServer {
  public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    pa_threaded_mainloop* loop() const { return loop_.get(); }

    // Connect (or reconnect) when the context is not ready; waits at most `timeout`. 0 when ready, else the
    // server's error code (PA_ERR_TIMEOUT when the deadline passed).
    std::uint32_t ensure_connected(std::chrono::milliseconds timeout);

    // Sink inputs with a known sink and an application.process.id, corked ones as inactive sessions.
    std::optional<std::vector<AudioSession>> sessions(std::chrono::milliseconds timeout);

    // --- with the loop lock held ---
    pa_context* context() const { return context_.get(); }
    std::uint64_t add_client(TreeClient* client);
    void remove_client(std::uint64_t id);
    TreeClient* find_client(std::uint64_t id) const;
    // Ask for every sink input; each answer goes to every client.
    void request_sink_inputs();
    // Wait on the loop until `done` or the deadline; true when done.
    bool wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  private:
    struct LoopFree {
        void operator()(pa_threaded_mainloop* loop) const;
    };
    struct ContextFree {
        void operator()(pa_context* context) const;
    };

    std::uint32_t connect_locked(std::chrono::milliseconds timeout);
    static void on_context_state(pa_context* context, void* self);
    static void on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                void* self);
    static void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* self);

    std::unique_ptr<pa_threaded_mainloop, LoopFree> loop_;
    std::unique_ptr<pa_context, ContextFree> context_;
    std::map<std::uint64_t, TreeClient*> clients_;
    std::uint64_t next_client_id_ = 1;
};

}  // namespace app_audio::pulse
