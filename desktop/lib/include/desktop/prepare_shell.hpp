#pragma once

#include "framework/app_handle.hpp"
#include "framework/unit.hpp"

namespace desktop {

// The start-up hook, once on the event-loop thread after window "main" exists: tray menu and icon, the
// start-URL override, the toggle-mute shortcut, then the update thread. An error only when the tray cannot be
// built; a missing default window icon is an unrecoverable failure.
fw::Status prepare_shell(fw::AppHandle& app);

// The start-URL override applied to window "main": navigates it when the arguments or CHORVO_URL name an
// http(s) URL. Silent in every other case.
void apply_start_url_override(const fw::AppHandle& app);

// Registers "CommandOrControl+Shift+M" with handle_toggle_mute_shortcut; a refusal is ignored.
void register_toggle_mute_shortcut(const fw::AppHandle& app);

}  // namespace desktop
