/*
 * Builds the bridge world's script by filling two placeholders in the shared script text, and
 * splits a bridge message header into its parts. The parser takes four lines that each end in a
 * line feed (kind, token, key, sizes) and keeps everything after the fourth line feed as the
 * origin, line feeds included.
 */
#include "page_bridge.hpp"

#include <charconv>

#include "framework/backend.hpp"
#include "framework/page_scripts.hpp"

namespace fw::gtk {
namespace {

// Only the first occurrence is replaced; a text without the placeholder stays unchanged.
void replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string bridge_script(const std::string& page_key) {
    std::string script(page_bridge_script());
    replace_once(script, "@PAGE_KEY@", page_key);
    replace_once(script, "@MAX_PAGE_MESSAGE@", std::to_string(kMaxPageMessageBytes));
    return script;
}

std::optional<BridgeHeader> parse_bridge_header(const std::string& header) {
    std::string_view rest(header);
    std::string_view lines[4];
    for (std::string_view& line : lines) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
    }
    BridgeHeader parts{std::string(lines[0]), std::string(lines[1]), std::string(lines[2]), 0, 0,
                       std::string(rest)};
    const std::string_view sizes = lines[3];
    const char* const end = sizes.data() + sizes.size();
    auto [after_url, url_error] = std::from_chars(sizes.data(), end, parts.frame_url_length);
    if (url_error != std::errc() || after_url == end || *after_url != ' ') {
        return std::nullopt;
    }
    auto [after_request, request_error] = std::from_chars(after_url + 1, end, parts.request_length);
    // Anything after the second number, such as "12 34x", is refused because the parse must stop
    // exactly at the end of the line.
    if (request_error != std::errc() || after_request != end) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace fw::gtk
