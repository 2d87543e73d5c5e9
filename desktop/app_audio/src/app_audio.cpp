#include "desktop/app_audio.hpp"

#include <utility>

namespace desktop {

std::optional<std::filesystem::path> helper_path(const fw::AppHandle& app) {
    return helper_path_in(app.resource_dir());
}

void app_audio_start(const fw::AppHandle& app, std::optional<std::string> window_id, StartAnswer answer) {
    PcmEmitter emit = [app](const std::string& base64) { (void)app.emit("app-audio:pcm", base64); };
    start_capture(app.resource_dir(), window_id, std::move(emit), std::move(answer));
}

}  // namespace desktop
