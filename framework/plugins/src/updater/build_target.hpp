#pragma once

// What this build is, as update endpoints and manifests name it (linux/, win32/).

#include <optional>
#include <string_view>

namespace fw::updater {

struct BuildTarget {
    std::string_view target;                         // "windows", "linux"
    std::string_view arch;                           // "x86_64"
    std::optional<std::string_view> installer_kind;  // "nsis"; none when the build records no installer
};

BuildTarget build_target();

}  // namespace fw::updater
