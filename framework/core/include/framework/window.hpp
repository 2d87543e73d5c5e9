#pragma once

// Windows and their web views as the application sees them. A Window is a cheap handle (the label and the
// application); it stays valid after the window is gone, and its operations then fail with
// "window {label} not found". Operations may be called from any thread: on the event-loop thread they run at
// once, elsewhere commands are posted to the event loop and queries wait for it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/unit.hpp"
#include "framework/window_state.hpp"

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

    // Geometry and state flags, read from the window system now.
    Result<WindowState> state() const;
    Result<Theme> theme() const;
    // The monitors of the window's screen, the primary one, and the one that holds most of the window.
    Result<std::vector<Monitor>> monitors() const;
    Result<std::optional<Monitor>> primary_monitor() const;
    Result<std::optional<Monitor>> current_monitor() const;
    Result<PhysicalPosition> cursor_position() const;
    Status set_fullscreen(bool fullscreen) const;
    // Maximizes the window, or restores it when it is maximized.
    Status toggle_maximize() const;
    // Starts a move of the window by the window manager from the pointer's current button press; fails when
    // no mouse button is down.
    Status start_dragging() const;
    // Opens or closes the web inspector of the window's web view when the application enables developer
    // tools; otherwise does nothing.
    Status toggle_devtools() const;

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
        CloseRequested,      // the user (or close()) asks to close; prevent_close() keeps the window
        Destroyed,           // the window is gone
        Focused,             // focus gained or lost: focused()
        Resized,             // width()/height(): the new inner size
        Moved,               // x()/y(): the new position
        ScaleFactorChanged,  // scale_factor(), width()/height()
        ThemeChanged,        // theme()
    };

    explicit WindowEvent(Kind kind) : kind_(kind) {}
    static WindowEvent focus(bool gained) {
        WindowEvent event(Kind::Focused);
        event.focused_ = gained;
        return event;
    }
    // The new inner size, in physical pixels.
    static WindowEvent resized(int width, int height) {
        WindowEvent event(Kind::Resized);
        event.width_ = width;
        event.height_ = height;
        return event;
    }
    // The new position of the client area, in physical pixels.
    static WindowEvent moved(int x, int y) {
        WindowEvent event(Kind::Moved);
        event.x_ = x;
        event.y_ = y;
        return event;
    }
    // The new scale factor with the inner size it gives, in physical pixels.
    static WindowEvent scale_factor_changed(double scale_factor, int width, int height) {
        WindowEvent event(Kind::ScaleFactorChanged);
        event.scale_factor_ = scale_factor;
        event.width_ = width;
        event.height_ = height;
        return event;
    }
    static WindowEvent theme_changed(Theme theme) {
        WindowEvent event(Kind::ThemeChanged);
        event.theme_ = theme;
        return event;
    }

    Kind kind() const { return kind_; }
    // Only a CloseRequested event can be prevented.
    void prevent_close() { close_prevented_ = kind_ == Kind::CloseRequested; }
    bool close_prevented() const { return close_prevented_; }
    bool focused() const { return focused_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int x() const { return x_; }
    int y() const { return y_; }
    double scale_factor() const { return scale_factor_; }
    Theme theme() const { return theme_; }

  private:
    Kind kind_;
    bool close_prevented_ = false;
    bool focused_ = false;
    int width_ = 0;
    int height_ = 0;
    int x_ = 0;
    int y_ = 0;
    double scale_factor_ = 1.0;
    Theme theme_ = Theme::Light;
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
