#pragma once

// The update plugin "updater": reads its configuration entry when the application is built, and gives the
// program's update manager an Updater that checks the release manifest, downloads the package, verifies its
// minisign signature and hands it to its installer. Pages reach none of its commands (none is granted), and
// it answers none itself ("Command {} not found").
//
// Configuration entry:
//   {"endpoints": ["https://..."],           release manifest URLs, asked in order; placeholders
//                                            {{current_version}}, {{target}}, {{arch}}, {{bundle_type}}
//    "pubkey": "<Base64 of a minisign public-key file>",
//    "windows": {"installMode": "passive" | "quiet" | "basicUi", "installerArgs": ["..."]},
//    "dangerousInsecureTransportProtocol": false}   true lets endpoints use http
// Every endpoint must use https unless the insecure-transport setting is on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_handle.hpp"
#include "framework/plugin.hpp"
#include "framework/semver.hpp"
#include "framework/unit.hpp"

namespace fw {

enum class InstallMode { Passive, Quiet, BasicUi };

// The plugin's settings, read from its configuration entry.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // serialised URLs, placeholders still in them
    std::string pubkey;
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    bool insecure_transport = false;

    // Errors: a wrong JSON type, an endpoint that is no URL, "The configured updater endpoint must use a
    // secure protocol like `https`.", and a minisign key whose Ed25519 point is unusable (the identity,
    // another point of small order, no curve point).
    static Result<UpdaterSettings> read(const nlohmann::json& entry);
};

// How the plugin reaches the network. The program uses the defaults; test builds trust their own authority.
struct UpdaterOptions {
    // A certificate authority file (PEM) trusted in place of the system's store (Linux HTTP client only).
    std::optional<std::filesystem::path> trusted_ca_file;
    // A transfer that moves less than a byte a second over this long is given up, by both HTTP clients.
    std::chrono::seconds stall_limit{180};
};

class HttpClient;

// A release that is newer than the running version: what a check found, with everything that the download
// and the installation need.
class Update {
  public:
    std::string version;  // normalised semantic version, without leading "v"
    std::string date;     // "pub_date" as given, or empty
    std::string notes;
    std::string download_url;
    std::string signature;  // Base64 of the minisign signature file

    // GET of the download address; the bytes, whose signature has been verified.
    Result<std::vector<std::uint8_t>> download() const;
    // Verifies the bytes again and hands them to their installer. On Windows a successful hand-off ends the
    // process with exit code 0; elsewhere there is no installer and the call fails.
    Status install(std::span<const std::uint8_t> package) const;

  private:
    friend class Updater;
    std::shared_ptr<const HttpClient> client_;
    std::shared_ptr<const UpdaterSettings> settings_;
    std::optional<AppHandle> app_;
};

class Updater {
  public:
    // The release manifest of the first endpoint that gives one. nullopt: no newer release.
    Result<std::optional<Update>> check() const;

  private:
    friend class UpdaterPlugin;
    std::shared_ptr<const HttpClient> client_;
    std::shared_ptr<const UpdaterSettings> settings_;
    std::optional<AppHandle> app_;
    Version current_version_;
};

class UpdaterPlugin final : public Plugin {
  public:
    explicit UpdaterPlugin(UpdaterOptions options = {});
    ~UpdaterPlugin() override;

    std::string_view name() const override { return "updater"; }
    // Reads the settings; an endpoint without https (and no insecure-transport setting) or an unusable key
    // fails the build.
    Status initialize(const AppHandle& app, const nlohmann::json& config) override;
    bool handle(Invoke) override { return false; }

    // The configuration entry given at initialisation (null when there was none).
    const nlohmann::json& config() const { return config_; }

    // An updater for the application's running version. Errors: "Updater does not have any endpoints set.",
    // or a running version that is no semantic version.
    Result<Updater> build_updater(const AppHandle& app) const;

  private:
    UpdaterOptions options_;
    nlohmann::json config_;
    std::shared_ptr<const UpdaterSettings> settings_;
};

}  // namespace fw
