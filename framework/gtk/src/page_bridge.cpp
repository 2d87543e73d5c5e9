#include "page_bridge.hpp"

#include "framework/backend.hpp"
#include "framework/page_scripts.hpp"

namespace fw::gtk {
namespace {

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
    const std::size_t after_kind = header.find('\n');
    const std::size_t after_token =
        after_kind == std::string::npos ? after_kind : header.find('\n', after_kind + 1);
    const std::size_t after_key =
        after_token == std::string::npos ? after_token : header.find('\n', after_token + 1);
    if (after_key == std::string::npos) {
        return std::nullopt;
    }
    return BridgeHeader{
        header.substr(0, after_kind), header.substr(after_kind + 1, after_token - after_kind - 1),
        header.substr(after_token + 1, after_key - after_token - 1), header.substr(after_key + 1)};
}

}  // namespace fw::gtk
