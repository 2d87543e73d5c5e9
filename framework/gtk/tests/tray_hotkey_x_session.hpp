#pragma once

// Test support for the tray and hot-key tests: an Xvfb of this test process (the end-to-end support's) with
// GTK initialised on it, and bounded waits that keep the GLib main loop running. Child processes are the
// end-to-end support's too: always ended and reaped.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.hpp"

namespace fw::test {

// Runs the GLib main loop until done() holds or the time-out passes; returns done().
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the main loop for a while (a key held down, a pointer resting): the time is the scenario itself.
inline void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

// Runs a command to its end while the main loop keeps running (xdotool talks to windows of this process).
// The exit code, or -1 after the time-out.
inline int run_pumping(const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    e2e::Process child(argv);
    if (!pump_until([&] { return child.wait_exit(std::chrono::milliseconds(0)).has_value(); }, timeout)) {
        return -1;
    }
    return *child.wait_exit(std::chrono::milliseconds(0));
}

// The X server of this test process: an Xvfb on a free display, started on first use, with GTK initialised
// on it and DISPLAY set for child processes. Ends with the process.
inline const std::string& x_display() {
    static std::unique_ptr<e2e::Xvfb> server;
    static const std::string name = [] {
        if (GdkDisplay* existing = gdk_display_get_default()) {
            return std::string(gdk_display_get_name(existing));
        }
        server = std::make_unique<e2e::Xvfb>();
        const std::string& display = server->name();
        setenv("DISPLAY", display.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("GTK cannot open display " + display);
        }
        return display;
    }();
    return name;
}

}  // namespace fw::test
