#include <memory>

#include "framework/command_args.hpp"
#include "framework/plugins/desktop_services.hpp"
#include "framework/plugins/notification.hpp"

namespace fw {

NotificationPlugin::NotificationPlugin(Notifier notifier) : notifier_(std::move(notifier)) {
    if (!notifier_) {
        notifier_ = show_desktop_notification;
    }
}

namespace {

std::string text_field(const nlohmann::json& options, const char* key) {
    if (options.is_object() && options.contains(key) && options.at(key).is_string()) {
        return options.at(key).get<std::string>();
    }
    return {};
}

}  // namespace

bool NotificationPlugin::handle(Invoke invoke) {
    const std::string& command = invoke.command();
    if (command == "notify" || command == "show") {
        const nlohmann::json& args = invoke.json();
        const nlohmann::json options =
            args.is_object() && args.contains("options") ? args.at("options") : nlohmann::json::object();
        if (!options.is_object()) {
            invoke.reject(wrong_type(invoke, "options", "an object"));
            return true;
        }
        const std::string title = text_field(options, "title");
        const std::string body = text_field(options, "body");
        auto call = std::make_shared<Invoke>(std::move(invoke));
        notifier_(title, body, [call](Status shown) {
            if (shown) {
                call->resolve(nullptr);
            } else {
                call->reject(shown.error().message);
            }
        });
    } else if (command == "is_permission_granted") {
        invoke.resolve(true);
    } else if (command == "request_permission" || command == "permission_state") {
        invoke.resolve("granted");
    } else if (command == "check_permissions") {
        invoke.resolve({{"display", "granted"}});
    } else {
        return false;
    }
    return true;
}

}  // namespace fw
