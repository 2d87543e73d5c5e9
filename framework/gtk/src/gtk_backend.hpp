/*
 * Declares the backend that makes GTK's main loop the framework's event loop and WebKitGTK views
 * its windows. It records the thread that built it, so calls from other threads can be refused or
 * redirected. One web context, made when the first window is created, is kept and reused by every
 * later window.
 */
#pragma once

// The GTK event loop as the framework's backend.

#include <webkit2/webkit2.h>

#include <atomic>
#include <thread>

#include "framework/backend.hpp"

namespace fw::gtk {

class GtkBackend final : public Backend {
  public:
    GtkBackend();
    ~GtkBackend() override;

    [[noreturn]] void run(std::function<void()> on_ready) override;
    bool post(std::function<void()> task) override;
    bool on_main_thread() const override;
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec, const std::string& url,
                                                        const WebviewSetup& setup, WindowHost& host) override;
    std::string toolkit_version() const override;
    Result<Image> decode_image(const std::vector<std::uint8_t>& bytes,
                               std::uint64_t max_pixels) const override;
    Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options) override;

  private:
    WebKitWebContext* context_for(const WebviewSetup& setup);

    // Thread that ran the constructor; on_main_thread compares the caller against it.
    std::thread::id main_thread_;
    WebKitWebContext* context_ = nullptr;  // shared by every web view; owned reference
};

}  // namespace fw::gtk
