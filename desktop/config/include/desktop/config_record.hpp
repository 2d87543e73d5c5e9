#pragma once

// The program's configuration record: identity, the application section
// (window definitions and security settings), the build section (where page content comes from), the bundle
// section and the plugin settings. The program fills it once at start-up; nothing changes it afterwards.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/url.hpp"

namespace desktop {

// The window title a definition gets when it sets none.
inline constexpr std::string_view kDefaultWindowTitle = "fw app";

// A path of the application's own content, resolved against the distribution URL.
struct AppPath {
    std::string path;
    friend bool operator==(const AppPath&, const AppPath&) = default;
};
using WindowUrl = std::variant<AppPath, fw::Url>;

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
// Keep the window inside the monitor: a flag, or a margin to keep free.
using PreventOverflow = std::variant<bool, LogicalSize>;

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Rgba> color;
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// One window definition. Members carry the framework's defaults; the order is the window reader's order.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WindowUrl url = AppPath{"index.html"};
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = std::string(kDefaultWindowTitle);
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    bool noRedirectionBitmap = false;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    std::optional<WindowEffects> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<fw::Url> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    std::optional<Rgba> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::string> dataDirectory;
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    bool limitNavigationsToAppBoundDomains = false;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool generalAutofillEnabled = true;
};

struct IdentityConfig {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
};

struct SecurityConfig {
    bool freeze_prototype = false;
    // Folder of an isolation frame between page and framework; none means the page calls the framework
    // directly.
    std::optional<std::string> isolation;
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    std::map<std::string, std::string> headers;
    std::vector<std::string> capabilities;
    std::vector<std::string> asset_protocol_scope;
};

struct TrayIconConfig {
    std::string id;
    std::string icon_path;
    std::optional<std::string> tooltip;
};

struct ApplicationConfig {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::optional<TrayIconConfig> tray_icon;
    bool with_global_page_api = false;
};

struct BuildConfig {
    std::optional<fw::Url> development_url;
    std::optional<fw::Url> distribution_url;
};

// How the Windows build finds its web-view runtime: the runtime installed on the system, or a runtime folder
// shipped with the program (relative to the executable's folder). Only the fixed runtime changes the running
// program, which then points the web view at that folder.
enum class WebviewRuntimeMode { Installed, FixedRuntime };

struct WindowsBundleConfig {
    WebviewRuntimeMode webview_runtime_mode = WebviewRuntimeMode::Installed;
    std::string fixed_runtime_path;  // FixedRuntime only
};
// Package settings of the other platforms: the running program reads none of them, and this build keeps
// them at their defaults.
struct LinuxBundleConfig {};
struct MacosBundleConfig {};
struct IosBundleConfig {};
struct AndroidBundleConfig {};

struct BundleConfig {
    std::vector<std::string> icons;
    WindowsBundleConfig windows_options;
    LinuxBundleConfig linux_options;
    MacosBundleConfig macos_options;
    IosBundleConfig ios_options;
    AndroidBundleConfig android_options;
};

// Plugin name -> its settings. nlohmann::json keeps object keys in byte order.
using PluginSettings = std::map<std::string, nlohmann::json>;

struct AppConfiguration {
    IdentityConfig identity;
    ApplicationConfig app;
    BuildConfig build;
    BundleConfig bundle;
    PluginSettings plugins;
};

// The URL a window's web view loads first: an absolute URL unchanged; the application path "index.html"
// (exactly) gives the distribution URL itself; any other path is resolved against the distribution URL.
// Nullopt when an application path meets no distribution URL or does not resolve.
std::optional<fw::Url> resolve_start_url(const WindowUrl& url,
                                         const std::optional<fw::Url>& distribution_url);

}  // namespace desktop
