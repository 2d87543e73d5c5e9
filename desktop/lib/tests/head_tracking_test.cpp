/*
 * Checks the head-tracking status words and how stop_head_tracking empties the process-wide
 * HEAD_TRACKING slot: it destroys a held session exactly once, and does nothing when the slot is
 * empty or its lock is broken.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "desktop/head_tracking.hpp"

namespace desktop {
namespace {

// Counts its destructions.
class RecordingSession final : public HeadTrackingSession {
  public:
    // Holds a reference to the caller's counter, so the counter must outlive the session.
    explicit RecordingSession(int& destroyed) : destroyed_(destroyed) {}
    ~RecordingSession() override { ++destroyed_; }

  private:
    int& destroyed_;
};

TEST(HeadTracking, StatusTexts) {
    EXPECT_EQ(head_tracking_status_text(HeadTrackingStatus::Unsupported), "unsupported");
    EXPECT_EQ(head_tracking_status_text(HeadTrackingStatus::Denied), "denied");
    EXPECT_EQ(head_tracking_status_text(HeadTrackingStatus::Available), "available");
}

TEST(HeadTracking, StopDestroysTheSessionOnce) {
    int destroyed = 0;
    *HEAD_TRACKING.lock() = std::make_unique<RecordingSession>(destroyed);
    stop_head_tracking();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(*HEAD_TRACKING.lock(), nullptr);
    stop_head_tracking();  // an empty slot stays empty
    EXPECT_EQ(destroyed, 1);
}

// The slot is process-wide: the broken case runs in a child process of its own.
TEST(HeadTrackingDeathTest, BrokenLockLeavesTheSlotAlone) {
    // Throwing while the guard is alive leaves the lock marked broken; the child exits 0 only when
    // the session was neither destroyed nor removed from the slot.
    EXPECT_EXIT(
        {
            int destroyed = 0;
            try {
                auto guard = HEAD_TRACKING.lock();
                *guard = std::make_unique<RecordingSession>(destroyed);
                throw std::runtime_error("holder fails");
            } catch (const std::runtime_error&) {
            }
            stop_head_tracking();
            const bool kept = destroyed == 0 && *HEAD_TRACKING.lock() != nullptr;
            std::exit(kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace desktop
