/*
 * Registers the global toggle-mute shortcut. Parsing the fixed accelerator or finding no
 * global-shortcut plugin is treated as a program failure, while the system refusing the
 * combination is not. The callback ignores its own arguments and uses a stored application handle.
 */
#include "desktop/handlers.hpp"
#include "desktop/prepare_shell.hpp"
#include "framework/accelerator.hpp"
#include "framework/failure.hpp"
#include "framework/plugins/global_shortcut.hpp"

namespace desktop {

namespace {
constexpr std::string_view toggle_mute_accelerator = "CommandOrControl+Shift+M";
}  // namespace

void register_toggle_mute_shortcut(const fw::AppHandle& app) {
    // The text is a constant, so a parse failure can only come from the program itself.
    const fw::Result<fw::Accelerator> shortcut = fw::parse_accelerator(toggle_mute_accelerator);
    if (!shortcut) {
        fw::fail("invalid accelerator " + std::string(toggle_mute_accelerator) + ": " +
                 shortcut.error().message);
    }
    // A copy is captured so the callback does not depend on the caller's reference.
    const fw::AppHandle handle = app;
    // The plugin must already be managed, which register_plugins arranges before setup runs.
    auto* plugin = app.plugin<fw::plugins::GlobalShortcutPlugin>(fw::plugins::GlobalShortcutPlugin::kName);
    if (plugin == nullptr) {
        fw::fail("the global-shortcut plugin's state was requested before it was managed");
    }
    // A refusal (another program holds the combination) leaves the program without the shortcut.
    (void)plugin->register_shortcut(shortcut.value(), [handle](const fw::AppHandle&, const fw::Accelerator&,
                                                               const fw::plugins::ShortcutEvent&) {
        // Every shortcut event goes through here, with no check of its kind or state.
        handle_toggle_mute_shortcut(handle);
    });
}

}  // namespace desktop
