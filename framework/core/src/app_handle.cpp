/*
 * Gives application code a copyable handle onto the shared AppState, and each method forwards to
 * that state or its backend. Emits first check their event names and return a failing Status
 * unchanged, so nothing is queued for a bad name. Window and web view lookups build handles from
 * the same shared state plus a label. exit and restart end the process through the state's exit
 * path, posting it to the event loop when called from another thread.
 */
#include "framework/app_handle.hpp"

#include <chrono>
#include <thread>

#include "app_state.hpp"
#include "framework/event.hpp"
#include "framework/failure.hpp"
#include "process.hpp"

namespace fw {

AppHandle::AppHandle(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}

// Kept objects live until the state's teardown drops them; the mutex lets any thread add one.
void AppHandle::keep(std::shared_ptr<void> object) const {
    std::lock_guard lock(state_->kept_mutex);
    state_->kept.push_back(std::move(object));
}

Status AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    if (Status valid = check_event_name(event); !valid) {
        return valid;
    }
    state_->emit_event({}, event, payload);
    return ok();
}

Status AppHandle::emit_to(std::string_view target, std::string_view event,
                          const nlohmann::json& payload) const {
    if (Status valid = check_event_name(event); !valid) {
        return valid;
    }
    // An empty target means every web view to emit_event, so emit_to refuses it and leaves that
    // case to emit.
    if (target.empty()) {
        return Error{"empty event target"};
    }
    state_->emit_event(target, event, payload);
    return ok();
}

Status AppHandle::emit_stream(const EventStream& stream, const nlohmann::json& payload,
                              std::uint64_t size) const {
    if (Status valid = check_event_name(stream.event); !valid) {
        return valid;
    }
    // The stream's dropped-event name is checked too, so neither name can reach the documents
    // unchecked.
    if (Status valid = check_event_name(stream.dropped_event); !valid) {
        return valid;
    }
    state_->emit_stream_event(stream, payload, size);
    return ok();
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
    // The window is present under the windows mutex at this moment only; it may be destroyed
    // later, because the handle holds just the state and the label.
    if (!state_->has_window(label)) {
        return std::nullopt;
    }
    return Window(state_, std::string(label));
}

std::vector<Window> AppHandle::windows() const {
    std::vector<Window> result;
    for (std::string& label : state_->window_labels()) {
        result.emplace_back(state_, std::move(label));
    }
    return result;
}

std::optional<Webview> AppHandle::get_webview(std::string_view label) const {
    // Each window has one web view with the window's label, so the window lookup answers for the
    // web view too.
    if (!state_->has_window(label)) {
        return std::nullopt;
    }
    return Webview(state_, std::string(label));
}

void AppHandle::exit(int code) const {
    // The copy keeps the state alive inside the posted lambda.
    std::shared_ptr<detail::AppState> state = state_;
    // On the event-loop thread, or when post refuses the job, exit_now runs here and, being
    // noreturn, never comes back; the wait below runs only after a successful post.
    if (state->backend->on_main_thread() || !state->backend->post([state, code] { state->exit_now(code); })) {
        state->exit_now(code);
    }
    // The event loop ends the process; should it be stuck, end it from here after a while.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    state->exit_now(code);
}

void AppHandle::restart() const {
    // The new instance is started before this one ends; exit(0) does not return.
    detail::start_self_again();
    exit(0);
}

// Runs each plugin's on_exit without ending the process; a later exit_now runs them again.
void AppHandle::cleanup_before_exit() const {
    state_->run_exit_cleanup();
}

std::filesystem::path AppHandle::resource_dir() const {
    return detail::executable_path().parent_path();
}

const std::optional<Image>& AppHandle::default_window_icon() const {
    return state_->context.default_window_icon;
}

const PackageInfo& AppHandle::package_info() const {
    return state_->context.package;
}

std::string AppHandle::toolkit_version() const {
    return state_->backend->toolkit_version();
}

void AppHandle::run_on_main(std::function<void()> fn) const {
    // On the event-loop thread fn runs at once; otherwise it is posted and runs after this call
    // returns.
    if (state_->backend->on_main_thread()) {
        fn();
        return;
    }
    state_->backend->post(std::move(fn));
}

bool AppHandle::on_main_thread() const {
    return state_->backend->on_main_thread();
}

void AppHandle::call_page_callback(DocumentId document, std::uint32_t callback_id,
                                   const nlohmann::json& payload) const {
    state_->call_page_callback(document, callback_id, payload);
}

Plugin* AppHandle::find_plugin(std::string_view name) const {
    return state_->find_plugin(name);
}

}  // namespace fw
