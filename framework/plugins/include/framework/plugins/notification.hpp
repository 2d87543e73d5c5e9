#pragma once

// The notification plugin "notification": `notify` and `show` {options: {title, body}} show a notification
// through the desktop's notification service (desktop_services.hpp) and answer once it has;
// `is_permission_granted` answers true, `request_permission` and `permission_state` answer "granted",
// `check_permissions` answers
// {"display": "granted"}. Its other commands answer "Command {} not found".

#include <functional>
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

  private:
    Notifier notifier_;
};

}  // namespace fw
