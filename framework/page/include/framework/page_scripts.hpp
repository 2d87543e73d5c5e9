#pragma once

#include <array>
#include <string_view>

namespace fw {

// The page-side scripts injected into every page, in injection order: the framework's page API, then the
// page APIs of the global-shortcut, notification, external-link ("shell") and updater plugins.
const std::array<std::string_view, 5>& page_scripts();

// The WebKitGTK backend's page bridge (scripts/bridge.js), with the placeholders "@PAGE_KEY@" (this run's
// page key) and "@MAX_PAGE_MESSAGE@" (the largest request, in bytes) that the backend fills in.
std::string_view page_bridge_script();

}  // namespace fw
