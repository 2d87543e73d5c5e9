#pragma once

#include <optional>
#include <vector>

#include "app_audio/platform.hpp"

namespace app_audio::win {

// Every process of a Toolhelp snapshot (id, parent id, executable name in UTF-8), in snapshot order.
// std::nullopt when the snapshot cannot be taken or its first entry cannot be read.
std::optional<std::vector<ProcessEntry>> take_process_snapshot();

}  // namespace app_audio::win
