/*
 * Handles window, page-load and shortcut events for the desktop shell. Closing a window hides it
 * instead of destroying it, and tearing down or reloading the main page stops capture. The toggle
 * helpers act only when window "main" exists.
 */
#include "desktop/handlers.hpp"

#include "desktop/capture_session.hpp"
#include "desktop/head_tracking.hpp"

namespace desktop {

void handle_window_event(const fw::Window& window, fw::WindowEvent& event) {
    switch (event.kind()) {
        // The window is hidden and the close is cancelled, so the window survives; a failed hide
        // is ignored.
        case fw::WindowEvent::Kind::CloseRequested:
            (void)window.hide();
            event.prevent_close();
            break;
        case fw::WindowEvent::Kind::Destroyed:
            // Only the main window's destruction stops head tracking and capture; other windows
            // leave them running.
            if (window.label() == "main") {
                stop_head_tracking();
                stop_capture();
            }
            break;
        default:
            break;
    }
}

void handle_page_load(const fw::Webview& webview, const fw::PageLoadEvent& event) {
    (void)webview;
    // Any new navigation ends capture, so a capture never outlives the page that asked for it.
    if (event.kind == fw::PageLoadEvent::Kind::Started) {
        stop_capture();
    }
}

void toggle_main_window(const fw::AppHandle& app) {
    const std::optional<fw::Window> window = app.get_window("main");
    if (!window) {
        return;
    }
    const fw::Result<bool> visible = window->is_visible();
    // When the visibility query fails, the window is treated as hidden and is shown and focused.
    if (visible.ok() && visible.value()) {
        (void)window->hide();
        return;
    }
    (void)window->show();
    (void)window->set_focus();
}

void handle_toggle_mute_shortcut(const fw::AppHandle& app) {
    // Without a main window nothing is emitted, so no page receives a toggle it cannot act on.
    if (!app.get_window("main")) {
        return;
    }
    (void)app.emit("chorvo:toggle-mute", nullptr);
}

}  // namespace desktop
