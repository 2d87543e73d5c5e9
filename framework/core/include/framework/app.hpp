#pragma once

// Building and running the application.
//
//   fw::AppBuilder builder;                       // defaults: every command declined, no page-load handler,
//   builder.plugin(std::make_unique<MyPlugin>())  //   a setup hook that does nothing, no window-event
//   handler
//       .invoke_handler(dispatch)                 // replaces
//       .on_page_load(page_load)                  // replaces
//       .setup(prepare)                           // replaces
//       .on_window_event(window_event);           // appends
//   fw::Result<fw::App> app = std::move(builder).build(std::move(context));
//   app->run();                                   // never returns
//
// run() starts the event loop on the calling thread; once it is ready the windows of the context are created,
// then the setup hook runs once. A window that cannot be created or a setup hook error is an unrecoverable
// failure: "Failed to setup app: " + the error text, where a hook error's text is
// "error encountered during setup hook: " + the hook's own text.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_handle.hpp"
#include "framework/image.hpp"
#include "framework/invoke.hpp"
#include "framework/plugin.hpp"
#include "framework/unit.hpp"
#include "framework/window.hpp"

namespace fw {

class AccessAuthority;
class Backend;

// One window with its web view, as the application creates it at start.
struct WindowSpec {
    std::string label = "main";
    std::string title;
    std::string url;  // empty: the context's start URL
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool resizable = true;
    bool center = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool maximized = false;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
};

// What the framework needs from the program to build the application. The framework owns it for the life of
// the program.
struct Context {
    PackageInfo package;                         // identifier, product name, version
    std::string start_url;                       // where windows without their own URL start
    std::vector<WindowSpec> windows;             // created in this order when the event loop is ready
    std::shared_ptr<AccessAuthority> authority;  // consulted for every page command; required
    std::vector<std::string_view> page_scripts;  // injected into every frame of every page, in order
    std::optional<Image> default_window_icon;
    bool ephemeral_web_data = false;  // test programs: the web views keep no data on disk
    bool developer_tools = false;     // the web views offer the web inspector (builds for development)
    nlohmann::json plugin_config = nlohmann::json::object();  // plugin name -> its configuration entry
};

// fn(invoke) -> handled. Receives every own (non-plugin) command that passed the check.
using CommandHandler = std::function<bool(Invoke)>;
using PageLoadHandler = std::function<void(const Webview&, const PageLoadEvent&)>;
using SetupHook = std::function<Status(AppHandle&)>;
using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;

class App;

class AppBuilder {
  public:
    AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;
    AppBuilder& operator=(AppBuilder&&) noexcept;
    ~AppBuilder();

    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& on_page_load(PageLoadHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Registers the built-in plugins, initialises every plugin with its configuration entry and prepares the
    // event loop of the backend. Errors: "no access authority", "plugin {name} is registered twice",
    // "plugin {name} failed to initialise: {text}", or the backend's own.
    Result<App> build(Context context, std::unique_ptr<Backend> backend) &&;
    // The same with this platform's backend (defined by the backend library, e.g. framework_gtk).
    Result<App> build(Context context) &&;

    // What is registered (for inspection).
    std::size_t plugin_count() const;
    bool has_page_load_handler() const;
    std::size_t window_event_handler_count() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

class App {
  public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;
    // Runs the event loop on the calling thread for the rest of the process's life.
    [[noreturn]] void run();

  private:
    friend class AppBuilder;
    explicit App(std::shared_ptr<detail::AppState> state);
    std::shared_ptr<detail::AppState> state_;
};

}  // namespace fw
