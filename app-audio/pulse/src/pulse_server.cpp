#include "pulse_server.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "tree_client.hpp"

namespace app_audio::pulse {

void PulseServer::LoopFree::operator()(pa_threaded_mainloop* loop) const {
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void PulseServer::ContextFree::operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

PulseServer::PulseServer() : loop_(pa_threaded_mainloop_new()) {
    if (!loop_ || pa_threaded_mainloop_start(loop_.get()) < 0) {
        throw std::runtime_error("cannot start the sound server main loop");
    }
}

PulseServer::~PulseServer() {
    {
        LoopLock lock(loop_.get());
        context_.reset();
    }
}

bool PulseServer::wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired = false;
    } timer{loop_.get()};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->fired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.fired) {
        pa_threaded_mainloop_wait(loop_.get());
    }
    api->time_free(event);
    return done();
}

std::uint32_t PulseServer::ensure_connected(std::chrono::milliseconds timeout) {
    LoopLock lock(loop_.get());
    if (context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) {
        return 0;
    }
    return connect_locked(timeout);
}

std::uint32_t PulseServer::connect_locked(std::chrono::milliseconds timeout) {
    context_.reset();
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "quibly-app-audio"));
    if (!context_) {
        return PA_ERR_INTERNAL;
    }
    pa_context* context = context_.get();
    pa_context_set_state_callback(context, on_context_state, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int error = pa_context_errno(context);
        context_.reset();
        return static_cast<std::uint32_t>(error);
    }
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
    if (!operation || !wait_locked([&] { return subscribed.done; }, timeout)) {
        if (operation) {
            pa_operation_cancel(operation.get());
        }
        context_.reset();
        return PA_ERR_TIMEOUT;
    }
    // Clients that outlived an earlier connection pick their sources up again.
    request_sink_inputs();
    return 0;
}

void PulseServer::on_context_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseServer*>(self)->loop_.get(), 0);
}

void PulseServer::on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                  void* self) {
    auto* server = static_cast<PulseServer*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        for (auto& [id, client] : server->clients_) {
            client->drop(index);
        }
        return;
    }
    if (server->clients_.empty()) {
        return;
    }
    Operation(pa_context_get_sink_input_info(context, index, on_sink_input, server));
}

void PulseServer::on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) {
        return;
    }
    auto* server = static_cast<PulseServer*>(self);
    // A client may remove itself (never another) while it handles the info.
    const auto clients = server->clients_;
    for (auto& [id, client] : clients) {
        client->consider(*info);
    }
}

void PulseServer::request_sink_inputs() {
    if (context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY && !clients_.empty()) {
        Operation(pa_context_get_sink_input_info_list(context_.get(), on_sink_input, this));
    }
}

std::uint64_t PulseServer::add_client(TreeClient* client) {
    const std::uint64_t id = next_client_id_++;
    clients_[id] = client;
    return id;
}

void PulseServer::remove_client(std::uint64_t id) {
    clients_.erase(id);
}

TreeClient* PulseServer::find_client(std::uint64_t id) const {
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second;
}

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
                l->failed = eol < 0;
                l->done = true;
                pa_threaded_mainloop_signal(l->loop, 0);
                return;
            }
            if (info->sink == PA_INVALID_INDEX) {
                return;  // not on a device yet
            }
            const char* pid_text = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            if (pid_text == nullptr) {
                return;
            }
            const std::string_view text = pid_text;
            std::uint32_t pid = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
            if (error != std::errc{} || end != text.data() + text.size()) {
                return;
            }
            l->sessions.push_back({pid, info->corked ? SessionState::inactive : SessionState::active, false});
        },
        &listing));
    if (!operation) {
        return std::nullopt;
    }
    if (!wait_locked([&] { return listing.done; }, timeout)) {
        pa_operation_cancel(operation.get());
        return std::nullopt;
    }
    if (listing.failed) {
        return std::nullopt;
    }
    return std::move(listing.sessions);
}

}  // namespace app_audio::pulse
