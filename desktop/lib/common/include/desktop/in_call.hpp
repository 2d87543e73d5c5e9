#pragma once

#include <atomic>

namespace desktop {

// Whether the page says a call is in progress. Written by the page command set_in_call, read by the update
// thread before it installs an update by itself. False at every program start.
inline std::atomic<bool> IN_CALL{false};

}  // namespace desktop
