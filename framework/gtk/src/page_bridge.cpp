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

}  // namespace fw::gtk
