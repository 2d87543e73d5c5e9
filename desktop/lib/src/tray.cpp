/*
 * Builds the tray menu and answers the tray's icon and menu events by toggling window "main" or
 * quitting.
 */
#include "desktop/tray.hpp"

#include "desktop/handlers.hpp"

namespace desktop {

fw::Menu tray_menu() {
    const fw::MenuItem quit{.id = "quit", .text = "Quit Chorvo", .enabled = true};
    const fw::MenuItem toggle{.id = "toggle", .text = "Toggle Window", .enabled = true};
    // The list order, toggle first, is the order the menu shows, whatever order the items are
    // declared in.
    return fw::Menu{{toggle, quit}};
}

void handle_tray_icon_event(const fw::TrayIconHandle& tray, const fw::TrayIconEvent& event) {
    // A press alone does nothing; only the release of the left button toggles, so one click
    // toggles once.
    if (event.kind == fw::TrayIconEvent::Kind::Click && event.button == fw::MouseButton::Left &&
        event.button_state == fw::MouseButtonState::Up) {
        toggle_main_window(tray.app_handle());
    }
}

void handle_tray_menu_event(const fw::AppHandle& app, const fw::MenuEvent& event) {
    if (event.id == "toggle") {
        toggle_main_window(app);
    } else if (event.id == "quit") {
        // Exit code 0 for a quit chosen by the user.
        app.exit(0);
    }
}

}  // namespace desktop
