#include "desktop/handlers.hpp"
#include "desktop/prepare_shell.hpp"

namespace desktop {

void register_toggle_mute_shortcut(const fw::AppHandle& app) {
    (void)app;
}

}  // namespace desktop
