#pragma once

#include <optional>
#include <vector>

#include "app_audio/platform.hpp"

namespace app_audio::win {

// Every audio session that could be read on the active playback endpoints (Core Audio session enumeration),
// with its owner, state (expired when it cannot be read) and system-sounds mark. A failing call leaves out
// its endpoint or session, and so does a session whose owner cannot be read. std::nullopt when the device
// enumerator cannot be created or the endpoints cannot be enumerated. Runs in the caller's COM apartment.
std::optional<std::vector<AudioSession>> enumerate_audio_sessions();

}  // namespace app_audio::win
