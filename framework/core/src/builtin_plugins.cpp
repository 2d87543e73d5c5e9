// The framework's built-in plugins: event, app, window, webview, the channel plugin, and the other core
// command groups, which answer no command of their own here ("Command {} not found").

#include <string>

#include "app_state.hpp"
#include "framework/access.hpp"
#include "framework/command_args.hpp"
#include "framework/event.hpp"
#include "resource_plugins.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

json payload_arg(const Invoke& invoke) {
    const json& args = invoke.json();
    return args.is_object() && args.contains("payload") ? args.at("payload") : json();
}

class EventPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "event"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        if (command == "listen") {
            listen(std::move(invoke));
        } else if (command == "unlisten") {
            unlisten(std::move(invoke));
        } else if (command == "emit") {
            emit(std::move(invoke), false);
        } else if (command == "emit_to") {
            emit(std::move(invoke), true);
        } else {
            return false;
        }
        return true;
    }

  private:
    static void listen(Invoke invoke) {
        Result<std::string> event = string_arg(invoke, "event");
        if (!event) {
            invoke.reject(event.error().message);
            return;
        }
        if (Status valid = check_event_name(*event); !valid) {
            invoke.reject(valid.error().message);
            return;
        }
        Result<std::uint32_t> handler = id_arg(invoke, "handler");
        if (!handler) {
            invoke.reject(handler.error().message);
            return;
        }
        Result<std::uint32_t> event_id =
            invoke.app().state()->documents.listen(invoke.document(), std::move(*event), *handler);
        if (!event_id) {
            invoke.reject(event_id.error().message);
            return;
        }
        invoke.resolve(*event_id);
    }

    static void unlisten(Invoke invoke) {
        Result<std::string> event = string_arg(invoke, "event");
        if (!event) {
            invoke.reject(event.error().message);
            return;
        }
        Result<std::uint32_t> event_id = id_arg(invoke, "eventId");
        if (!event_id) {
            invoke.reject(event_id.error().message);
            return;
        }
        invoke.app().state()->documents.unlisten(invoke.document(), *event, *event_id);
        invoke.resolve(nullptr);
    }

    static void emit(Invoke invoke, bool targeted) {
        Result<std::string> event = string_arg(invoke, "event");
        if (!event) {
            invoke.reject(event.error().message);
            return;
        }
        std::string target;
        if (targeted) {
            const json& args = invoke.json();
            const json value = args.is_object() && args.contains("target") ? args.at("target") : json();
            if (value.is_string()) {
                target = value.get<std::string>();
            } else if (value.is_object() && value.contains("label") && value.at("label").is_string()) {
                target = value.at("label").get<std::string>();
            } else {
                invoke.reject(wrong_type(invoke, "target", "a label or an object with a label"));
                return;
            }
        }
        Status sent = targeted ? invoke.app().emit_to(target, *event, payload_arg(invoke))
                               : invoke.app().emit(*event, payload_arg(invoke));
        if (!sent) {
            invoke.reject(sent.error().message);
            return;
        }
        invoke.resolve(nullptr);
    }
};

class AppPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "app"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        const PackageInfo& package = invoke.app().package_info();
        if (command == "identifier") {
            invoke.resolve(package.identifier);
        } else if (command == "name") {
            invoke.resolve(package.name);
        } else if (command == "version") {
            invoke.resolve(package.version);
        } else if (command == kToolkitVersionCommand) {
            invoke.resolve(invoke.app().toolkit_version());
        } else if (command == "supports_multiple_windows") {
            invoke.resolve(true);
        } else {
            return false;
        }
        return true;
    }
};

// The window a window or web-view command acts on: its "label" argument, else the calling window.
std::string target_label(const Invoke& invoke) {
    const json& args = invoke.json();
    if (args.is_object() && args.contains("label") && args.at("label").is_string()) {
        return args.at("label").get<std::string>();
    }
    return invoke.window_label();
}

template <typename T>
void answer(Invoke& invoke, const Result<T>& result) {
    if (result) {
        invoke.resolve(*result);
    } else {
        invoke.reject(result.error().message);
    }
}

class WindowPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "window"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        if (command == "get_all_windows") {
            json labels = json::array();
            for (const Window& window : invoke.app().windows()) {
                labels.push_back(window.label());
            }
            invoke.resolve(labels);
            return true;
        }
        const Window window(invoke.app().state(), target_label(invoke));
        if (command == "is_visible") {
            answer(invoke, window.is_visible());
        } else if (command == "is_focused") {
            answer(invoke, window.is_focused());
        } else if (command == "title") {
            answer(invoke, window.title());
        } else {
            return false;
        }
        return true;
    }
};

class WebviewPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "webview"; }

    bool handle(Invoke invoke) override {
        if (invoke.command() != "get_all_webviews") {
            return false;
        }
        json webviews = json::array();
        for (const Window& window : invoke.app().windows()) {
            webviews.push_back({{"label", window.label()}, {"windowLabel", window.label()}});
        }
        invoke.resolve(webviews);
        return true;
    }
};

// The framework streams no channel data here: every fetch finds no channel.
class ChannelPlugin final : public Plugin {
  public:
    std::string_view name() const override { return kChannelPluginName; }

    bool handle(Invoke invoke) override {
        if (invoke.command() != "fetch") {
            return false;
        }
        invoke.reject("no channel data");
        return true;
    }
};

// A core command group without commands of its own in this framework.
class EmptyPlugin final : public Plugin {
  public:
    explicit EmptyPlugin(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    bool handle(Invoke) override { return false; }

  private:
    std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<EventPlugin>());
    plugins.push_back(std::make_unique<AppPlugin>());
    plugins.push_back(std::make_unique<WindowPlugin>());
    plugins.push_back(std::make_unique<WebviewPlugin>());
    plugins.push_back(std::make_unique<ChannelPlugin>());
    for (const char* name : {"path"}) {
        plugins.push_back(std::make_unique<EmptyPlugin>(name));
    }
    add_resource_plugins(plugins);
    return plugins;
}

}  // namespace fw::detail
