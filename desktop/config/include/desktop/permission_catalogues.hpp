#pragma once

// The permission catalogues of the command groups that page scripts can reach, and the permissions that
// window "main" is given.

#include <string>
#include <vector>

#include "framework/permissions.hpp"

namespace desktop {

// 14 catalogues: "core" (the built-in groups together), the nine built-in groups "core:*", and the
// "global-shortcut", "notification", "shell" and "updater" plugins. Every command C of a catalogue has the
// entries "allow-C" and "deny-C" (underscores written as hyphens).
fw::CatalogueTable build_permission_catalogues();

// The permission references granted to window "main", in order.
const std::vector<std::string>& granted_permissions();

}  // namespace desktop
