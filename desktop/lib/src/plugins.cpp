/*
 * Adds the shell, notification, global-shortcut and updater plugins to the application builder.
 * The updater's options depend only on whether a test certificate-authority file is compiled in.
 */
#include "desktop/plugins.hpp"

#include <memory>

#include "desktop/compiled_settings.hpp"
#include "framework/plugins/global_shortcut.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/plugins/updater.hpp"

namespace desktop {

namespace {

fw::UpdaterOptions update_plugin_options() {
    fw::UpdaterOptions options;
    // With no test authority file, the options stay at their defaults.
    if (const std::optional<std::string_view> authority = update_test_authority_file()) {
        options.trusted_ca_file = std::filesystem::path(*authority);
    }
    return options;
}

}  // namespace

void register_plugins(fw::AppBuilder& builder) {
    // The plugins are chained in one expression, so the registration order is fixed as written.
    builder.plugin(std::make_unique<fw::ShellPlugin>())
        .plugin(std::make_unique<fw::NotificationPlugin>())
        .plugin(std::make_unique<fw::plugins::GlobalShortcutPlugin>())
        .plugin(std::make_unique<fw::UpdaterPlugin>(update_plugin_options()));
}

}  // namespace desktop
