#pragma once

#include <memory>
#include <string_view>

#include "desktop/broken_mark_mutex.hpp"

namespace desktop {

// What the page learns of head tracking. Only Unsupported is ever answered.
enum class HeadTrackingStatus { Unsupported = 0, Denied = 1, Available = 2 };

// The JSON string of a status: "unsupported", "denied" or "available".
std::string_view head_tracking_status_text(HeadTrackingStatus status);

// A running head-tracking session; destroying it stops it.
class HeadTrackingSession {
  public:
    virtual ~HeadTrackingSession() = default;
};

// The running head-tracking session, if any. Nothing in this program starts one.
inline BrokenMarkMutex<std::unique_ptr<HeadTrackingSession>> HEAD_TRACKING;

// Destroys the running session under the lock; a broken lock leaves the slot as it is.
void stop_head_tracking();

}  // namespace desktop
