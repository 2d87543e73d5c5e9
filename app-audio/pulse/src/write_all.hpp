#pragma once

#include <cstddef>

namespace app_audio::pulse {

// Writes every byte to the descriptor, again after an interrupted write; false when the reader is gone or the
// write fails.
[[nodiscard]] bool write_all(int fd, const void* data, std::size_t bytes);

}  // namespace app_audio::pulse
