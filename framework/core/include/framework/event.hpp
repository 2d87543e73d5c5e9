#pragma once

#include <string>
#include <string_view>

#include "framework/unit.hpp"

namespace fw {

// An event name is non-empty and holds only ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// Ok for a valid name; else the error "invalid event name {name}: only letters, digits, '-', '/', ':' and '_'
// are allowed".
Status check_event_name(std::string_view name);

}  // namespace fw
