#pragma once

// How this build is packaged, as the page's `app` commands and the updater's endpoints name it.

#include <optional>
#include <string_view>

namespace fw {

// "nsis" on Windows, whose builds ship as an NSIS installer (the one the updater hands its packages to). None
// on Linux: its builds are installed from the build tree (`cmake --install`) in no package format, and the
// updater installs nothing there.
std::optional<std::string_view> bundle_type();

}  // namespace fw
