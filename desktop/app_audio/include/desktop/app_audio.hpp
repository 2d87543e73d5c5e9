#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/capture_session.hpp"
#include "framework/app_handle.hpp"

namespace desktop {

// The capture program in the application's resource folder, when it is there.
std::optional<std::filesystem::path> helper_path(const fw::AppHandle& app);

// The page command's body: stops any running capture, then starts the capture program for the page. True when
// the capture program runs and reported ready.
bool app_audio_start(const fw::AppHandle& app, std::optional<std::string> window_id);

}  // namespace desktop
