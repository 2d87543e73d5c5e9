#pragma once

// The notification plugin "notification": `notify` and `show` {options: {title, body}} show a notification
// through the desktop's notification service (desktop_services.hpp) and answer once it has, `batch`
// {notifications: [options...]} shows each in turn (at most 64); a notification with a `schedule` is refused.
// `is_permission_granted` answers true, `request_permission` and `permission_state` answer "granted",
// `check_permissions` answers {"display": "granted"}. No notification waits to be shown: `get_pending`
// answers
// [] and `cancel` has nothing to cancel. The lists of shown notifications, action types, channels and the
// plugin's listeners are refused as unsupported on this platform.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "framework/plugin.hpp"
#include "framework/plugins/desktop_services.hpp"

namespace fw {

class NotificationPlugin final : public Plugin {
  public:
    // Shows the notification and calls done with the outcome (at once or later, on the event-loop thread).
    using Notifier = std::function<void(const std::string& title, const std::string& body, ServiceDone done)>;

    // Without a notifier, show_desktop_notification shows them.
    explicit NotificationPlugin(Notifier notifier = {});

    std::string_view name() const override { return "notification"; }
    bool handle(Invoke invoke) override;

    static constexpr std::size_t kMaxBatch = 64;

  private:
    void show_all(std::shared_ptr<Invoke> call, std::shared_ptr<const nlohmann::json> list, std::size_t next);

    Notifier notifier_;
};

}  // namespace fw
