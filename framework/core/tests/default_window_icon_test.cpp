#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "framework/image.hpp"

namespace {

std::uint8_t alpha_at(const fw::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// The program's icon: a rounded square, so its corners are transparent and its middle is opaque, with
// anti-aliased edges in between.
TEST(DefaultWindowIcon, IsTheProgramIconAt32PixelsWithRealAlpha) {
    const auto icon = fw::load_default_window_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);

    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
        EXPECT_EQ(alpha_at(*icon, x, y), 0) << "corner " << x << "," << y;
    }
    EXPECT_EQ(alpha_at(*icon, 16, 16), 255);
    std::size_t partly_transparent = 0;
    for (std::size_t i = 3; i < icon->rgba.size(); i += 4) {
        partly_transparent += icon->rgba[i] != 0 && icon->rgba[i] != 255;
    }
    EXPECT_GT(partly_transparent, 0u);
}

}  // namespace
