#pragma once

// A GTK 3 window holding one WebKitGTK web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "framework/backend.hpp"
#include "gobject_ptr.hpp"

namespace fw::gtk {

class GtkBackend;

class GtkNativeWindow final : public NativeWindow {
  public:
    // Builds the window and its web view on the event-loop thread and starts loading url.
    GtkNativeWindow(GtkBackend& backend, const WindowSpec& spec, const std::string& url,
                    const WebviewSetup& setup, WindowHost& host, WebKitWebContext* context);
    ~GtkNativeWindow() override;

    void show() override;
    void hide() override;
    void focus() override;
    bool is_visible() const override;
    bool is_focused() const override;
    std::string title() const override;
    std::string url() const override;
    void navigate(const std::string& url) override;
    void request_close() override;
    void destroy() override;
    Result<std::shared_ptr<void>> popup_menu(const Menu& menu, std::optional<MenuPosition> at,
                                             std::function<void(const MenuEvent&)> on_activate) override;

    // Window state and screen (gtk_window_state.cpp).
    WindowState state() const override;
    Theme theme() const override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    std::optional<Monitor> current_monitor() const override;
    PhysicalPosition cursor_position() const override;
    void set_fullscreen(bool fullscreen) override;
    void toggle_maximize() override;
    Status start_dragging() override;
    void toggle_devtools() override;

  private:
    // gtk_window_state.cpp: the signals that report state changes, and what they keep.
    void connect_state_signals();
    void disconnect_state_signals();
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static void on_theme_setting(GObject*, GParamSpec*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEvent*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                               gpointer self);
    void deliver(WindowEvent event);

    GtkBackend& backend_;
    WindowHost& host_;
    std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    GObjectPtr<WebKitUserContentManager> content_;
    bool destroyed_ = false;
    bool committed_ = false;  // the current load has replaced the page
    // The last configured inner size and position (physical pixels), scale factor and theme, so that only
    // changes are reported.
    int width_ = 0;
    int height_ = 0;
    int x_ = 0;
    int y_ = 0;
    int scale_ = 1;
    Theme theme_ = Theme::Light;
    GtkSettings* settings_ = nullptr;  // the screen's settings, whose theme changes this window reports
    bool maximizable_ = true;
    bool minimizable_ = true;
    bool developer_tools_ = false;
    guint32 last_press_time_ = GDK_CURRENT_TIME;  // of the last button press in the web view
};

}  // namespace fw::gtk
