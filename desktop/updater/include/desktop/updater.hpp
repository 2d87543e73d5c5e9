#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/broken_mark_mutex.hpp"
#include "desktop/update_status.hpp"
#include "framework/app_handle.hpp"

namespace desktop {

// A downloaded release waiting to be installed: the announced version and the verified package bytes.
struct PendingUpdate {
    std::string version;
    std::vector<std::uint8_t> package;
};

// The one pending update, at most one.
inline BrokenMarkMutex<std::optional<PendingUpdate>> PENDING_UPDATE;

// Stores the status (unless its lock is broken) and emits "quibly:update" with the values given.
void set_update_status(const fw::AppHandle& app, std::string_view status, std::optional<std::string> version);

// Starts the detached update thread: one cycle at once, then one every 14400 s after the previous one ended.
void start_updater(const fw::AppHandle& app);

// One update cycle.
void run_update_cycle(const fw::AppHandle& app, std::chrono::steady_clock::time_point updater_started);

// Takes the pending update out and installs it. Returns only when nothing was pending or the installation
// failed.
void install_pending_update(const fw::AppHandle& app);

// The page command's body.
void update_install(const fw::AppHandle& app);

}  // namespace desktop
