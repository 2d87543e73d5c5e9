#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "framework/image.hpp"

namespace {

// The program's icon is 32x32 at 32 bits a pixel with every alpha byte zero; its AND mask leaves a frame two
// pixels wide transparent. Inside the frame the colour is (8x, 8y, 0x5A).
TEST(IconWithoutAlpha, TakesItsTransparencyFromTheMask) {
    const auto icon = fw::load_default_window_icon();
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->width, 32u);
    ASSERT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const std::uint8_t* pixel = &icon->rgba[(static_cast<std::size_t>(y) * 32 + x) * 4];
            const bool frame = x < 2 || y < 2 || x >= 30 || y >= 30;
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            if (frame) {
                EXPECT_EQ(pixel[3], 0);
            } else {
                EXPECT_EQ(pixel[0], 8 * x);
                EXPECT_EQ(pixel[1], 8 * y);
                EXPECT_EQ(pixel[2], 0x5A);
                EXPECT_EQ(pixel[3], 255);
            }
        }
    }
}

}  // namespace
