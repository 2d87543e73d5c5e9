#pragma once

#include "framework/app_handle.hpp"
#include "framework/window.hpp"

namespace desktop {

// A close request of any window hides it and is prevented; the destruction of window "main" stops head
// tracking, then app-audio capture. Other events change nothing.
void handle_window_event(const fw::Window& window, fw::WindowEvent& event);

// A page that starts loading stops app-audio capture; a finished load does nothing.
void handle_page_load(const fw::Webview& webview, const fw::PageLoadEvent& event);

// Hides a visible window "main" (a minimised window counts as visible); shows and focuses a hidden one, or
// one whose visibility cannot be read. Every error is ignored.
void toggle_main_window(const fw::AppHandle& app);

// Sends "chorvo:toggle-mute" with payload null to every web view while window "main" exists.
void handle_toggle_mute_shortcut(const fw::AppHandle& app);

}  // namespace desktop
