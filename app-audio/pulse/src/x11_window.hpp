#pragma once

#include <cstdint>

namespace app_audio::pulse {

// Process id from the _NET_WM_PID property of an X11 window; 0 without a display, a window or the property.
std::uint32_t x11_window_pid(std::uint64_t window);

}  // namespace app_audio::pulse
