/*
 * Collects plugins, handlers and hooks into a Parts object; build moves them into a shared
 * AppState, adds the built-in plugins ahead of the user's, checks that plugin names are unique,
 * and initialises each plugin in order with its section of the plugin configuration. Any failure
 * tears the state down and returns an error. App owns that state, tears it down in its destructor,
 * and run starts the backend's event loop with the state's start step.
 */
#include <set>

#include "app_state.hpp"
#include "framework/access.hpp"
#include "framework/app.hpp"
#include "framework/failure.hpp"

namespace fw {

// Defaults when nothing is registered: the command handler returns false for every command and the
// setup hook succeeds.
struct AppBuilder::Parts {
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler command_handler = [](Invoke) { return false; };
    std::shared_ptr<PageLoadHandler> page_load_handler;
    SetupHook setup_hook = [](AppHandle&) { return ok(); };
    std::vector<WindowEventHandler> window_event_handlers;
};

// Moving a builder leaves the source with a null parts_, so a moved-from builder must not be used.
AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    parts_->plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    parts_->command_handler = std::move(handler);
    return *this;
}

// A later call replaces the earlier handler; only one is kept.
AppBuilder& AppBuilder::on_page_load(PageLoadHandler handler) {
    parts_->page_load_handler = std::make_shared<PageLoadHandler>(std::move(handler));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    parts_->setup_hook = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    parts_->window_event_handlers.push_back(std::move(handler));
    return *this;
}

std::size_t AppBuilder::plugin_count() const {
    return parts_->plugins.size();
}
bool AppBuilder::has_page_load_handler() const {
    return parts_->page_load_handler != nullptr;
}
std::size_t AppBuilder::window_event_handler_count() const {
    return parts_->window_event_handlers.size();
}

// Callable only on an rvalue, as it empties the builder's parts.
Result<App> AppBuilder::build(Context context, std::unique_ptr<Backend> backend) && {
    if (!context.authority) {
        return Error{"no access authority"};
    }
    if (!backend) {
        return Error{"no platform backend"};
    }
    auto state = std::make_shared<detail::AppState>();
    state->context = std::move(context);
    state->backend = std::move(backend);
    state->command_handler = std::move(parts_->command_handler);
    state->page_load_handler = std::move(parts_->page_load_handler);
    state->setup_hook = std::move(parts_->setup_hook);
    state->window_event_handlers = std::move(parts_->window_event_handlers);
    state->page_key = page_key();

    // Built-in plugins come first, so they initialise first, and a user plugin reusing a built-in
    // name fails the duplicate check below.
    state->plugins = detail::builtin_plugins();
    for (auto& plugin : parts_->plugins) {
        state->plugins.push_back(std::move(plugin));
    }
    parts_->plugins.clear();

    // std::less<> allows comparison against string views.
    std::set<std::string, std::less<>> names;
    for (const auto& plugin : state->plugins) {
        if (!names.emplace(plugin->name()).second) {
            // The message is built before teardown.
            std::string message = "plugin " + std::string(plugin->name()) + " is registered twice";
            state->teardown();
            return Error{std::move(message)};
        }
    }

    const AppHandle handle(state);
    const nlohmann::json& settings = state->context.plugin_config;
    for (const auto& plugin : state->plugins) {
        const std::string name(plugin->name());
        // Each plugin receives the entry under its own name, or a null JSON value when the
        // settings are not an object or have no such entry.
        const nlohmann::json config =
            settings.is_object() && settings.contains(name) ? settings.at(name) : nlohmann::json();
        Status status = plugin->initialize(handle, config);
        if (!status) {
            state->teardown();
            return Error{"plugin " + name + " failed to initialise: " + status.error().message};
        }
    }
    return App(std::move(state));
}

App::App(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;

// A moved-from App holds no state and tears nothing down.
App::~App() {
    if (state_) {
        state_->teardown();
    }
}

AppHandle App::handle() const {
    return AppHandle(state_);
}

void App::run() {
    // The lambda holds its own shared_ptr, so the state outlives this App while the loop runs.
    std::shared_ptr<detail::AppState> state = state_;
    state->backend->run([state] { state->start(); });
    end_process(0);  // the backend's loop ends the process itself
}

}  // namespace fw
