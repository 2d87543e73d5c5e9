#pragma once

// Windows and their web views as the application sees them. A Window is a cheap handle (the label and the
// application); it stays valid after the window is gone, and its operations then fail with
// "window {label} not found". Operations may be called from any thread: on the event-loop thread they run at
// once, elsewhere commands are posted to the event loop and queries wait for it.

#include <memory>
#include <string>

#include "framework/unit.hpp"

namespace fw {

namespace detail {
struct AppState;
}

class Window {
  public:
    Window(std::shared_ptr<detail::AppState> app, std::string label);

    const std::string& label() const { return label_; }

    Status show() const;
    Status hide() const;
    Status set_focus() const;
    // The window system's visibility: a minimised window counts as visible.
    Result<bool> is_visible() const;
    Result<bool> is_focused() const;
    Result<std::string> title() const;
    // The URL the web view shows now.
    Result<std::string> url() const;
    Status navigate(const std::string& url) const;
    // Asks the window to close as the close button does (a close request the handlers may prevent).
    Status close() const;
    // Destroys the window without a close request.
    Status destroy() const;

  private:
    std::shared_ptr<detail::AppState> app_;
    std::string label_;
};

// The web view of a window. In this framework every window holds exactly one web view with the same label.
class Webview {
  public:
    Webview(std::shared_ptr<detail::AppState> app, std::string label);

    const std::string& label() const { return label_; }
    Window window() const { return Window(app_, label_); }
    Result<std::string> url() const { return window().url(); }
    Status navigate(const std::string& url) const { return window().navigate(url); }

  private:
    std::shared_ptr<detail::AppState> app_;
    std::string label_;
};

class WindowEvent {
  public:
    enum class Kind {
        CloseRequested,  // the user (or close()) asks to close; prevent_close() keeps the window
        Destroyed,       // the window is gone
        Focused,         // focus gained or lost: focused()
        Resized,         // width()/height(): the new inner size
        Moved,
        ScaleFactorChanged,
        ThemeChanged,
    };

    explicit WindowEvent(Kind kind) : kind_(kind) {}
    static WindowEvent focus(bool gained) {
        WindowEvent event(Kind::Focused);
        event.focused_ = gained;
        return event;
    }
    static WindowEvent resized(int width, int height) {
        WindowEvent event(Kind::Resized);
        event.width_ = width;
        event.height_ = height;
        return event;
    }

    Kind kind() const { return kind_; }
    // Only a CloseRequested event can be prevented.
    void prevent_close() { close_prevented_ = kind_ == Kind::CloseRequested; }
    bool close_prevented() const { return close_prevented_; }
    bool focused() const { return focused_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    Kind kind_;
    bool close_prevented_ = false;
    bool focused_ = false;
    int width_ = 0;
    int height_ = 0;
};

// Started: a new document has replaced the web view's page (the engine committed it); Finished: its load has
// completed. A navigation that never replaces the page (an answer without content, a download, a cancelled
// load) raises neither.
struct PageLoadEvent {
    enum class Kind { Started, Finished };
    Kind kind;
    std::string url;
};

}  // namespace fw
