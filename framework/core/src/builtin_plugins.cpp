// The framework's built-in plugins: event, the channel plugin, and the command groups of their own files
// (builtin_groups.hpp, resource_plugins.hpp).

#include <string>

#include "app_state.hpp"
#include "builtin_groups.hpp"
#include "framework/access.hpp"
#include "framework/command_args.hpp"
#include "framework/event.hpp"
#include "resource_plugins.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

// Returns a copy of the payload member, or a JSON null when the arguments are not an object or
// have no payload, so an emit without a payload still sends null.
json payload_arg(const Invoke& invoke) {
    const json& args = invoke.json();
    return args.is_object() && args.contains("payload") ? args.at("payload") : json();
}

// Serves the event commands: listen and unlisten act on the listener table of the calling page's
// document, while emit and emit_to send through the app handle.
class EventPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "event"; }

    // Dispatches on the command name. False means the command is not one of the four this plugin
    // knows; true means a handler took the Invoke, and every handler path resolves or rejects it.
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
    // Checks run in order: the event string, its name against check_event_name, then the handler
    // id. The first failure rejects; on success the reply is the id that documents.listen returns.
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

    // Unlike listen, the event name is not checked here, and the reply is null whatever
    // documents.unlisten does.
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

    // With targeted set, the target may be a label string or an object whose label member is a
    // string, for example {"label": "main"}. Anything else, a missing target included, rejects
    // before any event is sent.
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

// The framework streams no channel data here: every fetch finds no channel.
class ChannelPlugin final : public Plugin {
  public:
    std::string_view name() const override { return kChannelPluginName; }

    // Only fetch is claimed, and it is rejected at once; every other command returns false.
    bool handle(Invoke invoke) override {
        if (invoke.command() != "fetch") {
            return false;
        }
        invoke.reject("no channel data");
        return true;
    }
};

}  // namespace

// Builds a fresh set of plugin instances on each call: the event plugin, the four command groups,
// the channel plugin, then whatever add_resource_plugins appends.
std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<EventPlugin>());
    plugins.push_back(make_app_plugin());
    plugins.push_back(make_window_plugin());
    plugins.push_back(make_webview_plugin());
    plugins.push_back(make_path_plugin());
    plugins.push_back(std::make_unique<ChannelPlugin>());
    add_resource_plugins(plugins);
    return plugins;
}

}  // namespace fw::detail
