/*
 * Routes one IPC command from the page by its name to the desktop features: the in-call flag, the
 * update status and install, application-audio capture, and head tracking. Each known command
 * answers the call by resolving or rejecting it, and reports itself handled. app_audio_start is
 * the one command that answers later, from a task on the runtime.
 */
#include "desktop/dispatch.hpp"

#include <memory>
#include <string>

#include "desktop/app_audio.hpp"
#include "desktop/command_arguments.hpp"
#include "desktop/head_tracking.hpp"
#include "desktop/in_call.hpp"
#include "desktop/update_status.hpp"
#include "desktop/updater.hpp"
#include "framework/task.hpp"

namespace desktop {
namespace {

// The same answer serves both the start and the availability queries, because no session is ever
// begun here.
void reply_unsupported(fw::Invoke& invoke) {
    invoke.resolve(std::string(head_tracking_status_text(HeadTrackingStatus::Unsupported)));
}

// Runs on a worker of the task runtime; the page's call stays pending until the capture start answers.
void run_app_audio_start(const std::shared_ptr<fw::Invoke>& call) {
    // The handle is taken before the arguments are read, so the whole start runs only through the
    // shared call.
    const fw::AppHandle app = call->app();
    auto window_id = read_optional_string(call->args(), call->command(), "windowId");
    if (!window_id) {
        call->reject(window_id.error().message);
        return;
    }
    // The call is captured in the callback by shared pointer, so it stays alive until capture
    // reports whether it started. The page then receives that boolean.
    app_audio_start(app, std::move(window_id.value()), [call](bool started) { call->resolve(started); });
}

}  // namespace

// Returns false only for a name it does not know, leaving that call unanswered here. Every known
// name answers the call, unless it hands the call on to a task.
bool dispatch_command(fw::Invoke invoke) {
    const std::string& name = invoke.command();
    if (name == "set_in_call") {
        const auto on = read_required_bool(invoke.args(), name, "on");
        if (!on) {
            invoke.reject(on.error().message);
            return true;
        }
        // A missing or non-boolean "on" is rejected above, before the flag can change.
        IN_CALL.store(on.value(), std::memory_order_seq_cst);
        invoke.resolve(nullptr);
        return true;
    }
    if (name == "update_state") {
        // The status is serialized to JSON text and parsed back, so the page receives a JSON value
        // rather than a string.
        invoke.resolve(nlohmann::json::parse(update_payload_json(get_update_status())));
        return true;
    }
    if (name == "update_install") {
        update_install(invoke.app());
        invoke.resolve(nullptr);
        return true;
    }
    if (name == "app_audio_start") {
        // The call is moved into shared ownership for the spawned task, and invoke must not be
        // used after this line.
        auto call = std::make_shared<fw::Invoke>(std::move(invoke));
        fw::spawn([call] { run_app_audio_start(call); });
        return true;
    }
    if (name == "app_audio_stop") {
        stop_capture();
        invoke.resolve(nullptr);
        return true;
    }
    if (name == "app_audio_available") {
        invoke.resolve(helper_path(invoke.app()).has_value());
        return true;
    }
    if (name == "head_tracking_start") {
        reply_unsupported(invoke);
        return true;
    }
    if (name == "head_tracking_stop") {
        stop_head_tracking();
        invoke.resolve(nullptr);
        return true;
    }
    if (name == "head_tracking_available") {
        reply_unsupported(invoke);
        return true;
    }
    // An unhandled name falls through with the call still pending.
    return false;
}

}  // namespace desktop
