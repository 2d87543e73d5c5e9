#include "desktop/app_audio.hpp"

namespace desktop {

std::optional<std::filesystem::path> helper_path(const fw::AppHandle& app) {
    return helper_path_in(app.resource_dir());
}

bool app_audio_start(const fw::AppHandle& app, std::optional<std::string> window_id) {
    (void)window_id;  // chooses the capture program's arguments once it can be started
    stop_capture();
    const std::optional<std::filesystem::path> program = helper_path(app);
    if (!program) {
        return false;
    }
    // Starting the capture program with its pipes is not part of this build: the start ends as a failed
    // process creation does, with false.
    return false;
}

}  // namespace desktop
