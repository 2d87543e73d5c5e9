#include "desktop/plugins.hpp"

#include <memory>

#include "framework/plugins/global_shortcut.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/plugins/updater.hpp"

namespace desktop {

void register_plugins(fw::AppBuilder& builder) {
    builder.plugin(std::make_unique<fw::ShellPlugin>())
        .plugin(std::make_unique<fw::NotificationPlugin>())
        .plugin(std::make_unique<fw::plugins::GlobalShortcutPlugin>())
        .plugin(std::make_unique<fw::UpdaterPlugin>());
}

}  // namespace desktop
