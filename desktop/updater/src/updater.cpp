/*
 * Runs the background update cycle: check for a release, download it, keep it as the single
 * pending update, and announce each step by storing the status and emitting it to pages.
 * install_pending_update serves both the cycle's early install and the page command. It takes the
 * update out under the lock before installing it. While an update is pending, later cycles return
 * at once, so at most one downloaded package is held until it is installed.
 */
#include "desktop/updater.hpp"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/in_call.hpp"
#include "framework/task.hpp"

namespace desktop {
namespace {

// One line on standard error, written at once.
void write_line(const std::string& prefix, const std::string& text) {
    const std::string line = prefix + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Gives nothing when the updater plugin is missing or cannot build an updater, and the cycle then
// ends quietly.
std::optional<fw::Updater> build_updater(const fw::AppHandle& app) {
    const auto* plugin = app.plugin<fw::UpdaterPlugin>("updater");
    if (plugin == nullptr) {
        return std::nullopt;
    }
    fw::Result<fw::Updater> updater = plugin->build_updater(app);
    if (!updater) {
        return std::nullopt;
    }
    return std::move(*updater);
}

}  // namespace

void set_update_status(const fw::AppHandle& app, std::string_view status,
                       std::optional<std::string> version) {
    // The emitted value is parsed from update_payload_json, so version is left out rather than
    // null when none is given.
    const UpdatePayload announced = store_update_status(status, std::move(version));
    (void)app.emit("quibly:update", nlohmann::json::parse(update_payload_json(announced)));
}

void start_updater(const fw::AppHandle& app) {
    fw::AppHandle handle = app;
    // Taken before the thread starts, so the one-minute install window counts from this call.
    const auto started = std::chrono::steady_clock::now();
    fw::spawn_thread([handle, started] { update_check_loop(handle, started); });
}

void update_check_loop(const fw::AppHandle& app, std::chrono::steady_clock::time_point updater_started,
                       const UpdateTimer& timer) {
    for (;;) {
        // The cycle's requests block for as long as the network takes: they run on the blocking pool, so that
        // no worker of the command tasks is held meanwhile.
        fw::block_on(fw::spawn_blocking(
            [&app, updater_started, &timer] { run_update_cycle(app, updater_started, timer); }));
        timer.pause(update_cycle_pause);
    }
}

void run_update_cycle(const fw::AppHandle& app, std::chrono::steady_clock::time_point updater_started,
                      const UpdateTimer& timer) {
    {
        auto pending = PENDING_UPDATE.lock();
        // A pending update, or a broken lock, skips the whole cycle: nothing is checked or
        // downloaded again.
        if (pending.broken() || pending->has_value()) {
            return;
        }
    }
    const std::optional<fw::Updater> updater = build_updater(app);
    if (!updater) {
        return;
    }
    fw::Result<std::optional<fw::Update>> checked = updater->check();
    if (!checked) {
        write_line("update check failed: ", checked.error().message);
        return;
    }
    // No update was found: the status is left as it was.
    if (!*checked) {
        return;
    }
    fw::Update update = std::move(**checked);
    const std::string version = update.version;
    set_update_status(app, update_status::downloading, version);

    fw::Result<std::vector<std::uint8_t>> package = update.download();
    if (!package) {
        write_line("update download failed: ", package.error().message);
        set_update_status(app, update_status::error, std::nullopt);
        return;
    }
    {
        auto pending = PENDING_UPDATE.lock();
        if (!pending.broken()) {
            *pending = PendingUpdate{std::move(update), std::move(*package)};
        }
    }
    set_update_status(app, update_status::ready, version);

    // duration_cast truncates, so 59.9 s counts as 59 and still installs, while 60 s does not.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(timer.now() - updater_started);
    if (elapsed.count() <= 59 && !IN_CALL.load(std::memory_order_seq_cst)) {
        install_pending_update(app);
    }
}

void install_pending_update(const fw::AppHandle& app) {
    std::optional<PendingUpdate> taken;
    {
        auto pending = PENDING_UPDATE.lock();
        if (pending.broken()) {
            return;
        }
        // Swapping with the empty local takes the update out while the lock is held, and the
        // install runs after the lock is released.
        taken.swap(*pending);
    }
    if (!taken) {
        return;
    }
    fw::Status installed = taken->update.install(taken->package);
    taken->package = {};
    if (installed) {
        app.restart();
    }
    write_line("update install failed: ", installed.error().message);
    set_update_status(app, update_status::error, std::nullopt);
}

void update_install(const fw::AppHandle& app) {
    install_pending_update(app);
}

}  // namespace desktop
