/*
 * Fills each section of the configuration record from compile-time constants and the compiled-in
 * settings. Only the origin parse can fail, and it returns an error instead of throwing. The
 * caller assembles the sections and passes the parsed origin to remote_origin_pattern_text to get
 * the pattern of the Remote grants.
 */
#include "desktop/app_configuration.hpp"

#include "desktop/compiled_settings.hpp"

namespace desktop {

IdentityConfig build_identity() {
    IdentityConfig identity;
    identity.product_name = std::string(kProductName);
    identity.version = std::string(kVersionText);
    identity.identifier = std::string(kIdentifier);
    return identity;
}

WindowConfig build_main_window() {
    WindowConfig window;
    window.label = "main";
    window.url = AppPath{"index.html"};
    // Of the fields set here, only drag and drop, size, minimum size, title, title-bar style and
    // hidden title differ from WindowConfig's defaults; label and url repeat the defaults.
    window.dragDropEnabled = false;
    window.width = 1280;
    window.height = 820;
    window.minWidth = 940;
    window.minHeight = 600;
    window.title = "Quibly";
    window.titleBarStyle = TitleBarStyle::Overlay;
    window.hiddenTitle = true;
    return window;
}

ApplicationConfig build_application_section() {
    ApplicationConfig app;
    app.windows.push_back(build_main_window());
    app.with_global_page_api = true;
    return app;
}

fw::Result<fw::Url> parse_web_app_origin() {
    const std::string_view text = web_app_origin_text();
    auto url = fw::parse_url(text);
    if (!url) {
        return fw::Error{"invalid web app origin URL \"" + std::string(text) + "\""};
    }
    return std::move(*url);
}

BundleConfig build_bundle() {
    BundleConfig bundle;
    bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.png",  "icons/icon.icns",   "icons/icon.ico"};
    return bundle;
}

PluginSettings build_plugin_settings() {
    nlohmann::json updater = nlohmann::json::object();
    // The endpoint goes in as a one-element array, and the keys serialize in byte order:
    // endpoints, pubkey, windows.
    updater["endpoints"] = nlohmann::json::array({std::string(update_endpoint_text())});
    updater["pubkey"] = std::string(update_public_key_text());
    updater["windows"] = nlohmann::json{{"installMode", "passive"}};
    PluginSettings plugins;
    plugins.emplace("updater", std::move(updater));
    return plugins;
}

std::string remote_origin_pattern_text(const fw::Url& web_app_origin) {
    return web_app_origin.origin();
}

}  // namespace desktop
