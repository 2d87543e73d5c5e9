#include "app_state.hpp"

#include <chrono>
#include <future>

#include "framework/access.hpp"
#include "framework/event.hpp"
#include "framework/failure.hpp"
#include "reply_channel.hpp"

namespace fw::detail {

void AppState::start() {
    for (const WindowSpec& spec : context.windows) {
        const std::string url = spec.url.empty() ? context.start_url : spec.url;
        WebviewSetup setup{context.page_scripts, page_key, context.package.identifier,
                           context.default_window_icon};
        Result<std::unique_ptr<NativeWindow>> window = backend->create_window(spec, url, setup, *this);
        if (!window) {
            fail("Failed to setup app: " + window.error().message);
        }
        std::lock_guard lock(windows_mutex);
        windows[spec.label] = std::move(*window);
    }
    SetupHook hook = std::move(setup_hook);
    setup_hook = nullptr;
    if (hook) {
        AppHandle handle(shared_from_this());
        Status status = hook(handle);
        if (!status) {
            fail("Failed to setup app: error encountered during setup hook: " + status.error().message);
        }
    }
}

bool AppState::with_native(std::string_view label, const std::function<void(NativeWindow&)>& fn) {
    NativeWindow* native = nullptr;
    {
        std::lock_guard lock(windows_mutex);
        auto it = windows.find(label);
        if (it == windows.end()) {
            return false;
        }
        native = it->second.get();
    }
    // Only the event-loop thread removes windows, and this runs there: the pointer stays valid.
    fn(*native);
    return true;
}

bool AppState::has_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    return windows.find(label) != windows.end();
}

std::vector<std::string> AppState::window_labels() const {
    std::lock_guard lock(windows_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows) {
        labels.push_back(label);
    }
    return labels;
}

void AppState::evaluate_in(std::string label, std::string script) {
    if (backend->on_main_thread()) {
        with_native(label, [&](NativeWindow& window) { window.evaluate_script(script); });
        return;
    }
    std::weak_ptr<AppState> weak = weak_from_this();
    backend->post([weak, label = std::move(label), script = std::move(script)] {
        if (auto self = weak.lock()) {
            self->with_native(label, [&](NativeWindow& window) { window.evaluate_script(script); });
        }
    });
}

void AppState::emit_event(std::string_view target, std::string_view event, const nlohmann::json& payload) {
    std::vector<std::pair<std::string, std::vector<EventListener>>> deliveries;
    {
        std::lock_guard lock(listeners_mutex);
        for (const auto& [label, registered] : listeners) {
            if (!target.empty() && label != target) {
                continue;
            }
            std::vector<EventListener> matching;
            for (const EventListener& listener : registered) {
                if (listener.event == event) {
                    matching.push_back(listener);
                }
            }
            if (!matching.empty()) {
                deliveries.emplace_back(label, std::move(matching));
            }
        }
    }
    for (auto& [label, matching] : deliveries) {
        evaluate_in(label, event_script(event, payload, matching));
    }
}

Plugin* AppState::find_plugin(std::string_view name) const {
    for (const auto& plugin : plugins) {
        if (plugin->name() == name) {
            return plugin.get();
        }
    }
    return nullptr;
}

void AppState::exit_now(int code) {
    if (backend->on_main_thread()) {
        for (const std::string& label : window_labels()) {
            with_native(label, [](NativeWindow& window) { window.hide(); });
        }
    }
    run_exit_cleanup();
    end_process(code);
}

void AppState::run_exit_cleanup() {
    for (const auto& plugin : plugins) {
        plugin->on_exit();
    }
}

void AppState::teardown() {
    std::vector<std::shared_ptr<void>> dropped;
    {
        std::lock_guard lock(kept_mutex);
        dropped.swap(kept);
    }
    dropped.clear();
    plugins.clear();
    command_handler = nullptr;
    page_load_handler.reset();
    setup_hook = nullptr;
    window_event_handlers.clear();
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> gone;
    {
        std::lock_guard lock(windows_mutex);
        gone.swap(windows);
    }
    std::lock_guard lock(listeners_mutex);
    listeners.clear();
}

void AppState::window_event(const std::string& label, WindowEvent& event) {
    const Window window(shared_from_this(), label);
    for (const WindowEventHandler& handler : window_event_handlers) {
        handler(window, event);
    }
    if (event.kind() == WindowEvent::Kind::Destroyed) {
        std::unique_ptr<NativeWindow> gone;
        {
            std::lock_guard lock(windows_mutex);
            auto it = windows.find(label);
            if (it != windows.end()) {
                gone = std::move(it->second);
                windows.erase(it);
            }
        }
        std::lock_guard lock(listeners_mutex);
        listeners.erase(label);
    }
}

void AppState::page_load(const std::string& label, const PageLoadEvent& event) {
    if (event.kind == PageLoadEvent::Kind::Started) {
        // A new document has none of the old one's listeners.
        std::lock_guard lock(listeners_mutex);
        listeners.erase(label);
    }
    const Webview webview(shared_from_this(), label);
    for (const auto& plugin : plugins) {
        plugin->on_page_load(webview, event);
    }
    if (std::shared_ptr<PageLoadHandler> handler = page_load_handler) {
        (*handler)(webview, event);
    }
}

namespace {

struct ParsedBody {
    std::string command;
    InvokeArgs args;
};

Result<ParsedBody> parse_body(const std::string& body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return Error{"invalid page command: the request is not a JSON object"};
    }
    auto command = request.find("cmd");
    if (command == request.end() || !command->is_string()) {
        return Error{"invalid page command: no command name"};
    }
    ParsedBody parsed{command->get<std::string>(), nlohmann::json::object()};
    if (auto bytes = request.find("bytes"); bytes != request.end()) {
        std::vector<std::uint8_t> raw;
        if (!bytes->is_array()) {
            return Error{"invalid page command: bytes must be an array of numbers 0 to 255"};
        }
        for (const nlohmann::json& byte : *bytes) {
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
                return Error{"invalid page command: bytes must be an array of numbers 0 to 255"};
            }
            raw.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
        }
        parsed.args = std::move(raw);
    } else if (auto args = request.find("args"); args != request.end()) {
        parsed.args = *args;
    }
    return parsed;
}

}  // namespace

void AppState::page_message(PageMessage message, std::unique_ptr<ReplySink> reply) {
    Result<ParsedBody> body = parse_body(message.body);
    if (!body) {
        reply->reject(body.error().message);
        return;
    }
    // One web view per window, with the window's label.
    const std::string& window_label = message.webview_label;
    CommandDecision decision = check_page_command(*context.authority, body->command, message.frame_url,
                                                  window_label, message.webview_label, message.page_key);
    switch (decision.kind) {
        case CommandDecision::Kind::Drop:
            reply->drop();
            return;
        case CommandDecision::Kind::Reject:
            reply->reject(decision.text);
            return;
        case CommandDecision::Kind::Plugin: {
            Plugin* plugin = find_plugin(decision.plugin);
            if (plugin == nullptr) {
                reply->reject(plugin_not_found(decision.plugin));
                return;
            }
            auto channel = std::make_shared<ReplyChannel>(std::move(reply), decision.command);
            Invoke invoke(decision.command, std::move(body->args), message.webview_label, window_label,
                          AppHandle(shared_from_this()), channel);
            if (!plugin->handle(std::move(invoke))) {
                channel->reject(command_not_found(decision.command));
            }
            return;
        }
        case CommandDecision::Kind::Own: {
            auto channel = std::make_shared<ReplyChannel>(std::move(reply), body->command);
            Invoke invoke(body->command, std::move(body->args), message.webview_label, window_label,
                          AppHandle(shared_from_this()), channel);
            const CommandHandler handler = command_handler;
            if (!handler || !handler(std::move(invoke))) {
                channel->reject(command_not_found(body->command));
            }
            return;
        }
    }
}

}  // namespace fw::detail
