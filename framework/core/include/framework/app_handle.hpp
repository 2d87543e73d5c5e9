#pragma once

// The application handle: copyable, usable from any thread. Everything that must happen on the event-loop
// thread is posted there; emits from other threads reach the web views through the event loop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/document.hpp"
#include "framework/image.hpp"
#include "framework/unit.hpp"
#include "framework/window.hpp"

namespace fw {

class Plugin;
struct EventStream;

// Identity of the application as the `app` commands answer it.
struct PackageInfo {
    std::string identifier;
    std::string name;
    std::string version;
};

class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<detail::AppState> state);

    // Emits the event to every web view: each listener of that name receives the payload, in the document
    // that registered it, while that document is local content. Fails only for an invalid event name (see
    // event.hpp). From another thread the event goes through the event loop.
    Status emit(std::string_view event, const nlohmann::json& payload) const;
    // Emits to the web views whose label or window label equals target.
    Status emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) const;
    // Emits one event of a stream to every web view, with its backlog bounded in each document (see
    // EventStream in event.hpp); size is what the event counts for in a drop report (bytes of the emitter's
    // own data, say). Fails only for an invalid event name.
    Status emit_stream(const EventStream& stream, const nlohmann::json& payload, std::uint64_t size) const;

    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;
    std::optional<Webview> get_webview(std::string_view label) const;

    // Orderly exit: hides every window, runs the plugins' exit clean-up and ends the process with the code,
    // without destroying any window (no Destroyed events). From another thread the request goes through the
    // event loop; when the loop does not run, the process ends at once from the calling thread.
    [[noreturn]] void exit(int code) const;
    // Starts the program again (same executable, same arguments), then exits with code 0.
    [[noreturn]] void restart() const;
    // The clean-up step of an exit without the exit: runs every plugin's exit clean-up on the calling thread.
    // For code that ends the process itself right after (the update plugin's installer hand-off).
    void cleanup_before_exit() const;

    // The folder that holds the executable.
    std::filesystem::path resource_dir() const;
    const std::optional<Image>& default_window_icon() const;
    const PackageInfo& package_info() const;
    std::string toolkit_version() const;

    // Runs fn on the event-loop thread: at once when called there, else posted (returns before fn runs).
    void run_on_main(std::function<void()> fn) const;
    bool on_main_thread() const;

    // Calls a page callback (an id from the page API's transformCallback) in the document that registered it.
    // Ignored when that document has ended.
    void call_page_callback(DocumentId document, std::uint32_t callback_id,
                            const nlohmann::json& payload) const;

    // Keeps the object alive as long as the application: until the App is destroyed, or the process ends.
    void keep(std::shared_ptr<void> object) const;

    // The registered plugin with that name, or null. plugin<T>() casts to the plugin's type.
    Plugin* find_plugin(std::string_view name) const;
    template <typename T>
    T* plugin(std::string_view name) const {
        return dynamic_cast<T*>(find_plugin(name));
    }

    const std::shared_ptr<detail::AppState>& state() const { return state_; }

  private:
    std::shared_ptr<detail::AppState> state_;
};

}  // namespace fw
