#pragma once

// One shared connection to the sound server on a threaded main loop: connects with its own deadline, lists
// the sink inputs as audio sessions, and hands each sink input to the process-tree clients it belongs to.
//
// The main-loop thread receives every client's sound and mixes the program's blocks from it
// (run_block_clock), so it does no selection work and no file reads: it keeps a table of the sink inputs
// (from one listing per connection and the server's sink-input events) and marks the ones that must be
// matched again. A matcher thread of the server then matches them, with one view of the process tree per
// round, against the clients' roots, and hands each matched sink input to its clients under the loop lock.
// A new client has the whole table matched for itself alone: no new listing. Rounds cover whatever
// accumulated while the previous one ran, so a burst of events costs a few rounds, not one per event and
// client. The matcher starts new record streams a few at a time: the server holds every stream back while it
// sets one up, so fifty at once would stall the sound already captured.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app_audio/platform.hpp"
#include "framework/handle.hpp"

namespace app_audio::pulse {

class TreeClient;

// New record streams the matcher starts at once, and its pause before the next ones.
inline constexpr std::size_t NEW_STREAMS_AT_ONCE = 4;
inline constexpr std::chrono::milliseconds NEW_STREAMS_PAUSE{10};

// The application.process.id of a sink input, when it has a valid one.
std::optional<std::uint32_t> process_id_of(const pa_proplist* properties);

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
using Operation = fw::Handle<pa_operation*, &pa_operation_unref>;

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

    // Platform::run_block_clock on the main loop (run_on_loop_clock): before each block every client hands
    // over the packets that wait in it, so that blocks made back to back after a hold-up find every packet
    // received meanwhile.
    void run_block_clock(const std::function<bool()>& block);

    // --- with the loop lock held ---
    pa_context* context() const { return context_.get(); }
    // Register a client; the sink inputs it records are handed to it as soon as they are matched.
    std::uint64_t add_client(TreeClient* client);
    void remove_client(std::uint64_t id);
    TreeClient* find_client(std::uint64_t id) const;
    // Wait on the loop until `done` or the deadline; true when done.
    bool wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  private:
    static void free_loop(pa_threaded_mainloop* loop);
    static void free_context(pa_context* context);

    // What the table knows of one sink input.
    struct SinkInput {
        std::optional<std::uint32_t> pid;  // application.process.id
        std::uint32_t sink = PA_INVALID_INDEX;
    };

    std::uint32_t connect_locked(std::chrono::milliseconds timeout);
    static void on_context_state(pa_context* context, void* self);
    static void on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                void* self);
    static void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* self);

    // Loop lock held: have the matcher run a round.
    void wake_matcher();
    void matcher_thread();
    // One round: take the marked sink inputs and the new clients (loop lock), match them (no lock), hand the
    // sink inputs out (loop lock).
    void match_marked();

    fw::Handle<pa_threaded_mainloop*, &free_loop> loop_;
    fw::Handle<pa_context*, &free_context> context_;

    // Loop lock.
    std::map<std::uint64_t, TreeClient*> clients_;
    std::uint64_t next_client_id_ = 1;
    std::map<std::uint32_t, SinkInput> sink_inputs_;  // by sink-input index
    std::set<std::uint32_t> marked_;                  // sink inputs to match again, for every client
    std::set<std::uint64_t> new_clients_;             // clients to match every sink input for

    // The matcher's wake-up; taken after the loop lock when both are held.
    std::mutex work_lock_;
    std::condition_variable work_ready_;
    bool work_pending_ = false;
    bool quitting_ = false;
    std::thread matcher_;
};

}  // namespace app_audio::pulse
