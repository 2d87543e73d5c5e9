#include <gtest/gtest.h>

#include "framework/image.hpp"

namespace {

// The program's icon is a 1-bit black-and-white icon: it has no colour bitmap.
TEST(MonochromeIcon, GivesNoDefaultWindowIcon) {
    EXPECT_FALSE(fw::load_default_window_icon().has_value());
}

}  // namespace
