/*
 * Keeps one PulseAudio context on a threaded main loop, a table of sink inputs with their pid and
 * sink, and the TreeClients that record them. Context callbacks run on the loop thread under the
 * loop lock: they update the table, mark changed sink inputs and wake a separate matcher thread.
 * The matcher reads the process tree outside the loop lock and decides which client owns each
 * marked sink input (every sink input for newly added clients). It then retakes the lock to drop
 * or start recordings, a few streams at a time. Connecting and listing block the caller on the
 * loop's condition under a deadline.
 */
#include "pulse_server.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "loop_clock.hpp"
#include "sink_matcher.hpp"
#include "tree_client.hpp"

namespace app_audio::pulse {

// The loop thread is stopped before the loop is freed, so no callback runs during or after the
// free.
void PulseServer::free_loop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

// Callbacks are cleared before disconnecting, so no state or subscription event reaches the server
// while it is torn down.
void PulseServer::free_context(pa_context* context) {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

// Returns nothing when the property is absent or is not a plain unsigned 32-bit decimal: "-1",
// "99999999999" and "123x" all fail.
std::optional<std::uint32_t> process_id_of(const pa_proplist* properties) {
    const char* text = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view = text;
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), pid);
    if (error != std::errc{} || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return pid;
}

// The loop must be running before the matcher starts, because the matcher takes the loop lock.
PulseServer::PulseServer() : loop_(pa_threaded_mainloop_new()) {
    if (!loop_ || pa_threaded_mainloop_start(loop_.get()) < 0) {
        throw std::runtime_error("cannot start the sound server main loop");
    }
    matcher_ = std::thread([this] { matcher_thread(); });
}

// The matcher is stopped and joined first, because match_marked takes the loop lock and reads
// clients_ and sink_inputs_. The context is then freed under the loop lock, since its callbacks
// run on the loop thread.
PulseServer::~PulseServer() {
    {
        std::lock_guard work(work_lock_);
        quitting_ = true;
    }
    work_ready_.notify_one();
    matcher_.join();
    LoopLock lock(loop_.get());
    context_.reset();
}

// The caller must hold the loop lock, which pa_threaded_mainloop_wait releases while waiting. A
// one-shot time event signals at the deadline, so the wait ends even if no callback signals.
// done() is checked once more at the end, so a condition met together with the timeout still
// counts.
bool PulseServer::wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired = false;
    } timer{loop_.get()};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    timeval when{};
    pa_gettimeofday(&when);
    // For example, a 5000 ms timeout adds 5,000,000 microseconds to the current time of day.
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->fired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    // Each callback that can end a wait signals the loop. A wake-up for another reason only tests
    // the condition again.
    while (!done() && !timer.fired) {
        pa_threaded_mainloop_wait(loop_.get());
    }
    // The time event is freed whether or not it fired, so it cannot later write to the stack-held
    // timer.
    api->time_free(event);
    return done();
}

// Returns 0 when the context is already ready. Otherwise it returns the result of a fresh
// connection attempt: 0 or an error code.
std::uint32_t PulseServer::ensure_connected(std::chrono::milliseconds timeout) {
    LoopLock lock(loop_.get());
    if (context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) {
        return 0;
    }
    return connect_locked(timeout);
}

// Runs with the loop lock held. On every failure context_ is reset, so the next call starts over
// from a new context.
std::uint32_t PulseServer::connect_locked(std::chrono::milliseconds timeout) {
    // Streams of an earlier connection end with it; the new one lists its sink inputs afresh.
    for (auto& [id, client] : clients_) {
        client->forget_sources();
    }
    sink_inputs_.clear();
    marked_.clear();
    context_.reset();
    // The old context is released before the new one is made, so its callbacks cannot refill the
    // tables just cleared.
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "quibly-app-audio"));
    if (!context_) {
        return PA_ERR_INTERNAL;
    }
    pa_context* context = context_.get();
    pa_context_set_state_callback(context, on_context_state, this);
    // With PA_CONTEXT_NOAUTOSPAWN, a server that is not running is reported as a failure rather
    // than started.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int error = pa_context_errno(context);
        context_.reset();
        return static_cast<std::uint32_t>(error);
    }
    // The context has settled once it is ready or has failed or terminated. The states in between
    // keep the wait going.
    const auto settled = [context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!wait_locked(settled, timeout)) {
        context_.reset();
        return PA_ERR_TIMEOUT;
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        const int error = pa_context_errno(context);
        context_.reset();
        // A failed context with errno 0 is reported as a terminated connection, so a failure never
        // returns 0.
        return static_cast<std::uint32_t>(error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
    }

    // Sink-input events drive the clients. The success callback matters: without it a wait can hang.
    pa_context_set_subscribe_callback(context, on_subscription, this);
    struct Done {
        pa_threaded_mainloop* loop;
        bool done = false;
    } subscribed{loop_.get()};
    Operation operation(pa_context_subscribe(
        context, PA_SUBSCRIPTION_MASK_SINK_INPUT,
        [](pa_context*, int, void* data) {
            auto* d = static_cast<Done*>(data);
            d->done = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &subscribed));
    // On timeout the operation is cancelled, so its callback cannot later write to `subscribed`,
    // which lives in this stack frame.
    if (!operation || !wait_locked([&] { return subscribed.done; }, timeout)) {
        if (operation) {
            pa_operation_cancel(operation.get());
        }
        context_.reset();
        return PA_ERR_TIMEOUT;
    }
    // The table starts from one listing; events keep it current. Clients that outlived an earlier connection
    // pick their sources up again when the listed sink inputs are matched.
    Operation(pa_context_get_sink_input_info_list(context, on_sink_input, this));
    // The call returns before the initial listing finishes; those entries arrive later through
    // on_sink_input and mark themselves for matching.
    return 0;
}

// This callback only wakes waiters; each wait condition reads the context state itself.
void PulseServer::on_context_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseServer*>(self)->loop_.get(), 0);
}

void PulseServer::on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                  void* self) {
    auto* server = static_cast<PulseServer*>(self);
    // Only sink-input events are acted on, matching the subscription mask.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    // A removal needs no lookup: the index leaves the table and the marks, and every client drops
    // any stream it had for it.
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        server->sink_inputs_.erase(index);
        server->marked_.erase(index);
        for (auto& [id, client] : server->clients_) {
            client->drop(index);
        }
        return;
    }
    // New or changed (moved to another sink, for one): read it again.
    Operation(pa_context_get_sink_input_info(context, index, on_sink_input, server));
}

// Called once per entry and once more with eol set, and that final call carries no info. Each
// entry overwrites its table row and is marked, so a changed sink input is matched again.
void PulseServer::on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) {
        return;
    }
    auto* server = static_cast<PulseServer*>(self);
    server->sink_inputs_[info->index] = SinkInput{process_id_of(info->proplist), info->sink};
    server->marked_.insert(info->index);
    server->wake_matcher();
}

// Ids only increase, so an id the matcher still holds never resolves to a different client. The
// new id is matched against every sink input in the next round, not only the marked ones.
std::uint64_t PulseServer::add_client(TreeClient* client) {
    const std::uint64_t id = next_client_id_++;
    clients_[id] = client;
    new_clients_.insert(id);
    wake_matcher();
    return id;
}

// A client removed while the matcher works unlocked is then found as null by find_client when the
// matcher retakes the lock.
void PulseServer::remove_client(std::uint64_t id) {
    clients_.erase(id);
    new_clients_.erase(id);
}

TreeClient* PulseServer::find_client(std::uint64_t id) const {
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second;
}

// The flag is set under work_lock_ before notifying, so a wake-up that arrives while match_marked
// runs is not lost: the next wait sees the flag and returns at once.
void PulseServer::wake_matcher() {
    {
        std::lock_guard work(work_lock_);
        work_pending_ = true;
    }
    work_ready_.notify_one();
}

void PulseServer::matcher_thread() {
    std::unique_lock work(work_lock_);
    for (;;) {
        // quitting_ takes priority over pending work, which is then abandoned.
        work_ready_.wait(work, [this] { return work_pending_ || quitting_; });
        if (quitting_) {
            return;
        }
        work_pending_ = false;
        // The work lock is released during matching, so wake_matcher on the loop thread never
        // blocks for a whole match round.
        work.unlock();
        match_marked();
        work.lock();
    }
}

namespace {

// A sink input that a client is to record.
struct Recording {
    std::uint64_t client;
    std::uint32_t sink_input;
};

// Hand matched sink inputs out to `clients` (null where a client has gone): each client drops those it does
// not own at once; those it owns and does not record yet are returned. `sink_of` gives a sink input's
// current sink, or nothing when it has gone.
template <typename SinkOf>
std::vector<Recording> hand_out(const std::vector<SinkInputProcess>& inputs,
                                const std::vector<ClientRoot>& roots, const std::vector<TreeClient*>& clients,
                                const std::map<std::uint32_t, std::vector<std::uint64_t>>& owners,
                                const SinkOf& sink_of) {
    // One entry is pushed per owning client, so a sink input owned by two clients can yield two
    // recordings.
    std::vector<Recording> recordings;
    for (const SinkInputProcess& input : inputs) {
        const std::optional<std::uint32_t> sink = sink_of(input.sink_input);
        if (!sink) {
            continue;  // removed meanwhile (and dropped by every client then)
        }
        const auto owned = owners.find(input.sink_input);
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (clients[i] == nullptr) {
                continue;
            }
            const bool owner = owned != owners.end() && std::find(owned->second.begin(), owned->second.end(),
                                                                  roots[i].client) != owned->second.end();
            // A sink input on no sink (PA_INVALID_INDEX) is dropped even by its owner. It is
            // picked up again when a later event marks it with a sink.
            if (!owner || *sink == PA_INVALID_INDEX) {
                clients[i]->drop(input.sink_input);
            } else if (!clients[i]->records(input.sink_input, *sink)) {
                recordings.push_back({roots[i].client, input.sink_input});
            }
        }
    }
    return recordings;
}

}  // namespace

// Runs on the matcher thread. The first locked section copies the marked sink inputs and the
// client roots, then clears the marks, so events that arrive during matching mark again for the
// next round.
void PulseServer::match_marked() {
    // Marked sink inputs go to every client; every sink input goes to the new clients.
    std::vector<SinkInputProcess> marked;
    std::vector<SinkInputProcess> all;
    std::vector<ClientRoot> roots;
    std::vector<ClientRoot> new_roots;
    {
        LoopLock lock(loop_.get());
        for (const auto& [index, input] : sink_inputs_) {
            if (marked_.contains(index)) {
                marked.push_back({index, input.pid});
            } else if (!new_clients_.empty()) {
                // Unmarked sink inputs are gathered only when a client is new; existing clients
                // received them in an earlier round.
                all.push_back({index, input.pid});
            }
        }
        marked_.clear();
        for (const auto& [id, client] : clients_) {
            (new_clients_.contains(id) ? new_roots : roots).push_back({id, client->root()});
        }
        new_clients_.clear();
    }
    // Marked sink inputs were taken out of `all`; the new clients get them with the others.
    roots.insert(roots.end(), new_roots.begin(), new_roots.end());
    // With old clients 1 and 2 and new client 3, roots becomes [1, 2, 3]: marked inputs are
    // matched against all three, `all` against [3] only. With no clients the cleared marks are not
    // retried, and a client added later still gets every sink input as a new client.
    if (roots.empty() || (marked.empty() && all.empty())) {
        return;
    }

    // The process tree is read here, on this thread, while the loop goes on delivering sound.
    ProcessView view;
    // One ProcessView serves both matches, so each /proc entry is read at most once per round.
    const auto marked_owners = match_sink_inputs(marked, roots, view);
    const auto new_owners = match_sink_inputs(all, new_roots, view);

    const auto clients_of = [this](const std::vector<ClientRoot>& list) {
        std::vector<TreeClient*> found;
        for (const ClientRoot& root : list) {
            found.push_back(find_client(root.client));  // null when it has gone meanwhile
        }
        return found;
    };
    // A sink input that changed meanwhile is marked again and matched in the next round.
    const auto sink_of = [this](std::uint32_t index) -> std::optional<std::uint32_t> {
        // Both lambdas are called only with the loop lock held.
        const auto known = sink_inputs_.find(index);
        return known == sink_inputs_.end() ? std::nullopt : std::optional(known->second.sink);
    };
    std::vector<Recording> recordings;
    {
        LoopLock lock(loop_.get());
        recordings = hand_out(marked, roots, clients_of(roots), marked_owners, sink_of);
        const std::vector<Recording> more =
            hand_out(all, new_roots, clients_of(new_roots), new_owners, sink_of);
        recordings.insert(recordings.end(), more.begin(), more.end());
    }

    // The server sets each new record stream up while every other stream waits: a few at a time, so that the
    // sound already captured keeps coming when many players start at once.
    for (std::size_t first = 0; first < recordings.size(); first += NEW_STREAMS_AT_ONCE) {
        // With NEW_STREAMS_AT_ONCE of 4 and 10 recordings, the batches are 0–3, 4–7 and 8–9, with
        // a pause before the second and third.
        if (first > 0) {
            std::this_thread::sleep_for(NEW_STREAMS_PAUSE);
        }
        // Each batch retakes the lock and looks the client and the sink up again, since either may
        // have gone or moved during the pause.
        LoopLock lock(loop_.get());
        const std::size_t last = std::min(recordings.size(), first + NEW_STREAMS_AT_ONCE);
        for (std::size_t i = first; i < last; ++i) {
            TreeClient* client = find_client(recordings[i].client);
            const std::optional<std::uint32_t> sink = sink_of(recordings[i].sink_input);
            if (client != nullptr && sink && *sink != PA_INVALID_INDEX) {
                client->record_from(recordings[i].sink_input, *sink);
            }
        }
    }
}

// Before each block, every client gets offer_waiting on the loop thread, so the block sees what
// arrived since the previous one.
void PulseServer::run_block_clock(const std::function<bool()>& block) {
    run_on_loop_clock(loop_.get(), [this, &block] {
        for (auto& [id, client] : clients_) {
            client->offer_waiting();
        }
        return block();
    });
}

// Lists sink inputs once, apart from the event-driven table, connecting first when needed. Returns
// nothing on a connection failure, a timeout or a failed listing.
std::optional<std::vector<AudioSession>> PulseServer::sessions(std::chrono::milliseconds timeout) {
    LoopLock lock(loop_.get());
    if (!(context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) &&
        connect_locked(timeout) != 0) {
        return std::nullopt;
    }
    struct Listing {
        pa_threaded_mainloop* loop;
        std::vector<AudioSession> sessions;
        bool done = false;
        bool failed = false;
    } listing{loop_.get(), {}};
    Operation operation(pa_context_get_sink_input_info_list(
        context_.get(),
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (eol != 0) {
                // eol < 0 marks a failed listing; eol > 0 is the normal end.
                l->failed = eol < 0;
                l->done = true;
                pa_threaded_mainloop_signal(l->loop, 0);
                return;
            }
            if (info->sink == PA_INVALID_INDEX) {
                return;  // not on a device yet
            }
            const std::optional<std::uint32_t> pid = process_id_of(info->proplist);
            if (!pid) {
                return;
            }
            // A corked stream counts as inactive. The last field is false for every session listed
            // here.
            l->sessions.push_back(
                {*pid, info->corked ? SessionState::inactive : SessionState::active, false});
        },
        &listing));
    if (!operation) {
        return std::nullopt;
    }
    if (!wait_locked([&] { return listing.done; }, timeout)) {
        // Cancelling keeps the callback from writing to `listing` after this frame returns.
        pa_operation_cancel(operation.get());
        return std::nullopt;
    }
    if (listing.failed) {
        return std::nullopt;
    }
    return std::move(listing.sessions);
}

}  // namespace app_audio::pulse
