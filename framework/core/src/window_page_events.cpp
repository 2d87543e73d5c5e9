#include "window_page_events.hpp"

namespace fw::detail {

std::optional<PageWindowEvent> page_window_event(const WindowEvent& event) {
    using nlohmann::json;
    switch (event.kind()) {
        case WindowEvent::Kind::Resized:
            return PageWindowEvent{"webshell://resize",
                                   {{"width", event.width()}, {"height", event.height()}}};
        case WindowEvent::Kind::Moved:
            return PageWindowEvent{"webshell://move", {{"x", event.x()}, {"y", event.y()}}};
        case WindowEvent::Kind::Focused:
            // Focus and blur differ only by name and carry a null payload.
            return PageWindowEvent{event.focused() ? "webshell://focus" : "webshell://blur", json()};
        case WindowEvent::Kind::ScaleFactorChanged:
            // A scale change also carries the new width and height under a nested size object.
            return PageWindowEvent{"webshell://scale-change",
                                   {{"scaleFactor", event.scale_factor()},
                                    {"size", {{"width", event.width()}, {"height", event.height()}}}}};
        case WindowEvent::Kind::ThemeChanged:
            return PageWindowEvent{"webshell://theme-changed", theme_name(event.theme())};
        case WindowEvent::Kind::CloseRequested:
        case WindowEvent::Kind::Destroyed:
            break;
    }
    // Reached only by the close and destroy cases, which break out of the switch.
    return std::nullopt;
}

}  // namespace fw::detail
