#pragma once

// The framework's built-in command groups, one source file each; builtin_plugins.cpp registers them.

#include <memory>

#include "framework/plugin.hpp"

namespace fw::detail {

std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_webview_plugin();
std::unique_ptr<Plugin> make_path_plugin();

}  // namespace fw::detail
