/*
 * Exposes the URL helpers' UTF-8 validity check as the framework's public is_valid_utf8.
 */
#include "framework/utf8.hpp"

#include "url_text.hpp"

namespace fw {

bool is_valid_utf8(std::string_view text) {
    return url_detail::is_valid_utf8(text);
}

}  // namespace fw
