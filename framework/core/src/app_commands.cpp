// The `app` command group: the application's identity, how it is packaged, and app-level listeners.

#include <string>

#include "builtin_groups.hpp"
#include "framework/access.hpp"
#include "framework/bundle_type.hpp"
#include "framework/command_args.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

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
        } else if (command == "bundle_type") {
            const std::optional<std::string_view> type = bundle_type();
            invoke.resolve(type ? json(*type) : json());
        } else if (command == "register_listener") {
            listener(std::move(invoke), "handler");
        } else if (command == "remove_listener") {
            listener(std::move(invoke), "channelId");
        } else {
            return false;
        }
        return true;
    }

  private:
    // App-level listeners are for the events of mobile platforms (the back button, ...), which a desktop
    // never raises: a well-formed registration or removal is accepted and nothing is kept for it.
    static void listener(Invoke invoke, std::string_view id_key) {
        const Result<std::string> event = string_arg(invoke, "event");
        if (!event) {
            invoke.reject(event.error().message);
            return;
        }
        const Result<std::uint32_t> id = id_arg(invoke, id_key);
        if (!id) {
            invoke.reject(id.error().message);
            return;
        }
        invoke.resolve(nullptr);
    }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() {
    return std::make_unique<AppPlugin>();
}

}  // namespace fw::detail
