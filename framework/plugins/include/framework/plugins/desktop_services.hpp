#pragma once

// What the plugins need from the desktop, provided by the platform backend (framework/gtk on Linux). Both
// services are asynchronous: they are called on the event-loop thread, return at once, and call `done` there
// once the desktop has answered.

#include <functional>
#include <string>

#include "framework/unit.hpp"

namespace fw {

using ServiceDone = std::function<void(Status)>;

// Opens the URL with the desktop's default handler for its scheme.
void open_with_default_handler(const std::string& url, ServiceDone done);

// Shows a notification through the desktop's notification service. Without a session bus, or without the
// service on it, it fails as unsupported on this platform.
void show_desktop_notification(const std::string& title, const std::string& body, ServiceDone done);

}  // namespace fw
