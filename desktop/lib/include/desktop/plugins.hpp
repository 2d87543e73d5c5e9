#pragma once

#include "framework/app.hpp"

namespace desktop {

// Registers, in this order, the external-link plugin, the notification plugin, the global-shortcut plugin
// (no shortcuts, no plugin-wide handler) and the update plugin (default options).
void register_plugins(fw::AppBuilder& builder);

}  // namespace desktop
