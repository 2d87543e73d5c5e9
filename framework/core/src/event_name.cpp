/*
 * Checks event names: a name must be non-empty and use only ASCII letters, digits, '-', '/', ':'
 * and '_'. check_event_name turns a failure into an Error that quotes the name.
 */
#include "framework/event.hpp"

namespace fw {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '/' && c != ':' && c != '_') {
            return false;
        }
    }
    return true;
}

Status check_event_name(std::string_view name) {
    if (is_valid_event_name(name)) {
        return ok();
    }
    return Error{"invalid event name " + std::string(name) +
                 ": only letters, digits, '-', '/', ':' and '_' are allowed"};
}

}  // namespace fw
