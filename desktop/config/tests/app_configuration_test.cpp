/*
 * Checks the configuration builders against fixed expectations: the main window field by field
 * against WindowConfig's defaults, the identity, application and bundle sections, and the exact
 * serialized plugin text. Only in a build with the default origin does it also check the shape of
 * the origin, the update endpoint and the public key. differing_fields compares every member in
 * declaration order, so its output follows that order, as the expected lists do.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app_configuration.hpp"
#include "desktop/compiled_settings.hpp"
#include "framework/base64.hpp"

namespace {

// Names of the fields in which two window definitions differ.
std::vector<std::string> differing_fields(const desktop::WindowConfig& a, const desktop::WindowConfig& b) {
    std::vector<std::string> out;
// Appends the field's name when the two values compare unequal; the macro is undefined after the
// last field so it does not leak into the rest of the file.
#define CHORVO_COMPARE(field)  \
    if (!(a.field == b.field)) \
    out.push_back(#field)
    CHORVO_COMPARE(label);
    CHORVO_COMPARE(create);
    // The url variant differs when its alternatives differ, when both hold application paths that
    // differ, or when both hold absolute URLs whose href text differs.
    if (a.url.index() != b.url.index() ||
        (a.url.index() == 0 && !(std::get<0>(a.url) == std::get<0>(b.url))) ||
        (a.url.index() == 1 && std::get<1>(a.url).href() != std::get<1>(b.url).href())) {
        out.push_back("url");
    }
    CHORVO_COMPARE(userAgent);
    CHORVO_COMPARE(dragDropEnabled);
    CHORVO_COMPARE(center);
    CHORVO_COMPARE(x);
    CHORVO_COMPARE(y);
    CHORVO_COMPARE(width);
    CHORVO_COMPARE(height);
    CHORVO_COMPARE(minWidth);
    CHORVO_COMPARE(minHeight);
    CHORVO_COMPARE(maxWidth);
    CHORVO_COMPARE(maxHeight);
    CHORVO_COMPARE(preventOverflow);
    CHORVO_COMPARE(resizable);
    CHORVO_COMPARE(maximizable);
    CHORVO_COMPARE(minimizable);
    CHORVO_COMPARE(closable);
    CHORVO_COMPARE(title);
    CHORVO_COMPARE(fullscreen);
    CHORVO_COMPARE(focus);
    CHORVO_COMPARE(focusable);
    CHORVO_COMPARE(transparent);
    CHORVO_COMPARE(maximized);
    CHORVO_COMPARE(visible);
    CHORVO_COMPARE(decorations);
    CHORVO_COMPARE(alwaysOnBottom);
    CHORVO_COMPARE(alwaysOnTop);
    CHORVO_COMPARE(visibleOnAllWorkspaces);
    CHORVO_COMPARE(contentProtected);
    CHORVO_COMPARE(skipTaskbar);
    CHORVO_COMPARE(windowClassname);
    CHORVO_COMPARE(noRedirectionBitmap);
    CHORVO_COMPARE(theme);
    CHORVO_COMPARE(titleBarStyle);
    CHORVO_COMPARE(trafficLightPosition);
    CHORVO_COMPARE(hiddenTitle);
    CHORVO_COMPARE(acceptFirstMouse);
    CHORVO_COMPARE(tabbingIdentifier);
    CHORVO_COMPARE(additionalBrowserArgs);
    CHORVO_COMPARE(shadow);
    CHORVO_COMPARE(windowEffects);
    CHORVO_COMPARE(incognito);
    CHORVO_COMPARE(parent);
    // Proxy URLs are compared by presence first, then by href text.
    if (a.proxyUrl.has_value() != b.proxyUrl.has_value() ||
        (a.proxyUrl && a.proxyUrl->href() != b.proxyUrl->href())) {
        out.push_back("proxyUrl");
    }
    CHORVO_COMPARE(zoomHotkeysEnabled);
    CHORVO_COMPARE(browserExtensionsEnabled);
    CHORVO_COMPARE(useHttpsScheme);
    CHORVO_COMPARE(devtools);
    CHORVO_COMPARE(backgroundColor);
    CHORVO_COMPARE(backgroundThrottling);
    CHORVO_COMPARE(javascriptDisabled);
    CHORVO_COMPARE(allowLinkPreview);
    CHORVO_COMPARE(disableInputAccessoryView);
    CHORVO_COMPARE(dataDirectory);
    CHORVO_COMPARE(dataStoreIdentifier);
    CHORVO_COMPARE(scrollBarStyle);
    CHORVO_COMPARE(limitNavigationsToAppBoundDomains);
    CHORVO_COMPARE(activityName);
    CHORVO_COMPARE(createdByActivityName);
    CHORVO_COMPARE(requestedBySceneIdentifier);
    CHORVO_COMPARE(generalAutofillEnabled);
#undef CHORVO_COMPARE
    return out;
}

// build_main_window sets label and url but to the default values, so they are absent; the eight
// names listed appear in declaration order.
TEST(MainWindow, DiffersFromTheDefaultsInEightFields) {
    const desktop::WindowConfig main = desktop::build_main_window();
    EXPECT_EQ(differing_fields(main, desktop::WindowConfig{}),
              (std::vector<std::string>{"dragDropEnabled", "width", "height", "minWidth", "minHeight",
                                        "title", "titleBarStyle", "hiddenTitle"}));
    EXPECT_EQ(main.label, "main");
    EXPECT_TRUE(main.create);
    EXPECT_EQ(std::get<desktop::AppPath>(main.url).path, "index.html");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 820);
    EXPECT_EQ(main.minWidth, 940);
    EXPECT_EQ(main.minHeight, 600);
    EXPECT_FALSE(main.maxWidth || main.maxHeight || main.x || main.y);
    EXPECT_FALSE(main.center);
    EXPECT_TRUE(main.resizable);
    EXPECT_FALSE(main.dragDropEnabled);
    EXPECT_EQ(main.title, "Quibly");
    EXPECT_EQ(main.titleBarStyle, desktop::TitleBarStyle::Overlay);
    EXPECT_TRUE(main.hiddenTitle);
}

// Pins the defaults that the eight-field comparison above measures against, so a changed default
// shows up here instead of as an unexplained difference there.
TEST(WindowConfigDefaults, AreTheFrameworksOwn) {
    const desktop::WindowConfig d;
    EXPECT_EQ(d.label, "main");
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    EXPECT_TRUE(d.dragDropEnabled);
    EXPECT_EQ(d.title, desktop::kDefaultWindowTitle);
    EXPECT_EQ(d.titleBarStyle, desktop::TitleBarStyle::Visible);
    EXPECT_FALSE(d.hiddenTitle);
    EXPECT_TRUE(d.shadow && d.allowLinkPreview && d.generalAutofillEnabled && d.focus && d.visible);
    EXPECT_EQ(d.scrollBarStyle, desktop::ScrollBarStyle::Default);
    EXPECT_FALSE(d.devtools || d.theme || d.backgroundThrottling || d.minWidth || d.minHeight);
}

TEST(Configuration, IdentityApplicationAndBundleSections) {
    const desktop::IdentityConfig identity = desktop::build_identity();
    EXPECT_EQ(identity.product_name, "Quibly Vell");
    EXPECT_EQ(identity.version, "2.3.2");
    EXPECT_EQ(identity.identifier, "online.quibly.vell");

    const desktop::ApplicationConfig app = desktop::build_application_section();
    // ASSERT rather than EXPECT, because the next line indexes windows[0].
    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_EQ(app.windows[0].label, "main");
    EXPECT_TRUE(app.with_global_page_api);
    EXPECT_FALSE(app.tray_icon.has_value());
    EXPECT_FALSE(app.security.freeze_prototype);
    EXPECT_FALSE(app.security.isolation || app.security.csp || app.security.dev_csp);
    EXPECT_TRUE(app.security.headers.empty() && app.security.capabilities.empty() &&
                app.security.asset_protocol_scope.empty());

    const desktop::BundleConfig bundle = desktop::build_bundle();
    EXPECT_EQ(bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.png", "icons/icon.icns", "icons/icon.ico"}));
    // build_bundle leaves the Windows options untouched, so the runtime mode stays Installed.
    EXPECT_NE(bundle.windows_options.webview_runtime_mode, desktop::WebviewRuntimeMode::FixedRuntime);
}

// The dump has no whitespace, and the byte-ordered object keys put endpoints, pubkey and windows
// in that order.
TEST(Configuration, PluginSettingsTextIsExact) {
    const desktop::PluginSettings plugins = desktop::build_plugin_settings();
    ASSERT_EQ(plugins.size(), 1u);
    const std::string expected = std::string(R"({"endpoints":[")") +
                                 std::string(desktop::update_endpoint_text()) + R"("],"pubkey":")" +
                                 std::string(desktop::update_public_key_text()) +
                                 R"(","windows":{"installMode":"passive"}})";
    EXPECT_EQ(plugins.at("updater").dump(), expected);
}

// The compiled-in defaults (a build for a test server sets its own values).
TEST(Configuration, DefaultWebAppOriginEndpointAndKeyHaveTheirShape) {
    // Other builds compile in their own origin, so the fixed expectations below would not hold.
    if (desktop::web_app_origin_text() != "https://app.chorvo.example/") {
        GTEST_SKIP() << "built with another web app origin";
    }
    auto origin = desktop::parse_web_app_origin();
    ASSERT_TRUE(origin.ok());
    // href keeps the trailing slash of the origin text; the origin pattern drops it.
    EXPECT_EQ(origin->href(), "https://app.chorvo.example/");
    const std::string pattern = desktop::remote_origin_pattern_text(*origin);
    EXPECT_EQ(pattern, "https://app.chorvo.example");
    EXPECT_EQ(pattern.size(), 26u);

    const std::string_view endpoint = desktop::update_endpoint_text();
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/chorvo/releases/latest/download/vell-latest.json"));
    // No query string may follow the file name.
    EXPECT_EQ(endpoint.find('?'), std::string_view::npos);

    const std::string_view key = desktop::update_public_key_text();
    // 152 Base64 characters, the encoding of the whole key file including its comment line.
    EXPECT_EQ(key.size(), 152u);
    auto file = fw::base64_decode(key);
    ASSERT_TRUE(file.ok()) << file.error().message;
    const std::string text(file->begin(), file->end());
    EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key ")) << text;
    // Second line: the Base64 of the 42-byte key record ("Ed", key id, Ed25519 key).
    const auto newline = text.find('\n');
    // Without a newline there is no second line to measure, so the test stops here.
    ASSERT_NE(newline, std::string::npos);
    // 42 bytes encode to 56 Base64 characters; with the trailing newline, everything after the
    // first line comes to 57.
    EXPECT_EQ(text.substr(newline + 1).size(), 57u);
    EXPECT_TRUE(text.ends_with("\n"));
}

}  // namespace
