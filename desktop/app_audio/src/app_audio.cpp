#include "desktop/app_audio.hpp"

#include <utility>

namespace desktop {
namespace {

std::optional<std::filesystem::path> resource_folder(const fw::AppHandle& app) {
    std::filesystem::path folder = app.resource_dir();
    if (folder.empty()) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> helper_path(const fw::AppHandle& app) {
    return helper_path_in(resource_folder(app));
}

void app_audio_start(const fw::AppHandle& app, std::optional<std::string> window_id, StartAnswer answer) {
    PcmEmitter emit = [app](const std::string& base64) { (void)app.emit("app-audio:pcm", base64); };
    start_capture(resource_folder(app), window_id, std::move(emit), std::move(answer));
}

}  // namespace desktop
