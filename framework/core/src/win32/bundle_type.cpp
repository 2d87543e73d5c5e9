/*
 * Always reports the same fixed bundle type name, never none.
 */
#include "framework/bundle_type.hpp"

namespace fw {

std::optional<std::string_view> bundle_type() {
    return "nsis";
}

}  // namespace fw
