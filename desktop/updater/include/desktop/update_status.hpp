#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/broken_mark_mutex.hpp"

namespace desktop {

// The four status words of the update manager.
namespace update_status {
inline constexpr std::string_view idle = "idle";
inline constexpr std::string_view downloading = "downloading";
inline constexpr std::string_view ready = "ready";
inline constexpr std::string_view error = "error";
}  // namespace update_status

// What the update manager is doing. status always refers to one of the constants above.
struct UpdatePayload {
    std::string_view status = update_status::idle;
    std::optional<std::string> version;

    bool operator==(const UpdatePayload&) const = default;
};

// Compact JSON: {"status":"..."} or {"status":"...","version":"..."}; the version member is left out when
// absent.
std::string update_payload_json(const UpdatePayload& payload);

// The process-wide update status, "idle" without a version at start.
inline BrokenMarkMutex<UpdatePayload> UPDATE_STATUS;

// A copy of the status; "idle" without a version when the lock is broken.
UpdatePayload get_update_status();

// Stores the status unless the lock is broken, and hands back the payload to announce (the values given,
// stored or not). The announcement itself is the caller's.
UpdatePayload store_update_status(std::string_view status, std::optional<std::string> version);

}  // namespace desktop
