/*
 * Turns the desktop's application context into the framework's start-up description. It takes
 * package identity from the configuration with fallbacks to the package metadata, builds one
 * window spec for each window marked for creation, and carries across page scripts, icon,
 * developer-tools switch, plugin settings and the access authority. Logical sizes are rounded to
 * whole pixels as they are copied.
 */
#include "desktop/framework_context.hpp"

#include <cmath>

#include "desktop/compiled_settings.hpp"
#include "framework/page_scripts.hpp"

namespace desktop {
namespace {

// lround rounds halves away from zero, e.g. 799.5 becomes 800 and 799.4 becomes 799.
int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// An absent minimum size stays absent instead of becoming zero.
std::optional<int> pixels(const std::optional<double>& logical) {
    if (!logical) {
        return std::nullopt;
    }
    return pixels(*logical);
}

fw::WindowSpec window_spec(const WindowConfig& config, const std::optional<fw::Url>& distribution_url) {
    fw::WindowSpec spec;
    spec.label = config.label;
    spec.title = config.title;
    // When the window's URL does not resolve, spec.url keeps its default.
    if (const std::optional<fw::Url> url = resolve_start_url(config.url, distribution_url)) {
        spec.url = url->href();
    }
    spec.width = pixels(config.width);
    spec.height = pixels(config.height);
    spec.min_width = pixels(config.minWidth);
    spec.min_height = pixels(config.minHeight);
    spec.resizable = config.resizable;
    spec.center = config.center;
    spec.visible = config.visible;
    spec.focus = config.focus;
    spec.decorations = config.decorations;
    spec.maximized = config.maximized;
    spec.maximizable = config.maximizable;
    spec.minimizable = config.minimizable;
    spec.closable = config.closable;
    return spec;
}

}  // namespace

// The context is taken by value so that its authority can be moved into shared ownership at the
// end.
fw::Context framework_context(AppContext context) {
    const AppConfiguration& configuration = context.configuration;
    fw::Context result;
    result.package.identifier = configuration.identity.identifier;
    // Configured product name and version win. Otherwise the package's own name and version text
    // are used.
    result.package.name = configuration.identity.product_name.value_or(context.package.name);
    result.package.version = configuration.identity.version.value_or(context.package.version.to_string());
    if (configuration.build.distribution_url) {
        result.start_url = configuration.build.distribution_url->href();
    }
    for (const WindowConfig& window : configuration.app.windows) {
        // Windows not marked for creation are left out of the framework's list entirely.
        if (window.create) {
            result.windows.push_back(window_spec(window, configuration.build.distribution_url));
        }
    }
    // Scripts given in the context replace the framework's default page scripts rather than adding
    // to them.
    if (context.page_scripts) {
        result.page_scripts = *context.page_scripts;
    } else {
        const auto& scripts = fw::page_scripts();
        result.page_scripts.assign(scripts.begin(), scripts.end());
    }
    result.default_window_icon = context.default_window_icon;
    result.developer_tools = developer_tools_enabled();
    for (const auto& [name, settings] : configuration.plugins) {
        result.plugin_config[name] = settings;
    }
    // context.authority is moved from here, so it must not be read after this line.
    result.authority = std::make_shared<fw::AccessAuthority>(std::move(context.authority));
    return result;
}

}  // namespace desktop
