#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "desktop/broken_mark_mutex.hpp"

namespace desktop {
namespace {

TEST(BrokenMarkMutex, MarkedOnlyWhenReleasedDuringUnwinding) {
    BrokenMarkMutex<std::string> lock("start");
    {
        auto guard = lock.lock();
        EXPECT_FALSE(guard.broken());
        *guard = "written";
    }
    EXPECT_FALSE(lock.is_broken());

    // A guard taken and released inside a catch block (an exception in flight but not unwinding this guard)
    // leaves the lock unmarked.
    try {
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
        auto guard = lock.lock();
        EXPECT_FALSE(guard.broken());
    }
    EXPECT_FALSE(lock.is_broken());

    EXPECT_THROW(
        {
            auto guard = lock.lock();
            *guard = "half";
            throw std::runtime_error("holder fails");
        },
        std::runtime_error);
    EXPECT_TRUE(lock.is_broken());

    // The mark stays; the value stays reachable.
    auto guard = lock.lock();
    EXPECT_TRUE(guard.broken());
    EXPECT_EQ(*guard, "half");
}

}  // namespace
}  // namespace desktop
