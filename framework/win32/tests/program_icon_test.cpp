#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/image.hpp"

namespace {

constexpr std::uint8_t kExpectedRgba[] = {
#include "default_window_icon_rgba.inc"
};

// At the default large-icon size of 32 pixels Windows picks the group's 32-pixel PNG unscaled, so every
// pixel, alpha included, equals the source image.
TEST(ProgramIcon, IsThe32PixelImageOfTheIconGroup) {
    const auto icon = fw::load_default_window_icon();
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->width, 32u);
    ASSERT_EQ(icon->height, 32u);
    const std::vector<std::uint8_t> expected(std::begin(kExpectedRgba), std::end(kExpectedRgba));
    EXPECT_EQ(icon->rgba, expected);
}

}  // namespace
