#include <memory>

#include "framework/backend.hpp"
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

// A notification's options that this platform cannot show as asked: the rejection text, else empty.
std::string refusal(const Invoke& invoke, const nlohmann::json& options, std::string_view key) {
    if (!options.is_object()) {
        return wrong_type(invoke, key, "an object");
    }
    if (options.contains("schedule") && !options.at("schedule").is_null()) {
        return unsupported_on_platform("a scheduled notification");
    }
    return {};
}

}  // namespace

void NotificationPlugin::show_all(std::shared_ptr<Invoke> call, std::shared_ptr<const nlohmann::json> list,
                                  std::size_t next) {
    if (next == list->size()) {
        call->resolve(nullptr);
        return;
    }
    const nlohmann::json& options = list->at(next);
    notifier_(text_field(options, "title"), text_field(options, "body"),
              [this, call, list, next](Status shown) {
                  if (!shown) {
                      call->reject(shown.error().message);
                      return;
                  }
                  show_all(call, list, next + 1);
              });
}

bool NotificationPlugin::handle(Invoke invoke) {
    const std::string& command = invoke.command();
    const nlohmann::json& args = invoke.json();
    if (command == "notify" || command == "show" || command == "batch") {
        const bool batch = command == "batch";
        const char* key = batch ? "notifications" : "options";
        const nlohmann::json given =
            args.is_object() && args.contains(key) ? args.at(key) : nlohmann::json::object();
        nlohmann::json list = batch ? given : nlohmann::json::array({given});
        if (!list.is_array() || list.size() > kMaxBatch) {
            invoke.reject(wrong_type(invoke, key, "an array of at most 64 notifications"));
            return true;
        }
        for (const nlohmann::json& options : list) {
            if (std::string refused = refusal(invoke, options, key); !refused.empty()) {
                invoke.reject(refused);
                return true;
            }
        }
        show_all(std::make_shared<Invoke>(std::move(invoke)),
                 std::make_shared<const nlohmann::json>(std::move(list)), 0);
    } else if (command == "is_permission_granted") {
        invoke.resolve(true);
    } else if (command == "request_permission" || command == "permission_state") {
        invoke.resolve("granted");
    } else if (command == "check_permissions") {
        invoke.resolve({{"display", "granted"}});
    } else if (command == "get_pending") {
        // Every notification is shown at once: none waits.
        invoke.resolve(nlohmann::json::array());
    } else if (command == "cancel") {
        // Nothing waits, so nothing is left to cancel.
        invoke.resolve(nullptr);
    } else if (command == "get_active" || command == "remove_active" || command == "register_action_types" ||
               command == "create_channel" || command == "delete_channel" || command == "list_channels" ||
               command == "register_listener" || command == "remove_listener") {
        invoke.reject(unsupported_on_platform("notification|" + command));
    } else {
        return false;
    }
    return true;
}

}  // namespace fw
