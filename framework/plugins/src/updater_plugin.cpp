/*
 * Accepts the updater's configuration only when it is null or an object, then stores it in
 * config_.
 */
#include "framework/plugins/updater.hpp"

namespace fw {

Status UpdaterPlugin::initialize(const AppHandle&, const nlohmann::json& config) {
    if (!config.is_null() && !config.is_object()) {
        return Error{"the updater entry must be an object"};
    }
    config_ = config;
    return ok();
}

}  // namespace fw
