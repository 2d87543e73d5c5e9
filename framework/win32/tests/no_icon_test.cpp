#include <gtest/gtest.h>

#include "framework/image.hpp"

namespace {

// This program carries no icon resource at all.
TEST(MissingIcon, GivesNoDefaultWindowIcon) {
    EXPECT_FALSE(fw::load_default_window_icon().has_value());
}

}  // namespace
