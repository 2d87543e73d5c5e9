#pragma once

// The desktop's notification service as the notification plugin sees it: shows notifications, closes them,
// tells what it can show, and reports what became of the notifications it showed. Provided by the platform
// backend (framework/gtk/services on Linux: the notification service on the session bus). Every call and
// every report happens on the event-loop thread; answers come later, through their callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/result.hpp"

namespace fw {

// One notification as the service shows it.
struct ServiceNotification {
    std::string title;
    std::string body;
    std::vector<std::pair<std::string, std::string>> actions;  // (action id, label), in order
    std::string category;                                      // empty: none
    int urgency = -1;                                          // 0 low, 1 normal, 2 critical; -1: unsaid
    std::uint32_t replaces = 0;  // the service's id of a notification this one takes the place of; 0: none
};

class NotificationService {
  public:
    // What the service reports about the notifications it showed for this program.
    struct Events {
        std::function<void(std::uint32_t id)> closed;
        std::function<void(std::uint32_t id, const std::string& action)> action_invoked;
        // The service went away or another took its place: every notification it showed is gone.
        std::function<void()> gone;
    };

    using CapabilitiesDone = std::function<void(Result<std::vector<std::string>>)>;
    using ShowDone = std::function<void(Result<std::uint32_t>)>;

    virtual ~NotificationService() = default;

    // What the service can show ("actions", "body", ...).
    virtual void capabilities(CapabilitiesDone done) = 0;
    // Shows the notification; done gets the service's id for it. Without a service it fails as unsupported
    // on this platform.
    virtual void show(const ServiceNotification& notification, ShowDone done) = 0;
    // Asks the service to close a notification it showed (a closed report follows when it has).
    virtual void close(std::uint32_t id) = 0;
};

using NotificationServiceFactory =
    std::function<std::unique_ptr<NotificationService>(NotificationService::Events)>;

// The desktop's notification service, reporting through events.
std::unique_ptr<NotificationService> make_desktop_notification_service(NotificationService::Events events);

}  // namespace fw
