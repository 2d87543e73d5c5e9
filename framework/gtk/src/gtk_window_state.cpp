// The window's state and screen as GTK and the window manager report them, the state changes it reports as
// window events, and the actions on its state: full screen, maximize, a move by the window manager, the web
// inspector. GDK measures in application pixels; everything here is reported in physical pixels (times the
// scale factor).

#include <cctype>
#include <string_view>

#include "gtk_window.hpp"

namespace fw::gtk {
namespace {

// Converts application pixels to physical ones, clamping negatives to 0 first: width 800 at scale
// 2 gives 1600, width -5 gives 0.
PhysicalSize physical_size(int width, int height, int scale) {
    return {static_cast<std::uint32_t>(std::max(width, 0) * scale),
            static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

// Scales geometry and work area by the monitor's own factor, not the window's; a monitor with no
// model name gets an empty name.
Monitor monitor_of(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    Monitor result;
    result.name = model != nullptr ? model : "";
    result.position = {geometry.x * scale, geometry.y * scale};
    result.size = physical_size(geometry.width, geometry.height, scale);
    result.work_area_position = {work_area.x * scale, work_area.y * scale};
    result.work_area_size = physical_size(work_area.width, work_area.height, scale);
    result.scale_factor = scale;
    return result;
}

// The default seat's pointer, or null when the display has no seat; callers fall back to (0, 0) or
// an error when it is null.
GdkDevice* pointer_of(GtkWidget* widget) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

// True only when the name ends, in any case, in "dark" preceded by '-', ':' or '_': "Adwaita-dark"
// and "Adwaita:DARK" match, while "dark" alone and "Nordark" do not.
bool ends_with_dark(std::string_view name) {
    constexpr std::string_view dark = "dark";
    if (name.size() <= dark.size()) {
        return false;
    }
    for (std::size_t i = 0; i < dark.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - dark.size() + i])) != dark[i]) {
            return false;
        }
    }
    const char before = name[name.size() - dark.size() - 1];
    return before == '-' || before == ':' || before == '_';
}

// The desktop's choice: a preference for dark themes, or a dark theme ("Adwaita-dark", "Adwaita:dark").
Theme theme_of(GtkSettings* settings) {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // Both properties are read in one call; the theme name arrives as a fresh copy, freed below.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
                 nullptr);
    // Either signal is enough: a light theme name with prefer-dark set still gives Dark.
    const bool dark = prefer_dark != FALSE || (name != nullptr && ends_with_dark(name));
    g_free(name);
    return dark ? Theme::Dark : Theme::Light;
}

}  // namespace

// Sets the scale, settings and theme that on_scale_factor and on_theme_setting compare against,
// then connects every state handler with this as its data.
void GtkNativeWindow::connect_state_signals() {
    scale_ = gtk_widget_get_scale_factor(window_);
    settings_ = gtk_widget_get_settings(window_);
    theme_ = theme_of(settings_);
    // width_, height_, x_ and y_ start at 0, so the first configure event always reports a resize,
    // and a move unless the window sits at the origin.
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
    // Press times from the web view let start_dragging hand the window manager a real timestamp
    // instead of GDK_CURRENT_TIME.
    g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
    g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting),
                     this);
}

// Clearing settings_ makes a later call, such as the destructor's after on_destroy already ran, do
// nothing.
void GtkNativeWindow::disconnect_state_signals() {
    // The settings belong to the screen and outlive the window.
    if (settings_ != nullptr) {
        g_signal_handlers_disconnect_by_data(settings_, this);
        settings_ = nullptr;
    }
}

// Queries GTK live instead of using the values cached by on_configure. Before the window is
// realized there is no GdkWindow: only the requested size is known, positions stay at their
// defaults and the outer size equals the inner one.
WindowState GtkNativeWindow::state() const {
    WindowState state;
    const int scale = gtk_widget_get_scale_factor(window_);
    state.scale_factor = scale;
    GdkWindow* native = gtk_widget_get_window(window_);
    if (native != nullptr) {
        int x = 0;
        int y = 0;
        // The origin is the client area's position on the root window; the frame extents below add
        // the window manager's decorations.
        gdk_window_get_origin(native, &x, &y);
        state.inner_position = {x * scale, y * scale};
        state.inner_size = physical_size(gdk_window_get_width(native), gdk_window_get_height(native), scale);
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        state.outer_position = {frame.x * scale, frame.y * scale};
        state.outer_size = physical_size(frame.width, frame.height, scale);
        const GdkWindowState flags = gdk_window_get_state(native);
        state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
        state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
    } else {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        state.inner_size = physical_size(width, height, scale);
        state.outer_size = state.inner_size;
    }
    // The allocation is relative to the window, so webview_position lies inside the window rather
    // than on screen.
    GtkAllocation view{};
    gtk_widget_get_allocation(GTK_WIDGET(webview_), &view);
    state.webview_position = {view.x * scale, view.y * scale};
    state.webview_size = physical_size(view.width, view.height, scale);
    GtkWindow* window = GTK_WINDOW(window_);
    state.focused = gtk_window_is_active(window) != FALSE;
    state.decorated = gtk_window_get_decorated(window) != FALSE;
    state.resizable = gtk_window_get_resizable(window) != FALSE;
    // GTK maximizes only a window that may be resized.
    state.maximizable = maximizable_ && state.resizable;
    state.minimizable = minimizable_;
    state.closable = gtk_window_get_deletable(window) != FALSE;
    state.visible = gtk_widget_get_visible(window_) != FALSE;
    state.enabled = gtk_widget_get_sensitive(window_) != FALSE;
    return state;
}

// Reads the settings afresh instead of returning the cached theme_.
Theme GtkNativeWindow::theme() const {
    return theme_of(gtk_widget_get_settings(window_));
}

std::vector<Monitor> GtkNativeWindow::monitors() const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Monitor> monitors;
    // Null monitors are skipped, so the result can be shorter than count.
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            monitors.push_back(monitor_of(monitor));
        }
    }
    return monitors;
}

std::optional<Monitor> GtkNativeWindow::primary_monitor() const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // An X server whose outputs name no primary one treats its first output as that.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    return monitor != nullptr ? std::optional<Monitor>(monitor_of(monitor)) : std::nullopt;
}

std::optional<Monitor> GtkNativeWindow::current_monitor() const {
    GdkWindow* native = gtk_widget_get_window(window_);
    // An unrealized window has no monitor yet, so the primary monitor stands in.
    if (native == nullptr) {
        return primary_monitor();
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), native);
    return monitor != nullptr ? std::optional<Monitor>(monitor_of(monitor)) : std::nullopt;
}

// Screen position of the pointer scaled by the window's factor; with no pointer device it reports
// (0, 0).
PhysicalPosition GtkNativeWindow::cursor_position() const {
    GdkDevice* pointer = pointer_of(window_);
    int x = 0;
    int y = 0;
    if (pointer != nullptr) {
        gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    const int scale = gtk_widget_get_scale_factor(window_);
    return {x * scale, y * scale};
}

void GtkNativeWindow::set_fullscreen(bool fullscreen) {
    if (fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window_));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(window_));
    }
}

// Chooses by the maximized state GTK currently knows; the window manager applies the change.
void GtkNativeWindow::toggle_maximize() {
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
        gtk_window_maximize(GTK_WINDOW(window_));
    }
}

// Works only while a mouse button is held, so it is meant to be called from a press handler in the
// page.
Status GtkNativeWindow::start_dragging() {
    GdkWindow* native = gtk_widget_get_window(window_);
    GdkDevice* pointer = pointer_of(window_);
    if (native == nullptr || pointer == nullptr || !gtk_widget_get_visible(window_)) {
        return Error{"start_dragging failed: the window is not shown"};
    }
    GdkModifierType mask{};
    gdk_window_get_device_position(native, pointer, nullptr, nullptr, &mask);
    int button = 0;
    const GdkModifierType buttons[] = {GDK_BUTTON1_MASK, GDK_BUTTON2_MASK, GDK_BUTTON3_MASK, GDK_BUTTON4_MASK,
                                       GDK_BUTTON5_MASK};
    // The lowest pressed button wins: with buttons 1 and 3 down, button becomes 1.
    for (int i = 0; i < 5 && button == 0; ++i) {
        if ((mask & buttons[i]) != 0) {
            button = i + 1;
        }
    }
    if (button == 0) {
        return Error{
            "start_dragging failed: no mouse button is down (call it while handling a mousedown event)"};
    }
    int x = 0;
    int y = 0;
    // Root coordinates in application pixels, as gtk_window_begin_move_drag expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The window manager takes over the pointer from the press that is going on.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), button, x, y, last_press_time_);
    return ok();
}

// Does nothing unless developer tools were enabled in the setup; the inspector has a web view only
// while it is open, which decides close or show.
void GtkNativeWindow::toggle_devtools() {
    if (!developer_tools_) {
        return;
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
}

// Scales by the cached scale_ rather than asking GTK, and compares size and position separately so
// each is reported only on change. Example: a 640x480 configure at scale 2 stores and reports
// 1280x960.
gboolean GtkNativeWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    const GdkEventConfigure& configure = event->configure;
    const int scale = self->scale_;
    const int width = configure.width * scale;
    const int height = configure.height * scale;
    const int x = configure.x * scale;
    const int y = configure.y * scale;
    if (width != self->width_ || height != self->height_) {
        self->width_ = width;
        self->height_ = height;
        self->deliver(WindowEvent::resized(width, height));
    }
    if (x != self->x_ || y != self->y_) {
        self->x_ = x;
        self->y_ = y;
        self->deliver(WindowEvent::moved(x, y));
    }
    // FALSE lets GTK's own configure handling go on.
    return FALSE;
}

void GtkNativeWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    const int scale = gtk_widget_get_scale_factor(self->window_);
    if (scale == self->scale_) {
        return;
    }
    // The inner size stays in application pixels: in physical pixels it changes with the scale.
    self->width_ = self->width_ / self->scale_ * scale;
    self->height_ = self->height_ / self->scale_ * scale;
    self->scale_ = scale;
    // The event carries the new scale with the size already converted, so listeners need not wait
    // for a configure event.
    self->deliver(WindowEvent::scale_factor_changed(scale, self->width_, self->height_));
}

// Connected to both watched properties; the theme is recomputed from both and reported only when
// it differs from theme_.
void GtkNativeWindow::on_theme_setting(GObject* settings, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    const Theme theme = theme_of(GTK_SETTINGS(settings));
    if (theme != self->theme_) {
        self->theme_ = theme;
        self->deliver(WindowEvent::theme_changed(theme));
    }
}

// Records the time and returns FALSE, so the press still reaches the page.
gboolean GtkNativeWindow::on_button_press(GtkWidget*, GdkEvent* event, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->last_press_time_ = gdk_event_get_time(event);
    return FALSE;
}

// Runs once the GdkWindow exists, which gdk_window_set_functions needs; the constructor could not
// set these before realization.
void GtkNativeWindow::on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // GTK has no setting of its own for these two: the window manager gets them as the window's functions.
    if (!self->maximizable_ || !self->minimizable_) {
        // Example: a window that may not be maximized gets GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE,
        // meaning every function except maximize.
        int functions = GDK_FUNC_ALL;
        if (!self->maximizable_) {
            functions |= GDK_FUNC_MAXIMIZE;
        }
        if (!self->minimizable_) {
            functions |= GDK_FUNC_MINIMIZE;
        }
        // With GDK_FUNC_ALL set, the other bits name the functions taken away.
        gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
    }
}

}  // namespace fw::gtk
