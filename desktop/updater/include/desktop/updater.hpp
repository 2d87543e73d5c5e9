#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/broken_mark_mutex.hpp"
#include "desktop/update_status.hpp"
#include "framework/app_handle.hpp"
#include "framework/plugins/updater.hpp"

namespace desktop {

// A downloaded release waiting to be installed: the update plugin's record of it and the package bytes, whose
// signature has been verified once.
struct PendingUpdate {
    fw::Update update;
    std::vector<std::uint8_t> package;
};

// The one pending update, at most one.
inline BrokenMarkMutex<std::optional<PendingUpdate>> PENDING_UPDATE;

// The update thread's clock and pause: the steady clock and a real sleep in the program; tests give their
// own.
struct UpdateTimer {
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::function<void(std::chrono::seconds)> pause = [](std::chrono::seconds duration) {
        std::this_thread::sleep_for(duration);
    };
};

// The pause between the end of one cycle and the start of the next.
inline constexpr std::chrono::seconds update_cycle_pause{14400};

// Stores the status (unless its lock is broken) and emits "quibly:update" with the values given.
void set_update_status(const fw::AppHandle& app, std::string_view status, std::optional<std::string> version);

// Starts the detached update thread: one cycle at once, then one every 14400 s after the previous one ended.
void start_updater(const fw::AppHandle& app);

// The update thread's body: forever one cycle on the task runtime, then the pause. Returns only by an
// exception out of the timer's pause (tests end it so).
[[noreturn]] void update_check_loop(const fw::AppHandle& app,
                                    std::chrono::steady_clock::time_point updater_started,
                                    const UpdateTimer& timer = {});

// One update cycle: check, download, keep the update pending, announce each step, and install at once when
// the download finished within the first minute after updater_started and no call is in progress.
void run_update_cycle(const fw::AppHandle& app, std::chrono::steady_clock::time_point updater_started,
                      const UpdateTimer& timer = {});

// Takes the pending update out and installs it. Returns only when nothing was pending or the installation
// failed.
void install_pending_update(const fw::AppHandle& app);

// The page command's body.
void update_install(const fw::AppHandle& app);

}  // namespace desktop
