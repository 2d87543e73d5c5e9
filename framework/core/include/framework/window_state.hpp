#pragma once

// What a window reports about itself and its screen: positions and sizes in physical pixels (device pixels,
// the logical size times the scale factor), its monitors, and its state flags.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fw {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
    std::string name;  // the output's name, empty when the system gives none
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;  // the part that panels and docks leave free
    PhysicalSize work_area_size;
    double scale_factor = 1.0;

    bool contains(PhysicalPosition point) const {
        return point.x >= position.x && point.y >= position.y &&
               static_cast<std::int64_t>(point.x) < static_cast<std::int64_t>(position.x) + size.width &&
               static_cast<std::int64_t>(point.y) < static_cast<std::int64_t>(position.y) + size.height;
    }
};

enum class Theme { Light, Dark };

inline const char* theme_name(Theme theme) {
    return theme == Theme::Dark ? "dark" : "light";
}

struct WindowState {
    PhysicalPosition inner_position;  // the client area's top-left corner on the screen
    PhysicalPosition outer_position;  // the frame's, decorations of the window manager included
    PhysicalSize inner_size;
    PhysicalSize outer_size;
    PhysicalPosition webview_position;  // the web view within the client area
    PhysicalSize webview_size;
    double scale_factor = 1.0;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool enabled = true;
    bool always_on_top = false;
};

// The monitor that holds the point, if any.
inline std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, PhysicalPosition point) {
    for (const Monitor& monitor : monitors) {
        if (monitor.contains(point)) {
            return monitor;
        }
    }
    return std::nullopt;
}

}  // namespace fw
