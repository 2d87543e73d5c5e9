#include "desktop/head_tracking.hpp"

namespace desktop {

std::string_view head_tracking_status_text(HeadTrackingStatus status) {
    switch (status) {
        case HeadTrackingStatus::Denied:
            return "denied";
        case HeadTrackingStatus::Available:
            return "available";
        case HeadTrackingStatus::Unsupported:
        default:
            return "unsupported";
    }
}

void stop_head_tracking() {
    auto guard = HEAD_TRACKING.lock();
    if (guard.broken()) {
        return;
    }
    guard->reset();  // the session's destruction runs while the lock is held
}

}  // namespace desktop
