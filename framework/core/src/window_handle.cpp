/*
 * Window is a handle made only of shared application state and a label. Each method wraps one
 * NativeWindow call in a lambda and passes it either to command, which does not wait, or to query,
 * which waits for a value. On the event-loop thread both run the lambda at once. From any other
 * thread they post it to the backend and hold only a weak pointer, so a task that runs after the
 * application state is gone does nothing. A query made from another thread blocks until the event
 * loop runs its task.
 */
#include <future>

#include "app_state.hpp"
#include "framework/window.hpp"

namespace fw {
namespace {

// The shared rejection for an absent application or an unknown label.
Error window_not_found(const std::string& label) {
    return Error{"window " + label + " not found"};
}

// A command on the native window: at once on the event-loop thread, else posted.
Status command(const std::shared_ptr<detail::AppState>& app, const std::string& label,
               std::function<void(NativeWindow&)> fn) {
    // A handle without application state behaves as if the window does not exist.
    if (!app) {
        return window_not_found(label);
    }
    // On the loop thread the window is looked up and used at once; a false return from with_native
    // means there is no window with that label.
    if (app->backend->on_main_thread()) {
        if (!app->with_native(label, fn)) {
            return window_not_found(label);
        }
        return ok();
    }
    // Checked before posting, so an unknown label fails here. A window that goes away before the
    // task runs is skipped without any report.
    if (!app->has_window(label)) {
        return window_not_found(label);
    }
    // The queued task holds a weak pointer, so it does not keep the application state alive.
    std::weak_ptr<detail::AppState> weak = app;
    const bool posted = app->backend->post([weak, label, fn = std::move(fn)] {
        if (auto self = weak.lock()) {
            self->with_native(label, fn);
        }
    });
    // A refused post is reported, because the command would otherwise never run.
    if (!posted) {
        return Error{"the event loop is not running"};
    }
    return ok();
}

// A query of the native window: at once on the event-loop thread, else it waits for the event loop.
template <typename T>
Result<T> query(const std::shared_ptr<detail::AppState>& app, const std::string& label,
                std::function<T(NativeWindow&)> fn) {
    if (!app) {
        return window_not_found(label);
    }
    if (app->backend->on_main_thread()) {
        // Filled only inside the callback. When with_native returns true, the callback has run and
        // the value is present.
        std::optional<T> value;
        if (!app->with_native(label, [&](NativeWindow& window) { value = fn(window); })) {
            return window_not_found(label);
        }
        return std::move(*value);
    }
    // The promise is shared so the posted lambda stays copyable, since a promise itself can only
    // be moved.
    auto answer = std::make_shared<std::promise<std::optional<T>>>();
    std::future<std::optional<T>> result = answer->get_future();
    std::weak_ptr<detail::AppState> weak = app;
    const bool posted = app->backend->post([weak, label, fn = std::move(fn), answer] {
        std::optional<T> value;
        if (auto self = weak.lock()) {
            self->with_native(label, [&](NativeWindow& window) { value = fn(window); });
        }
        // Set even when the application state or the window is gone, so the waiting caller wakes
        // with an empty value and reports not found.
        answer->set_value(std::move(value));
    });
    if (!posted) {
        return Error{"the event loop is not running"};
    }
    // Blocks the calling thread until the event loop has run the task.
    std::optional<T> value = result.get();
    if (!value) {
        return window_not_found(label);
    }
    return std::move(*value);
}

}  // namespace

Window::Window(std::shared_ptr<detail::AppState> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

Status Window::show() const {
    return command(app_, label_, [](NativeWindow& window) { window.show(); });
}

Status Window::hide() const {
    return command(app_, label_, [](NativeWindow& window) { window.hide(); });
}

Status Window::set_focus() const {
    return command(app_, label_, [](NativeWindow& window) { window.focus(); });
}

Result<bool> Window::is_visible() const {
    return query<bool>(app_, label_, [](NativeWindow& window) { return window.is_visible(); });
}

Result<bool> Window::is_focused() const {
    return query<bool>(app_, label_, [](NativeWindow& window) { return window.is_focused(); });
}

Result<std::string> Window::title() const {
    return query<std::string>(app_, label_, [](NativeWindow& window) { return window.title(); });
}

Result<std::string> Window::url() const {
    return query<std::string>(app_, label_, [](NativeWindow& window) { return window.url(); });
}

Status Window::navigate(const std::string& url) const {
    // The URL is copied into the lambda, because a posted task runs after this call returns.
    return command(app_, label_, [url](NativeWindow& window) { window.navigate(url); });
}

Status Window::close() const {
    return command(app_, label_, [](NativeWindow& window) { window.request_close(); });
}

Status Window::destroy() const {
    return command(app_, label_, [](NativeWindow& window) { window.destroy(); });
}

Result<WindowState> Window::state() const {
    return query<WindowState>(app_, label_, [](NativeWindow& window) { return window.state(); });
}

Result<Theme> Window::theme() const {
    return query<Theme>(app_, label_, [](NativeWindow& window) { return window.theme(); });
}

Result<std::vector<Monitor>> Window::monitors() const {
    return query<std::vector<Monitor>>(app_, label_, [](NativeWindow& window) { return window.monitors(); });
}

Result<std::optional<Monitor>> Window::primary_monitor() const {
    return query<std::optional<Monitor>>(app_, label_,
                                         [](NativeWindow& window) { return window.primary_monitor(); });
}

Result<std::optional<Monitor>> Window::current_monitor() const {
    return query<std::optional<Monitor>>(app_, label_,
                                         [](NativeWindow& window) { return window.current_monitor(); });
}

Result<PhysicalPosition> Window::cursor_position() const {
    return query<PhysicalPosition>(app_, label_,
                                   [](NativeWindow& window) { return window.cursor_position(); });
}

// The flag is captured by value for the same reason.
Status Window::set_fullscreen(bool fullscreen) const {
    return command(app_, label_, [fullscreen](NativeWindow& window) { window.set_fullscreen(fullscreen); });
}

Status Window::toggle_maximize() const {
    return command(app_, label_, [](NativeWindow& window) { window.toggle_maximize(); });
}

// Uses query rather than command so that the Status from the native call itself reaches the
// caller; the outer Result fails only when the window or loop is unavailable.
Status Window::start_dragging() const {
    Result<Status> started =
        query<Status>(app_, label_, [](NativeWindow& window) { return window.start_dragging(); });
    if (!started) {
        return started.error();
    }
    return *started;
}

Status Window::toggle_devtools() const {
    return command(app_, label_, [](NativeWindow& window) { window.toggle_devtools(); });
}

// Holds the same pair as Window: application state and a label.
Webview::Webview(std::shared_ptr<detail::AppState> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

}  // namespace fw
