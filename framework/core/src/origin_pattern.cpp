/*
 * Compiles an origin pattern as a case-sensitive URL pattern, keeping its source text beside it.
 */
#include "framework/access_grant.hpp"

namespace fw {

Result<OriginPattern> OriginPattern::compile(std::string_view source) {
    auto pattern = UrlPattern::compile(source, /*ignore_case=*/false);
    if (!pattern) {
        // A failed compile passes on the URL pattern's error unchanged.
        return pattern.error();
    }
    return OriginPattern(std::move(*pattern), std::string(source));
}

}  // namespace fw
