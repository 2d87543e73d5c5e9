#pragma once

#include "desktop/app_context.hpp"
#include "framework/app.hpp"

namespace desktop {

// Hands the application context to the framework in the form its builder takes: identity, start URL, the
// windows to create with their resolved start URLs, the access authority, page scripts, default window icon
// and plugin settings.
fw::Context framework_context(AppContext context);

}  // namespace desktop
