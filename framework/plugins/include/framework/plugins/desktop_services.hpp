#pragma once

// What the plugins need from the desktop, provided by the platform backend (framework/gtk on Linux).

#include <string>

#include "framework/unit.hpp"

namespace fw {

// Opens the URL with the desktop's default handler for its scheme. When the environment variable
// CHORVO_OPEN_LOG names a file, the URL is appended to it as one line instead (tests never start a browser).
Status open_with_default_handler(const std::string& url);

// Shows a notification through the desktop's notification service. Without a session bus there is no service
// to ask: the notification is then dropped and the call still succeeds.
Status show_desktop_notification(const std::string& title, const std::string& body);

}  // namespace fw
