/*
 * Picks a window's first URL: absolute URLs pass through unchanged, while application paths need a
 * distribution URL and are resolved relative to it.
 */
#include "desktop/config_record.hpp"

namespace desktop {

std::optional<fw::Url> resolve_start_url(const WindowUrl& url,
                                         const std::optional<fw::Url>& distribution_url) {
    if (const auto* absolute = std::get_if<fw::Url>(&url)) {
        return *absolute;
    }
    const std::string& path = std::get<AppPath>(url).path;
    if (!distribution_url) {
        return std::nullopt;
    }
    if (path == "index.html") {
        return distribution_url;
    }
    return fw::parse_url(path, &*distribution_url);
}

}  // namespace desktop
