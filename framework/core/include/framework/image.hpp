#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fw {

// RGBA pixels, four bytes a pixel, red first, rows from top to bottom.
struct Image {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The default window icon, taken from the program's own icon (the executable's icon resource on Windows,
// the icon compiled into the program elsewhere). Nullopt when it cannot be loaded.
std::optional<Image> load_default_window_icon();

}  // namespace fw
