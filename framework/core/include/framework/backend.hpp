#pragma once

// The platform interface of the framework: one event loop, native windows each holding one web view. The
// Linux backend (framework/gtk) implements it with GTK and WebKitGTK; tests use a scripted one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/image.hpp"
#include "framework/invoke.hpp"
#include "framework/menu.hpp"
#include "framework/tray.hpp"
#include "framework/unit.hpp"
#include "framework/window.hpp"

namespace fw {

// A page's messages are bounded: a request together with the URL of its frame takes at most this many bytes.
// A backend's bridge refuses a longer request before it leaves the page (with request_too_large_text's text);
// the framework checks again.
inline constexpr std::size_t kMaxPageMessageBytes = 1024 * 1024;
// The requests of a web view that passed the check and are still being worked on take at most this many
// bytes together; a command beyond it is refused at once, unread (with requests_in_flight_text's text).
inline constexpr std::size_t kMaxPageBytesInFlight = 16 * 1024 * 1024;

// The longer texts of a page command, which the engine holds until the framework reads them: the frame's URL
// only where the check needs it, the request only for a command that passed the check. Read, and destroyed,
// on the event-loop thread only.
class PageCommandText {
  public:
    // A request's text where the engine put it, kept by its owner: read on any thread while the owner is
    // held.
    struct Request {
        std::shared_ptr<const void> owner;
        std::string_view text;
    };

    virtual ~PageCommandText() = default;
    virtual std::string frame_url() = 0;
    virtual Request request() = 0;
};

// How a backend pushes a document's events and page callbacks to it without waiting for its poll: it runs a
// script of the framework's (framework/push_script.hpp) in the page bridge's own world in the web view's
// top-level frame, where the page cannot reach it. Given with the Poll of a document of the top-level frame,
// by a backend that can do that. Used on the event-loop thread only.
class PagePush {
  public:
    virtual ~PagePush() = default;
    // Runs the script; done runs later on the event-loop thread (never inside run) with whether the script
    // ran and gave true, and the script back.
    virtual void run(std::string script, std::function<void(bool taken, std::string script)> done) = 0;
    // How many pushes may be on their way at once: with more than one, the next batch is already on its way
    // while the page takes one; what queues meanwhile goes with the next push that may leave.
    [[nodiscard]] virtual std::size_t max_on_their_way() const = 0;
};

// One message of a frame's page bridge, as the engine delivered it to native code. Every document in every
// frame has a bridge of its own, which the page cannot reach: the bridge draws the document's token when the
// document starts and reads the document's origin and URL itself, so none of them is a value the page wrote.
struct PageMessage {
    enum class Kind {
        Invoke,  // a page command: `command` and `text`; answered on the reply sink
        Check,   // a long page command's check, before its request is sent (`text` gives no request):
                 // resolved with null when the command would pass it, else answered as the command would be
        Poll,    // the document waits for its events and callbacks; answered with the next batch of them
                 // (with `push`: with one that was not taken)
        Detach,  // the document is going away (the page is hidden for good); no answer
    };
    Kind kind = Kind::Invoke;
    std::string webview_label;
    std::string document;      // the document's token
    std::string frame_origin;  // the document's origin as the engine serialises it; "null" when it is opaque
    std::string page_key;      // the page key that the bridge sent with the message
    std::string command;       // Invoke, Check: the command text the page sent
    // Invoke, Check: how long the frame's URL and the request are, as the bridge measured them (UTF-16 code
    // units, at most the bytes they take in UTF-8), and where they are read: the request is JSON, {"args":
    // value} or {"bytes": [0..255, ...]}.
    std::size_t frame_url_length = 0;
    std::size_t request_length = 0;
    std::unique_ptr<PageCommandText> text;
    // Poll: set for a document of the top-level frame when the backend can push to it (see PagePush).
    std::unique_ptr<PagePush> push;
};

// Called by the backend on the event-loop thread.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual void window_event(const std::string& label, WindowEvent& event) = 0;
    // Started when a new document has replaced the web view's page (the engine committed it), Finished when
    // that load has completed. A navigation that never replaces the page (an answer without content, a
    // download, a cancelled or failed load) reports nothing.
    virtual void page_load(const std::string& label, const PageLoadEvent& event) = 0;
    // Every document of the web view is gone without a new page (its content process ended).
    virtual void page_gone(const std::string& label) = 0;
    // A Poll's sink is answered later (resolve with a JSON array of messages, or drop when the document gets
    // none); a Detach's is dropped.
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
    // Pops up the menu over the window, at the position or else at the pointer; on_activate gets each item
    // activation on the event-loop thread. The result owns the open menu: letting it go closes the menu.
    virtual Result<std::shared_ptr<void>> popup_menu(const Menu& menu, std::optional<MenuPosition> at,
                                                     std::function<void(const MenuEvent&)> on_activate);

    // Window state and the screen it is on (see window_state.hpp).
    virtual WindowState state() const = 0;
    virtual Theme theme() const = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;
    virtual PhysicalPosition cursor_position() const = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void toggle_maximize() = 0;
    // A move drag by the window manager from the pointer's current button press; an error when no button is
    // down.
    virtual Status start_dragging() = 0;
    // Opens or closes the web inspector where developer tools are enabled (WebviewSetup), else nothing.
    virtual void toggle_devtools() = 0;
};

// What every web view gets.
struct WebviewSetup {
    std::vector<std::string_view> page_scripts;
    std::string page_key;              // the per-run page key the bridge sends with every message
    std::string app_identifier;        // names the web view's data folder
    bool ephemeral_web_data = false;   // true: no web data (cookies, storage, cache) is read or written
    bool developer_tools = false;      // true: the web view offers its web inspector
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

    // The pixels of a PNG or ICO image (the first bytes tell which), at most max_pixels of them. Safe on any
    // thread.
    virtual Result<Image> decode_image(const std::vector<std::uint8_t>& bytes,
                                       std::uint64_t max_pixels) const;
    // A tray icon in the desktop's notification area (see tray.hpp). Event-loop thread.
    virtual Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options);
};

// The text of an operation the platform does not have: "<what> is unsupported on this platform".
std::string unsupported_on_platform(std::string_view what);

// This platform's backend (defined by the backend library that is linked in, as is
// AppBuilder::build(Context)).
std::unique_ptr<Backend> make_platform_backend();

}  // namespace fw
