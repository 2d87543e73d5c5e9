#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/capture_session.hpp"
#include "desktop/capture_start.hpp"
#include "framework/app_handle.hpp"

namespace desktop {

// The capture program in the application's resource folder, when it is there.
std::optional<std::filesystem::path> helper_path(const fw::AppHandle& app);

// The page command's body, run as a task on the task runtime: stops any running capture, then starts the
// capture program for the page, whose sound reaches every web view as "app-audio:pcm" events. answer gets
// true when the capture program runs and reported ready within 4 seconds.
void app_audio_start(const fw::AppHandle& app, std::optional<std::string> window_id, StartAnswer answer);

}  // namespace desktop
