#include "desktop/updater.hpp"

#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/task.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds cycle_pause{14400};

// Builds the updater from the configuration. This build carries no network updater, so there is nothing
// to check with and every cycle ends here, silently, as the cycle does for an updater that cannot be built.
bool updater_available() {
    return false;
}

[[noreturn]] void update_check_loop(const fw::AppHandle& app, std::chrono::steady_clock::time_point started) {
    for (;;) {
        fw::block_on_task([&app, started] { run_update_cycle(app, started); });
        std::this_thread::sleep_for(cycle_pause);
    }
}

}  // namespace

void set_update_status(const fw::AppHandle& app, std::string_view status,
                       std::optional<std::string> version) {
    const UpdatePayload announced = store_update_status(status, std::move(version));
    (void)app.emit("quibly:update", nlohmann::json::parse(update_payload_json(announced)));
}

void start_updater(const fw::AppHandle& app) {
    fw::AppHandle handle = app;
    const auto started = std::chrono::steady_clock::now();
    fw::spawn_thread([handle, started] { update_check_loop(handle, started); });
}

void run_update_cycle(const fw::AppHandle& app, std::chrono::steady_clock::time_point updater_started) {
    (void)app;
    (void)updater_started;
    {
        auto pending = PENDING_UPDATE.lock();
        if (pending.broken() || pending->has_value()) {
            return;
        }
    }
    if (!updater_available()) {
        return;
    }
}

void install_pending_update(const fw::AppHandle& app) {
    std::optional<PendingUpdate> update;
    {
        auto pending = PENDING_UPDATE.lock();
        if (pending.broken()) {
            return;
        }
        update.swap(*pending);
    }
    if (!update) {
        return;
    }
    // Only a cycle with a network updater stores a pending update; without one there is no installer.
    std::cerr << "update install failed: no installer in this build\n";
    set_update_status(app, update_status::error, std::nullopt);
}

void update_install(const fw::AppHandle& app) {
    install_pending_update(app);
}

}  // namespace desktop
