#pragma once

// The permission set of window "main": every command that the granted permissions reach, each with a Local
// grant and a Remote grant for the web app's origin, both for the window label "main".

#include <string_view>

#include "framework/access.hpp"
#include "framework/result.hpp"

namespace desktop {

// Resolves granted_permissions() against the catalogues. `remote_origin` is the origin pattern text of the
// Remote grants ("https://" and the web app's host). Fails only when a pattern does not compile.
fw::Result<fw::PermissionSet> build_permission_set(const fw::CatalogueTable& catalogues,
                                                   std::string_view remote_origin);

}  // namespace desktop
