#pragma once

#include "framework/app_handle.hpp"
#include "framework/menu.hpp"
#include "framework/tray.hpp"

namespace desktop {

// "Toggle Window" (id "toggle"), then "Quit Chorvo" (id "quit").
fw::Menu tray_menu();

// A release of the left button toggles window "main"; every other icon event does nothing.
void handle_tray_icon_event(const fw::TrayIconHandle& tray, const fw::TrayIconEvent& event);

// "toggle" toggles window "main", "quit" ends the program with exit code 0; other ids do nothing.
void handle_tray_menu_event(const fw::AppHandle& app, const fw::MenuEvent& event);

}  // namespace desktop
