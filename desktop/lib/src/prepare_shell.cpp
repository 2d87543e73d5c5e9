/*
 * Runs the start-up work for the shell once the main window exists. It builds the tray from the
 * menu and the default window icon, then applies the start-URL override, registers the toggle-mute
 * shortcut and starts the updater. A tray error stops the steps that follow it.
 */
#include "desktop/prepare_shell.hpp"

#include "desktop/start_url.hpp"
#include "desktop/tray.hpp"
#include "desktop/updater.hpp"
#include "framework/failure.hpp"
#include "framework/process_arguments.hpp"
#include "framework/tray.hpp"

namespace desktop {

void apply_start_url_override(const fw::AppHandle& app) {
    const std::optional<fw::Url> url =
        start_url_override(fw::process_arguments(), read_chorvo_url_environment);
    if (!url) {
        return;
    }
    // The override is applied to the "main" webview; if there is none, or navigation fails, the
    // window keeps its configured page.
    const std::optional<fw::Webview> main = app.get_webview("main");
    if (!main) {
        return;
    }
    (void)main->navigate(url->href());
}

fw::Status prepare_shell(fw::AppHandle& app) {
    fw::Menu menu = tray_menu();

    // The tray needs an icon, and a context without one is treated as a failure of the program
    // itself.
    const std::optional<fw::Image>& icon = app.default_window_icon();
    if (!icon) {
        fw::fail("the application context has no default window icon");
    }
    fw::TrayIconBuilder builder;
    builder.icon(*icon)
        .menu(std::move(menu))
        .on_tray_icon_event(handle_tray_icon_event)
        .on_menu_event(handle_tray_menu_event);
    // On error the override, shortcut and updater never run.
    fw::Result<fw::TrayIconHandle> tray = std::move(builder).build(app);
    if (!tray) {
        return tray.error();
    }

    // These run only after the tray exists, in this order, and none of them can fail
    // prepare_shell.
    apply_start_url_override(app);
    register_toggle_mute_shortcut(app);
    start_updater(app);
    return fw::ok();
}

}  // namespace desktop
