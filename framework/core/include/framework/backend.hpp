#pragma once

// The platform interface of the framework: one event loop, native windows each holding one web view. The
// Linux backend (framework/gtk) implements it with GTK and WebKitGTK; tests use a scripted one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/image.hpp"
#include "framework/invoke.hpp"
#include "framework/unit.hpp"
#include "framework/window.hpp"

namespace fw {

// One command message as the page-side bridge delivered it to native code.
struct PageMessage {
    std::string webview_label;
    // The URL of the frame that sent the message, as the engine's isolated page bridge read it: never a value
    // the page wrote.
    std::string frame_url;
    // The page key that the bridge sent with the message.
    std::string page_key;
    // The page's request, JSON: {"cmd": text, "args": value} or {"cmd": text, "bytes": [0..255, ...]}.
    std::string body;
};

// Called by the backend on the event-loop thread.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual void window_event(const std::string& label, WindowEvent& event) = 0;
    virtual void page_load(const std::string& label, const PageLoadEvent& event) = 0;
    virtual void page_message(PageMessage message, std::unique_ptr<ReplySink> reply) = 0;
};

// A native window with its web view. Called on the event-loop thread only.
class NativeWindow {
  public:
    virtual ~NativeWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_focused() const = 0;
    virtual std::string title() const = 0;
    virtual std::string url() const = 0;
    virtual void navigate(const std::string& url) = 0;
    // A close request, as the window's close button sends it.
    virtual void request_close() = 0;
    // Destroys the native window; the backend reports Destroyed.
    virtual void destroy() = 0;
    // Runs a script in the page's main world, main frame; the result is ignored.
    virtual void evaluate_script(const std::string& script) = 0;
};

// What every web view gets.
struct WebviewSetup {
    std::vector<std::string_view> page_scripts;
    std::string page_key;              // the per-run page key the bridge sends with every message
    std::string app_identifier;        // names the web view's data folder
    std::optional<Image> window_icon;  // the application's default window icon, if any
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Runs the event loop on the calling thread; on_ready runs once on it when the loop is ready. Does not
    // return: the process ends from inside the loop.
    [[noreturn]] virtual void run(std::function<void()> on_ready) = 0;
    // Runs task on the event-loop thread. Safe from any thread; false when the loop no longer takes tasks.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool on_main_thread() const = 0;
    virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec,
                                                                const std::string& url,
                                                                const WebviewSetup& setup,
                                                                WindowHost& host) = 0;
    // The web-view engine's version text.
    virtual std::string toolkit_version() const = 0;
};

// This platform's backend (defined by the backend library that is linked in, as is
// AppBuilder::build(Context)).
std::unique_ptr<Backend> make_platform_backend();

}  // namespace fw
