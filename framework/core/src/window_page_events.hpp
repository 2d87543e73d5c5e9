#pragma once

// The window events that reach the pages of a window's web view, as page events: their names and payloads.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/window.hpp"

namespace fw::detail {

struct PageWindowEvent {
    std::string_view name;
    nlohmann::json payload;
};

// The page event of a window event, or none for the events pages do not get (close requests, destruction).
std::optional<PageWindowEvent> page_window_event(const WindowEvent& event);

}  // namespace fw::detail
