#pragma once

// The update plugin "updater" as the framework registers it: it keeps its configuration entry (endpoints,
// pubkey, windows) for the program's update manager; pages reach none of its commands (none is granted), and
// it answers none itself ("Command {} not found").

#include <nlohmann/json.hpp>

#include "framework/plugin.hpp"

namespace fw {

class UpdaterPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "updater"; }
    Status initialize(const AppHandle& app, const nlohmann::json& config) override;
    bool handle(Invoke) override { return false; }

    // The configuration entry given at initialisation (null when there was none).
    const nlohmann::json& config() const { return config_; }

  private:
    nlohmann::json config_;
};

}  // namespace fw
