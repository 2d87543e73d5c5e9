/*
 * Serialises the update status and guards the process-wide copy: a broken lock reads as idle, and
 * a store under a broken lock is skipped.
 */
#include "desktop/update_status.hpp"

#include <nlohmann/json.hpp>

namespace desktop {
namespace {

std::string json_string(std::string_view text) {
    // The replace handler substitutes invalid UTF-8 instead of throwing, so any status or version
    // text yields JSON.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string update_payload_json(const UpdatePayload& payload) {
    std::string text = "{\"status\":";
    text += json_string(payload.status);
    if (payload.version) {
        text += ",\"version\":";
        text += json_string(*payload.version);
    }
    text += '}';
    return text;
}

UpdatePayload get_update_status() {
    auto guard = UPDATE_STATUS.lock();
    if (guard.broken()) {
        return UpdatePayload{};
    }
    return *guard;
}

UpdatePayload store_update_status(std::string_view status, std::optional<std::string> version) {
    // Built before locking, so the caller can announce it even when the store is skipped.
    UpdatePayload announced{status, std::move(version)};
    auto guard = UPDATE_STATUS.lock();
    if (!guard.broken()) {
        *guard = announced;
    }
    return announced;
}

}  // namespace desktop
