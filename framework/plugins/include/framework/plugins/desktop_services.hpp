#pragma once

// What the shell plugin needs from the desktop, provided by the platform backend (framework/gtk on Linux);
// the notification plugin's is notification_service.hpp. The service is asynchronous: it is called on the
// event-loop thread, returns at once, and calls `done` there once the desktop has answered.

#include <functional>
#include <string>

#include "framework/unit.hpp"

namespace fw {

using ServiceDone = std::function<void(Status)>;

// Opens the URL with the desktop's default handler for its scheme.
void open_with_default_handler(const std::string& url, ServiceDone done);

}  // namespace fw
