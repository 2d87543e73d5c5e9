#pragma once

// The sections of the program's configuration record, built from fixed values.

#include <string>

#include "desktop/config_record.hpp"
#include "framework/result.hpp"

namespace desktop {

inline constexpr std::string_view kProductName = "Quibly Vell";
inline constexpr std::string_view kVersionText = "2.3.2";
inline constexpr std::string_view kIdentifier = "online.quibly.vell";

IdentityConfig build_identity();
// Window "main": the framework's defaults but for title, size, minimum size, drag and drop and title bar.
WindowConfig build_main_window();
ApplicationConfig build_application_section();
// Parses the web app's origin URL text, as the build section holds it.
fw::Result<fw::Url> parse_web_app_origin();
BundleConfig build_bundle();
// The one entry "updater": {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "passive"}}.
PluginSettings build_plugin_settings();

// The origin pattern text of the remote grants: the web app origin's scheme, "://" and host (and port when
// it is not the default), e.g. "https://app.chorvo.example".
std::string remote_origin_pattern_text(const fw::Url& web_app_origin);

}  // namespace desktop
